#!/bin/sh
# Builds the Debian package from the tree: OUT/korvane_<version>_<arch>.deb,
# OUT being build-deb unless given, and prints its path. The version is
# meson.build's; debian/changelog must carry the same.
set -eu
out=$(realpath -m "${1:-build-deb}")
cd "$(dirname "$0")/.."

version=$(meson introspect --projectinfo meson.build |
          python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
    echo "meson.build says $version but debian/changelog says $changelog: add a changelog entry" >&2
    exit 1
fi

work=$out/src/korvane-$version
# Only what this script made there goes, whatever folder OUT is.
rm -rf "$out/src" "$out"/korvane_*.deb
mkdir -p "$work"
# Only what the tree holds: no build folders, no editor or git leftovers.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work"
else
    tar --exclude='./build*' -cf - . | tar -C "$work" -xf -
fi

(cd "$work" && dpkg-buildpackage --build=binary --no-sign >../build.log 2>&1) || {
    tail -n 40 "$out/src/build.log" >&2
    exit 1
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
mv "$out/src/korvane_${version}_$arch.deb" "$out/"
echo "$out/korvane_${version}_$arch.deb"
