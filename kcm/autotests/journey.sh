#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later
# A new user's first visit to the settings page, on a private X server (Xvfb): the page
# in the settings host's multi-page dialog, driven through the widgets a user clicks
# (pagejourney, run as the unprivileged user "nobody"), with the system-wide tab applied
# through the real stack: a private system bus that starts the helper, and polkitd with
# a rule that allows nobody. A screenshot of each step lands in OUTDIR. Fails, never
# skips, where it cannot run (it needs root, Xvfb, dbus and polkitd).
#
#   journey.sh SANDBOX HELPER JOURNEY HELPER_BUILD_DIR OUTDIR
set -eu
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ "${1:-}" != --inner ]; then
    [ $# = 5 ] || { echo "usage: $0 SANDBOX HELPER JOURNEY HELPER_BUILD_DIR OUTDIR" >&2; exit 2; }
    sandbox=$1 helper=$2 journey=$3 build=$4 out=$5
    . "$(dirname "$sandbox")/velt-system-bus.sh"
    . "$(dirname "$sandbox")/velt-e2e.sh"
    velt_bus_check "$build" "$helper"
    command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (package xvfb)" >&2; exit 1; }
    [ -f "$journey" ] || { echo "FAIL: $journey is missing; build everything first" >&2; exit 1; }
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    rm -f "$out"/*.png
    velt_e2e_reexec "$sandbox" "$build" "$0" "$sandbox" "$helper" "$journey" "$build" "$out"
fi

shift
sandbox=$1 helper=$2 journey=$3 build=$4 out=$5
. "$(dirname "$sandbox")/velt-system-bus.sh"
. "$(dirname "$sandbox")/velt-e2e.sh"
velt_e2e_scratch velt-journey
xpid=
velt_e2e_cleanup() {
    [ -z "$xpid" ] || velt_bus_kill "$xpid"
}

velt_bus_start "$build" "$helper" "$scratch"
velt_polkit_start YES nobody

Xvfb -displayfd 3 -screen 0 1280x800x24 -ac -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xpid=$!
tries=0
while [ ! -s "$scratch/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$xpid" 2>/dev/null; then
        cat "$scratch/xvfb.log" >&2
        echo "FAIL: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done

# The machine's autostart: a few system-wide entries, and the programs they start.
mkdir -p "$scratch/bin"
entry() {
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nIcon=%s\n' "$2" "$3" "$4" >"/etc/xdg/autostart/$1.desktop"
    printf '#!/bin/sh\n' >"$scratch/bin/${3%% *}"
    chmod 0755 "$scratch/bin/${3%% *}"
}
entry backup-agent "Backup agent" "backup-agent --quiet" document-save
entry clipboard-history "Clipboard history" "clipboard-history --daemon" edit-paste
entry network-applet "Network applet" "network-applet" network-wired
cp /etc/xdg/autostart/clipboard-history.desktop "$scratch/clipboard.before"

# The user: a home, a temporary and a runtime directory of their own, no session bus.
velt_e2e_user_dir "$scratch/user"
mkdir -p "$scratch/user/home" "$scratch/user/shots"
chown $nobody:$nobody "$scratch/user/home" "$scratch/user/shots"
status=0
velt_as_nobody "$scratch/user" HOME="$scratch/user/home" TMPDIR="$scratch/user/tmp" \
    PATH="$scratch/bin:/usr/bin:/bin" DISPLAY=":$(cat "$scratch/display")" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    XDG_CURRENT_DESKTOP=Velt VELT_SANDBOX=1 VELT_JOURNEY_SHOTS="$scratch/user/shots" \
    "$journey" || status=$?

cp "$scratch"/user/shots/*.png "$out"/ 2>/dev/null || true
echo "screenshots in $out"

# What the user saw, checked from outside: the entry they unticked is off for every user.
grep -q '^Hidden=true$' /etc/xdg/autostart/backup-agent.desktop || { echo "FAIL: backup-agent.desktop is not switched off" >&2; status=1; }
cmp -s "$scratch/clipboard.before" /etc/xdg/autostart/clipboard-history.desktop || { echo "FAIL: clipboard-history.desktop changed" >&2; status=1; }
if [ $status != 0 ]; then
    velt_bus_logs
    echo "journey: failed" >&2
fi
exit $status
