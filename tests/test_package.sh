#!/bin/bash
# The Debian package as a user's apt would get it, inspected without
# installing it: its files where a desktop looks for them and nothing from the
# build, control fields with computed dependencies, and no lintian error.
# Meson runs it with: source dir. Prints TAP; every check runs after a failure.
set -u
source=$1
app_id=org.korvane.Browser

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/tap.sh"

if ! deb=$("$source/tools/deb.sh" "$work/out" 2>"$work/deb.log"); then
    fail "tools/deb.sh builds the package" "$(tail -n 30 "$work/deb.log")"
    echo "1..$count"
    exit 1
fi
pass "tools/deb.sh builds the package"

version=$(meson introspect --projectinfo "$source/meson.build" |
          python3 -c 'import json, sys; print(json.load(sys.stdin)["version"])')
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
[ "$(basename "$deb")" = "korvane_${version}_$arch.deb" ] && pass "named korvane_${version}_$arch.deb" ||
    fail "named korvane_${version}_$arch.deb" "$deb"

# ---- Files

dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/files"
expected="/usr/bin/korvane
/usr/share/applications/$app_id.desktop
/usr/share/metainfo/$app_id.metainfo.xml
/usr/share/icons/hicolor/scalable/apps/$app_id.svg
/usr/share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg
/usr/share/dbus-1/services/$app_id.service
/usr/share/dbus-1/services/org.freedesktop.FileManager1.service
/usr/share/man/man1/korvane.1.gz
/usr/share/doc/korvane/copyright
/usr/share/doc/korvane/changelog.gz"
for language in $(grep -v '^#' "$source/po/LINGUAS"); do
    expected="$expected
/usr/share/locale/$language/LC_MESSAGES/korvane.mo"
done
while read -r file; do
    grep -qxF "$file" "$work/files" && pass "ships $file" || fail "ships $file"
done <<<"$expected"

# Every regular file is one of those: no objects, logs or sources of the build.
extra=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./|/|' | sort |
        comm -23 - <(sort <<<"$expected"))
[ -z "$extra" ] && pass "ships nothing else" || fail "ships nothing else" "$extra"
dpkg-deb -x "$deb" "$work/root"
if grep -rlF -e "$source" -e "obj-" "$work/root" >"$work/leaks"; then
    fail "no file names the build tree" "$(cat "$work/leaks")"
else
    pass "no file names the build tree"
fi
for name in "$app_id" org.freedesktop.FileManager1; do
    exec_line=$(sed -n 's/^Exec=//p' "$work/root/usr/share/dbus-1/services/$name.service")
    [ "$exec_line" = "/usr/bin/korvane --gapplication-service" ] && pass "$name.service starts /usr/bin/korvane" ||
        fail "$name.service starts /usr/bin/korvane" "$exec_line"
done

# ---- Control fields

field() { dpkg-deb -f "$deb" "$1"; }
while IFS='|' read -r name pattern; do
    value=$(field "$name")
    [[ $value =~ $pattern ]] && pass "$name matches $pattern" || fail "$name matches $pattern" "$value"
done <<FIELDS
Package|^korvane$
Version|^${version//./\\.}$
Architecture|^$arch$
Section|^(utils|x11)$
Maintainer|.+ <.+@.+>
Depends|libgtk-3-0 \(>= 3\.24
Depends|libglib2\.0-0 \(>= 2\.74
Depends|libc6 \(>= 
Recommends|(^|, )gvfs(,|$)
Recommends|gvfs-backends
Description|.+
FIELDS
[ "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)" = "$version" ] &&
    pass "debian/changelog is at $version" || fail "debian/changelog is at $version"

# ---- lintian

lintian --info --display-info --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
status=$?
errors=$(grep '^E: ' "$work/lintian")
[ $status -eq 0 ] && [ -z "$errors" ] && pass "lintian reports no error" ||
    fail "lintian reports no error" "exit $status: $(cat "$work/lintian")"
grep '^[WI]: ' "$work/lintian" | sed 's/^/# lintian: /'

echo "1..$count"
[ "$failures" -eq 0 ]
