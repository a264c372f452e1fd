#!/bin/sh
# Runs CMD with two small file systems of its own when it may mount them
# (root, in a mount namespace that dies with CMD): one that fills up at 1 MiB,
# named by KORVANE_FULL_FS, and another device for moves across file systems,
# named by KORVANE_OTHER_FS, and one whose copies can share extents (XFS),
# named by KORVANE_REFLINK_FS. Without the rights CMD runs as it is and skips
# what needs them.
set -u

if [ -z "${KORVANE_PRIVATE_NS:-}" ] && [ "$(id -u)" = 0 ] &&
   unshare -m --propagation private true 2>/dev/null; then
    KORVANE_PRIVATE_NS=1 exec unshare -m --propagation private "$0" "$@"
fi

if [ -n "${KORVANE_PRIVATE_NS:-}" ]; then
    unset KORVANE_PRIVATE_NS
    base=$(mktemp -d "${TMPDIR:-/tmp}/korvane-mounts.XXXXXX")
    mkdir -p "$base/full" "$base/other"
    mount -t tmpfs -o size=1m,mode=0755 korvane-full "$base/full" &&
        export KORVANE_FULL_FS="$base/full"
    mount -t tmpfs -o size=256m,mode=0755 korvane-other "$base/other" &&
        export KORVANE_OTHER_FS="$base/other"
    # Where copies can share extents with their source (reflink).
    if command -v mkfs.xfs >/dev/null; then
        mkdir -p "$base/shared"
        truncate -s 320m "$base/shared.img" &&
            mkfs.xfs -q -m reflink=1 "$base/shared.img" &&
            mount -o loop "$base/shared.img" "$base/shared" 2>/dev/null &&
            export KORVANE_REFLINK_FS="$base/shared"
    fi
fi

exec "$@"
