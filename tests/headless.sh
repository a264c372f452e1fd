#!/bin/bash
# Runs one test program in a session of its own: a fresh home and XDG folders,
# its own Xvfb display and its own session bus, so that nothing reaches the
# user's real home, trash, clipboard or pins, and parallel tests never meet.
set -u

root=$(mktemp -d "${TMPDIR:-/tmp}/korvane-test.XXXXXX")
cleanup() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    chmod -R u+rwX "$root" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export GSETTINGS_BACKEND=memory GIO_USE_VOLUME_MONITOR=unix NO_AT_BRIDGE=1
export G_DEBUG=fatal-criticals GDK_BACKEND=x11 LC_ALL=C.UTF-8
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Fonts of the suite's own, whatever else the machine has: text measured in
# pixels must measure the same everywhere. The cache lands in XDG_CACHE_HOME.
if [ ! -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ]; then
    echo "No DejaVu fonts: tools/setup.sh installs fonts-dejavu-core" >&2
    exit 1
fi
export FONTCONFIG_FILE="$(cd "$(dirname "$0")" && pwd)/fonts.conf"

# The usual special folders, so that icon and sidebar rules have something to match.
mkdir -p "$HOME/Desktop" "$HOME/Documents" "$HOME/Downloads" "$HOME/Music" "$HOME/Pictures" \
         "$HOME/Public" "$HOME/Templates" "$HOME/Videos"
cat > "$XDG_CONFIG_HOME/user-dirs.dirs" <<DIRS
XDG_DESKTOP_DIR="\$HOME/Desktop"
XDG_DOCUMENTS_DIR="\$HOME/Documents"
XDG_DOWNLOAD_DIR="\$HOME/Downloads"
XDG_MUSIC_DIR="\$HOME/Music"
XDG_PICTURES_DIR="\$HOME/Pictures"
XDG_PUBLICSHARE_DIR="\$HOME/Public"
XDG_TEMPLATES_DIR="\$HOME/Templates"
XDG_VIDEOS_DIR="\$HOME/Videos"
DIRS

# -displayfd lets the server pick a free display itself: no race between parallel
# tests. It writes the number once it accepts clients, however long a loaded machine takes.
mkfifo "$root/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$root/xvfb.log" 2>&1 3>"$root/display" &
xvfb_pid=$!
if ! read -r -t 60 number <"$root/display" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$root/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$number"

dbus-run-session -- "$@"
