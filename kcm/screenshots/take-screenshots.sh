#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later
# Screenshots of the settings page: starts a private X server (Xvfb), and runs
# velt-kcm-screenshots in a private mount namespace whose system autostart folders are
# scratch file systems, with a scratch home. The PNG files land in OUTDIR.
#
#   take-screenshots.sh BUILD_DIR OUTDIR
set -eu

build=$(cd "${1:?usage: take-screenshots.sh BUILD_DIR OUTDIR}" && pwd)
out=${2:?usage: take-screenshots.sh BUILD_DIR OUTDIR}
sandbox=$(dirname "$0")/../../testsupport/velt-sandbox

command -v Xvfb >/dev/null || { echo "take-screenshots.sh: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velt-kcm-screenshots.XXXXXX")
xpid=
cleanup() {
    [ -z "$xpid" ] || kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# The shots are taken as an ordinary user when run as the administrator; it must reach the home.
chmod 755 "$work"
home=$work/home
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.runtime" "$home/shots"
chmod 700 "$home/.runtime"

Xvfb -displayfd 3 -screen 0 1280x800x24 -ac -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$xpid" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        echo "take-screenshots.sh: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done

env -u SESSION_MANAGER -u DBUS_SESSION_BUS_ADDRESS \
    DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb QT_PLUGIN_PATH="$build/lib" \
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/.runtime" LANG=C.UTF-8 \
    "$sandbox" --tmpfs /etc/xdg/plasma-workspace --tmpfs /etc/xdg/velt-admin-startup-impact \
    --tmpfs /usr/share/velt-dm --tmpfs /usr/share/velt --tmpfs /etc/xdg/autostart --tmpfs /usr/share/applications \
    -- "$build/bin/velt-kcm-screenshots" "$home/shots"

mkdir -p "$out"
cp "$home"/shots/*.png "$out"/
echo "screenshots in $out"
