#!/bin/bash
# The Debian package as a user's apt would get it, inspected without
# installing it: its files where a desktop looks for them and nothing from the
# build, none that Debian's file managers ship too, control fields with
# computed dependencies, and no lintian error.
# Meson runs it with: source dir, build dir. Prints TAP; every check runs after
# a failure.
set -u
source=$1 build=$2
app_id=org.korvane.Browser

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/tap.sh"

# shipped DEB: the package's regular files and links, as absolute paths; the
# folders are left out, being shared with every other package.
shipped() {
    dpkg-deb -c "$1" |
        sed -nE 's#^[^d][^ ]* +[^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \./(.+)$#/\1#p' |
        sed -E 's# -> .*$##; s# link to .*$##' | sort -u
}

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
/usr/share/dbus-1/services/$app_id.FileManager1.service
/usr/share/man/man1/korvane.1.gz
/usr/share/doc/korvane/copyright
/usr/share/doc/korvane/changelog.gz
/usr/share/lintian/overrides/korvane"
for language in $(grep -v '^#' "$source/po/LINGUAS"); do
    expected="$expected
/usr/share/locale/$language/LC_MESSAGES/korvane.mo"
done
while read -r file; do
    grep -qxF "$file" "$work/files" && pass "ships $file" || fail "ships $file"
done <<<"$expected"

# Every regular file is one of those: no objects, logs or sources of the build.
shipped "$deb" >"$work/shipped"
extra=$(comm -23 "$work/shipped" <(sort <<<"$expected"))
[ -z "$extra" ] && pass "ships nothing else" || fail "ships nothing else" "$extra"
dpkg-deb -x "$deb" "$work/root"
if grep -rlF -e "$source" -e "obj-" "$work/root" >"$work/leaks"; then
    fail "no file names the build tree" "$(cat "$work/leaks")"
else
    pass "no file names the build tree"
fi
while IFS='|' read -r service name; do
    file=$work/root/usr/share/dbus-1/services/$service.service
    bus_name=$(sed -n 's/^Name=//p' "$file" 2>/dev/null)
    exec_line=$(sed -n 's/^Exec=//p' "$file" 2>/dev/null)
    [ "$bus_name" = "$name" ] && [ "$exec_line" = "/usr/bin/korvane --gapplication-service" ] &&
        pass "$service.service starts /usr/bin/korvane as $name" ||
        fail "$service.service starts /usr/bin/korvane as $name" "Name=$bus_name Exec=$exec_line"
done <<SERVICES
$app_id|$app_id
$app_id.FileManager1|org.freedesktop.FileManager1
SERVICES

# ---- Beside other file managers

# dpkg will not install a package over a file that an installed package owns,
# so no file or link of ours may be one that Debian's file managers ship.
# Their packages are fetched once into the build tree. A package that cannot
# be fetched fails its check: the check is not made, so it does not pass.
cache=$build/package-peers
mkdir -p "$cache"
# Machines that have never fetched package lists (or threw them away) get
# lists of this test's own, from the archive that sources.list names.
private_lists=(-o "Dir::State::Lists=$cache/lists" -o "Dir::Cache=$cache/apt")
[ "$(id -u)" -eq 0 ] && private_lists+=(-o APT::Sandbox::User=root)

# fetch PACKAGE: prints the cached .deb's path, downloading it the first time;
# on failure prints apt's complaint and returns 1.
fetch() {
    local cached download
    cached=$(find "$cache" -maxdepth 1 -name "$1_*.deb" | head -n1)
    [ -n "$cached" ] && { echo "$cached"; return 0; }
    download=$(mktemp -d "$cache/download.XXXXXX")
    (
        cd "$download" && apt-get download -q "$1" && exit
        mkdir -p "$cache/lists/partial" "$cache/apt/archives/partial"
        # Once a run is enough for the lists.
        if [ ! -e "$work/lists-updated" ]; then
            apt-get "${private_lists[@]}" update -q && touch "$work/lists-updated" || exit
        fi
        apt-get "${private_lists[@]}" download -q "$1"
    ) >"$download/log" 2>&1
    cached=$(find "$download" -maxdepth 1 -name "$1_*.deb" | head -n1)
    if [ -z "$cached" ]; then
        cat "$download/log"
        rm -rf "$download"
        return 1
    fi
    # Moved whole, so an interrupted download never stands in the cache.
    mv "$cached" "$cache/"
    rm -rf "$download"
    echo "$cache/$(basename "$cached")"
}

for peer in nautilus nemo thunar thunar-data; do
    description="no file is also shipped by $peer"
    if ! peer_deb=$(fetch "$peer"); then
        fail "$description" "not checked: could not fetch $peer
$(tail -n 5 <<<"$peer_deb")"
        continue
    fi
    shipped "$peer_deb" >"$work/$peer.files"
    both=$(comm -12 "$work/shipped" "$work/$peer.files")
    if [ ! -s "$work/$peer.files" ]; then
        fail "$description" "not checked: no files read from $peer_deb"
    elif [ -n "$both" ]; then
        fail "$description" "$both"
    else
        pass "$description"
    fi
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
