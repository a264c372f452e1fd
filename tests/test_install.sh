#!/bin/bash
# What `meson install` gives a desktop: every file where the desktop looks for
# it, accepted by the validators, launchers that start the installed binary,
# the shipped catalogues, and translation machinery that carries a new
# catalogue through to the files.
# Meson runs it through headless.sh with: build dir, source dir, meson.
# Prints TAP: one line per check, every check runs even after a failure.
set -u
build=$1 source=$2 meson=$3
app_id=org.korvane.Browser
# Each service file's name and the bus name it starts Korvane for: the shared
# FileManager1 name comes in a file named as Korvane's own.
services_named="$app_id|$app_id
$app_id.FileManager1|org.freedesktop.FileManager1"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-install.XXXXXX")
started=()
cleanup() {
    # Only instances of the installed binary that are still running: a pid may be reused.
    for pid in "${started[@]}"; do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$work/destdir$bindir/korvane" ] && kill "$pid"
    done
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/tap.sh"

# quiet DESCRIPTION COMMAND...: passes only when COMMAND succeeds and prints nothing.
quiet() {
    local description=$1 out
    shift
    out=$("$@" 2>&1)
    local status=$?
    if [ $status -eq 0 ] && [ -z "$out" ]; then pass "$description"; else fail "$description" "exit $status: $out"; fi
}

# option BUILD NAME: a configured option's value.
option() {
    "$meson" introspect "$1" --buildoptions |
        python3 -c 'import json, sys; print(next(o["value"] for o in json.load(sys.stdin) if o["name"] == sys.argv[1]))' "$2"
}
prefix=$(option "$build" prefix)
under() { case $1 in /*) echo "$1" ;; *) echo "$prefix/$1" ;; esac; }
bindir=$(under "$(option "$build" bindir)")
datadir=$(under "$(option "$build" datadir)")
mandir=$(under "$(option "$build" mandir)")
root=$work/destdir

# ---- Installation and where each file lands

check "meson install --destdir" "$meson" install -C "$build" --destdir "$root" --no-rebuild --quiet

desktop=$root$datadir/applications/$app_id.desktop
metainfo=$root$datadir/metainfo/$app_id.metainfo.xml
services=$root$datadir/dbus-1/services
scalable=$root$datadir/icons/hicolor/scalable/apps/$app_id.svg
symbolic=$root$datadir/icons/hicolor/symbolic/apps/$app_id-symbolic.svg
manpage=$root$mandir/man1/korvane.1

[ -x "$root$bindir/korvane" ] && pass "binary in $bindir" || fail "binary in $bindir"
for file in "$desktop" "$metainfo" "$services/$app_id.service" \
            "$services/$app_id.FileManager1.service" "$scalable" "$symbolic" "$manpage"; do
    [ -s "$file" ] && pass "installed ${file#"$root"}" || fail "installed ${file#"$root"}"
done

# ---- Validators and the entries' own keys

quiet "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net --strict "$metainfo"
# The tree check also wants the launchable's desktop entry beside the metainfo.
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net --strict "$root$prefix"

entry_key() { sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop" | head -n1; }
icon=$(entry_key Icon)
[ -s "$root$datadir/icons/hicolor/scalable/apps/$icon.svg" ] && pass "Icon=$icon is installed" ||
    fail "Icon=$icon is installed"
case ";$(entry_key MimeType)" in
    *";inode/directory;"*) pass "handles inode/directory" ;;
    *) fail "handles inode/directory" "MimeType=$(entry_key MimeType)" ;;
esac
# A D-Bus activatable entry is started through the service of its own file name.
[ "$(entry_key DBusActivatable)" = true ] && [ "$(basename "$desktop" .desktop)" = "$app_id" ] &&
    [ -s "$services/$app_id.service" ] && pass "DBusActivatable with its service" ||
    fail "DBusActivatable with its service"

check "icons are SVG, the symbolic one monochrome on a 16 pixel grid" python3 - "$scalable" "$symbolic" <<'PY'
import sys, xml.etree.ElementTree as ET
svg = "{http://www.w3.org/2000/svg}"
for path in sys.argv[1:]:
    top = ET.parse(path).getroot()
    assert top.tag == svg + "svg", f"{path}: root is {top.tag}"
    assert top.get("viewBox"), f"{path}: no viewBox"
symbolic = ET.parse(sys.argv[2]).getroot()
assert symbolic.get("viewBox").split() == ["0", "0", "16", "16"], symbolic.get("viewBox")
colours = set()
for element in symbolic.iter():
    for attribute in ("fill", "stroke"):
        value = element.get(attribute)
        if value and value != "none":
            colours.add(value.lower())
    assert not element.tag.endswith("Gradient"), "gradient in a symbolic icon"
assert len(colours) == 1, f"colours {colours}"
PY

# A D-Bus service file names its bus name and starts the installed binary as a service.
while IFS='|' read -r service name; do
    file=$services/$service.service
    group=$(head -n1 "$file" 2>/dev/null)
    bus_name=$(sed -n 's/^Name=//p' "$file" 2>/dev/null)
    read -r program option <<<"$(sed -n 's/^Exec=//p' "$file" 2>/dev/null)"
    if [ "$group" = "[D-BUS Service]" ] && [ "$bus_name" = "$name" ] && [ "$program" = "$bindir/korvane" ] &&
       [ -x "$root$program" ] && [ "$option" = "--gapplication-service" ]; then
        pass "$service.service starts $name"
    else
        fail "$service.service starts $name" "$(cat "$file" 2>/dev/null)"
    fi
done <<<"$services_named"

# ---- Man page

export MANROFFSEQ='' MANWIDTH=80
man_out() { man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" >/dev/null; }
quiet "man page renders without warnings" man_out
check "man page has a NAME line for apropos" sh -c "lexgrog '$manpage' | grep -q 'korvane - '"

# ---- Launching the installed binary

export PATH="$root$bindir:$PATH"
bus_call() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                 --method "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null; }
owner_pid() { bus_call GetConnectionUnixProcessID "$1" | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'; }
has_owner() { [ "$(bus_call NameHasOwner "$1")" = "(true,)" ]; }
visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
main_window_shown() { xdotool search --onlyvisible --pid "$1" --name '^Korvane$' >/dev/null 2>&1; }

# await_window NAME WINDOWS: waits up to 20 s for NAME on the bus, the main
# window of its owner and as many visible windows as expected, then a moment
# for any late dialog; prints the owner's pid ("-" for none) and its window count.
await_window() {
    local pid="" i
    for i in $(seq 200); do
        pid=$(owner_pid "$1")
        [ -n "$pid" ] && main_window_shown "$pid" && [ "$(visible_windows "$pid")" -ge "$2" ] && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "- 0"; return; }
    sleep 1
    echo "$pid $(visible_windows "$pid")"
}

# Ends a launched instance and waits until its names are free for the next launch.
stop() {
    local pid=$1 i
    kill "$pid" 2>/dev/null
    for i in $(seq 100); do
        has_owner "$app_id" || has_owner org.freedesktop.FileManager1 || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
}

folder="$work/Ordner mit Lücke"
mkdir -p "$folder"
folder_uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$folder")

# `gio launch` runs the entry's Exec line, as desktops without D-Bus activation do.
# A folder that is missing ends in the error dialog, so the argument is seen to arrive.
while IFS='|' read -r description argument windows; do
    gio launch "$desktop" ${argument:+"$argument"} >/dev/null 2>&1 &
    read -r pid shown <<<"$(await_window "$app_id" "$windows")"
    [ "$pid" != - ] && started+=("$pid")
    if [ "$pid" != - ] && [ "$shown" = "$windows" ]; then
        pass "Exec line: $description"
    else
        fail "Exec line: $description" "expected $windows visible windows, saw $shown"
    fi
    [ "$pid" != - ] && stop "$pid"
    wait
done <<CASES
a folder opens in the window|$folder|1
no location opens the window||1
a missing folder shows its error|$work/missing|2
CASES

# The bus starts the binary from the installed service file; GIO does the same
# for a DBusActivatable entry, calling org.freedesktop.Application on it.
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
while IFS='|' read -r service name; do
    sed "s|^Exec=/|Exec=$root/|" "$services/$service.service" >"$XDG_DATA_HOME/dbus-1/services/$service.service"
done <<<"$services_named"
bus_call ReloadConfig >/dev/null

while IFS='|' read -r description method arguments; do
    eval "set -- $arguments"
    out=$(gdbus call --session --dest "$app_id" --object-path /org/korvane/Browser \
              --method "org.freedesktop.Application.$method" "$@" 2>&1)
    read -r pid shown <<<"$(await_window "$app_id" 1)"
    [ "$pid" != - ] && started+=("$pid")
    cmdline=$( [ "$pid" != - ] && tr '\0' ' ' <"/proc/$pid/cmdline")
    if [ "$pid" != - ] && [ "$shown" = 1 ] && [ "${cmdline% }" = "$root$bindir/korvane --gapplication-service" ]; then
        pass "D-Bus activation: $description"
    else
        fail "D-Bus activation: $description" "call: $out; windows: $shown; process: $cmdline"
    fi
    [ "$pid" != - ] && stop "$pid"
done <<CASES
Open with a folder|Open|"['$folder_uri']" "{}"
Activate|Activate|"{}"
CASES

# The README's way to make Korvane the folder handler; opening a folder then
# goes the way a desktop goes: default application, D-Bus activation.
export XDG_DATA_DIRS="$root$datadir:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
check "xdg-mime default" xdg-mime default "$app_id.desktop" inode/directory
handler=$(xdg-mime query default inode/directory 2>&1)
[ "$handler" = "$app_id.desktop" ] && pass "xdg-mime query default" || fail "xdg-mime query default" "$handler"
out=$(gio open "$folder" 2>&1)
read -r pid shown <<<"$(await_window "$app_id" 1)"
[ "$pid" != - ] && started+=("$pid")
cmdline=$( [ "$pid" != - ] && tr '\0' ' ' <"/proc/$pid/cmdline")
if [ "$pid" != - ] && [ "$shown" = 1 ] && [ "${cmdline% }" = "$root$bindir/korvane --gapplication-service" ]; then
    pass "gio open of a folder starts the default handler"
else
    fail "gio open of a folder starts the default handler" "gio: $out; windows: $shown; process: $cmdline"
fi
[ "$pid" != - ] && stop "$pid"

# "Show in folder" of other programs starts Korvane through this name.
out=$(gdbus call --session --dest org.freedesktop.FileManager1 --object-path /org/freedesktop/FileManager1 \
          --method org.freedesktop.DBus.Peer.Ping 2>&1)
pid=$(owner_pid org.freedesktop.FileManager1)
if [ -n "$pid" ] && [ "$(owner_pid "$app_id")" = "$pid" ]; then
    started+=("$pid")
    pass "D-Bus activation of org.freedesktop.FileManager1"
else
    fail "D-Bus activation of org.freedesktop.FileManager1" "$out"
fi
[ -n "$pid" ] && stop "$pid"

# ---- Translations

# Every source file that marks text for translation must be in POTFILES, or its
# texts never reach the template.
missing=$(cd "$source" && grep -rlE '(^|[^A-Za-z0-9_])(N?C?_|g_dngettext|ngettext)\(' src --include='*.cpp' --include='*.h' |
          sort | comm -23 - <(grep -v '^#' po/POTFILES | sort))
[ -z "$missing" ] && pass "POTFILES lists every file with marked text" ||
    fail "POTFILES lists every file with marked text" "missing: $missing"

# The shipped catalogues, each where gettext looks for it.
localedir=$(under "$(option "$build" localedir)")
for language in $(grep -v '^#' "$source/po/LINGUAS"); do
    mo=$root$localedir/$language/LC_MESSAGES/korvane.mo
    [ -s "$mo" ] && pass "installed ${mo#"$root"}" || fail "installed ${mo#"$root"}"
done

# The pot and po targets write into the source tree: run them in a copy, add
# Dutch, which does not ship, as a test language, and follow one translation
# to the built files.
copy=$work/source
mkdir -p "$copy"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
check "meson setup of a copy" "$meson" setup "$work/build" "$copy"
check "ninja korvane-pot" ninja -C "$work/build" korvane-pot
pot=$copy/po/korvane.pot
check "the template is a well-formed catalogue" msgcat -o /dev/null "$pot"
check "the template is the korvane domain's" grep -q '^"Project-Id-Version: korvane' "$pot"
for msgid in "File Browser" "Browse and manage your files and folders" "First release."; do
    check "the template has \"$msgid\"" grep -qxF "msgid \"$msgid\"" "$pot"
done

po=$copy/po/nl.po
[ ! -e "$po" ] && ! grep -qx nl "$copy/po/LINGUAS" &&
    pass "Dutch is not shipped, so it can stand for a new language" ||
    fail "Dutch is not shipped, so it can stand for a new language" "po/nl.po or nl in LINGUAS"
echo nl >>"$copy/po/LINGUAS"
check "ninja korvane-update-po starts the Dutch catalogue" \
    sh -c "ninja -C '$work/build' korvane-update-po && grep -qF '\"Language: nl\\n\"' '$po'"
sed -i -e '/^msgid "File Browser"$/{n;s/^msgstr ""$/msgstr "Bestandsbrowser"/}' \
       -e '/^msgid "Browse and manage your files and folders"$/{n;s/^msgstr ""$/msgstr "Door bestanden en mappen bladeren en ze beheren"/}' "$po"
check "meson picks up the new language" "$meson" setup --reconfigure "$work/build" "$copy"
check "ninja builds the catalogue and the translated entries" \
    ninja -C "$work/build" korvane-gmo data/$app_id.desktop data/$app_id.metainfo.xml
check "desktop entry carries the Dutch name" grep -qxF "GenericName[nl]=Bestandsbrowser" "$work/build/data/$app_id.desktop"
check "metainfo carries the Dutch summary" \
    grep -qF '<summary xml:lang="nl">Door bestanden en mappen bladeren en ze beheren</summary>' "$work/build/data/$app_id.metainfo.xml"
# The build folder's po/ has the layout of a LOCALEDIR.
translated=$(LANGUAGE=nl TEXTDOMAINDIR="$work/build/po" gettext -d korvane "File Browser")
[ "$translated" = Bestandsbrowser ] && pass "the built catalogue translates" || fail "the built catalogue translates" "$translated"
copy_localedir=$(option "$work/build" localedir)
check "the catalogue is installed into LOCALEDIR" sh -c \
    "'$meson' introspect '$work/build' --installed | grep -qF '/$copy_localedir/nl/LC_MESSAGES/korvane.mo'"

echo "1..$count"
[ "$failures" -eq 0 ]
