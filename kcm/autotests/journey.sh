#!/bin/sh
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

nobody=65534

if [ "${1:-}" != --inner ]; then
    [ $# = 5 ] || { echo "usage: $0 SANDBOX HELPER JOURNEY HELPER_BUILD_DIR OUTDIR" >&2; exit 2; }
    sandbox=$1 helper=$2 journey=$3 build=$4 out=$5
    . "$(dirname "$sandbox")/velt-system-bus.sh"
    velt_bus_check "$build" "$helper"
    command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (package xvfb)" >&2; exit 1; }
    [ -f "$journey" ] || { echo "FAIL: $journey is missing; build everything first" >&2; exit 1; }
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    rm -f "$out"/*.png
    # shellcheck disable=SC2046
    # Targets that do not exist come first: the sandbox makes them in an overlay of their
    # parent, which would hide mounts made below that parent before.
    exec "$sandbox" --tmpfs /usr/share/velt-dm --tmpfs /usr/share/velt --tmpfs /etc/xdg/plasma-workspace \
        --tmpfs /etc/xdg/velt-admin-startup-impact $(velt_bus_mounts "$build") \
        --tmpfs /etc/xdg/autostart --tmpfs /usr/share/applications \
        -- /bin/sh "$0" --inner "$sandbox" "$helper" "$journey" "$build" "$out"
fi

shift
sandbox=$1 helper=$2 journey=$3 build=$4 out=$5
. "$(dirname "$sandbox")/velt-system-bus.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velt-journey.XXXXXX")
mount -t tmpfs -o mode=0755 tmpfs "$scratch"
xpid=

cleanup() {
    velt_bus_stop
    [ -z "$xpid" ] || velt_bus_kill "$xpid"
    umount "$scratch" && rmdir "$scratch"
}
trap cleanup EXIT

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
mkdir -p "$scratch/user/home" "$scratch/user/tmp" "$scratch/user/runtime" "$scratch/user/shots"
chown -R $nobody:$nobody "$scratch/user"
chmod 0700 "$scratch/user/tmp" "$scratch/user/runtime"
status=0
setpriv --reuid=$nobody --regid=$nobody --clear-groups -- env -i \
    HOME="$scratch/user/home" TMPDIR="$scratch/user/tmp" XDG_RUNTIME_DIR="$scratch/user/runtime" \
    PATH="$scratch/bin:/usr/bin:/bin" DISPLAY=":$(cat "$scratch/display")" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    XDG_CURRENT_DESKTOP=Velt VELT_SANDBOX=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/user/no-session-bus" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" VELT_JOURNEY_SHOTS="$scratch/user/shots" \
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
