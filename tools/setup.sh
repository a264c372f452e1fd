#!/bin/sh
# Installs the Debian packages that building, running and testing need,
# and only those that are missing, so a second run costs one dpkg query.
set -eu

PACKAGES="g++ pkg-config meson ninja-build libgtk-3-dev libglib2.0-dev libglib2.0-bin
libgtest-dev googletest xvfb xauth x11-utils xdotool xclip imagemagick
dbus dbus-x11 gvfs gvfs-daemons gvfs-backends adwaita-icon-theme hicolor-icon-theme
shared-mime-info e2fsprogs util-linux acl desktop-file-utils appstream gettext
man-db gtk-update-icon-cache xdg-utils mount python3 xfsprogs openssh-server openssh-client
debhelper dpkg-dev lintian at-spi2-core python3-gi gir1.2-atspi-2.0
fonts-dejavu-core fonts-noto-core x11-xkb-utils"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi

echo "Installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
