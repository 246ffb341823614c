#!/bin/sh
# The helper end to end, through the real stack, in a private mount namespace:
#  - a private system bus: the stock dbus-daemon --system configuration, with scratch
#    file systems over /run/dbus and the system bus's policy and service directories,
#    which hold only the helper's files from the build; the stock setuid launch helper
#    starts the helper by bus activation, from where its service file says it lives;
#  - polkitd from the system, with the helper's actions from the build and a test rule
#    that allows, then refuses, the unprivileged user "nobody";
#  - kauthclient, run as nobody, which executes the actions as the settings page does.
# The real /etc/xdg/autostart and the desktop's data directory are scratch file systems
# too. Fails, never skips, where it cannot run (it needs root, dbus and polkitd).
#
#   helperendtoend.sh SANDBOX HELPER CLIENT HELPER_BUILD_DIR
set -eu
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

helper_id=ru.vivoridir.velt.autostart
polkitd=/usr/lib/polkit-1/polkitd
nobody=65534

if [ "${1:-}" != --inner ]; then
    [ $# = 4 ] || { echo "usage: $0 SANDBOX HELPER CLIENT HELPER_BUILD_DIR" >&2; exit 2; }
    sandbox=$1 helper=$2 client=$3 build=$4
    [ "$(id -u)" = 0 ] || { echo "FAIL: needs root: the system bus, polkitd and the helper run as root" >&2; exit 1; }
    for tool in dbus-daemon dbus-send setpriv "$polkitd" /usr/lib/dbus-1.0/dbus-daemon-launch-helper; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (packages dbus, dbus-bin, polkitd, util-linux)" >&2; exit 1; }
    done
    for file in "$build/$helper_id.service" "$build/$helper_id.conf" "$build/$helper_id.policy" "$helper" "$client"; do
        [ -f "$file" ] || { echo "FAIL: $file is missing; build everything first" >&2; exit 1; }
    done
    exec_path=$(sed -n 's/^Exec=//p' "$build/$helper_id.service")
    case "$exec_path" in
    /*) ;;
    *) echo "FAIL: no absolute Exec in $build/$helper_id.service" >&2; exit 1 ;;
    esac
    # Targets that do not exist yet come first: the sandbox makes them in an overlay of
    # their parent, which would hide mounts made below that parent before.
    exec "$sandbox" \
        --tmpfs "$(dirname "$exec_path")" \
        --tmpfs /usr/share/velt \
        --tmpfs /run/dbus \
        --tmpfs /etc/dbus-1/system.d \
        --tmpfs /usr/share/dbus-1/system-services \
        --tmpfs /usr/share/polkit-1/actions \
        --tmpfs /usr/share/polkit-1/rules.d \
        --tmpfs /etc/polkit-1/rules.d \
        --tmpfs /etc/xdg/autostart \
        -- /bin/sh "$0" --inner "$helper" "$client" "$build" "$exec_path"
fi

shift
helper=$1 client=$2 build=$3 exec_path=$4
[ "${VELT_SANDBOX:-}" = 1 ] || { echo "FAIL: the inner part runs only inside the sandbox" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velt-helper-e2e.XXXXXX")
mount -t tmpfs -o mode=0755 tmpfs "$scratch"
bus_pid= polkit_pid= helper_pid=
failures=0

cleanup() {
    # The bus started the helper for us; it tells which process that is, while it runs.
    if [ -n "$bus_pid" ]; then
        helper_pid=$(dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$helper_id" 2>/dev/null | sed -n 's/.*uint32 //p')
    fi
    for pid in $helper_pid $polkit_pid $bus_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $helper_pid $polkit_pid $bus_pid; do
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    done
    umount "$scratch" && rmdir "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

show_logs() {
    for log in "$scratch/bus.log" "$scratch/polkitd.log"; do
        [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    return 0
}

# Waits, a bounded number of times, for a command to succeed.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 300 ] || { fail "$what did not come up"; show_logs; exit 1; }
        sleep 0.1
    done
}

has_owner() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

# The system bus and the authorization framework, with nothing of the machine's own
# services but polkit's policy, and the helper's files from the build.
chmod 0755 /run/dbus /etc/dbus-1/system.d /usr/share/dbus-1/system-services /usr/share/polkit-1/actions \
    /usr/share/polkit-1/rules.d /etc/polkit-1/rules.d /etc/xdg/autostart /usr/share/velt "$(dirname "$exec_path")"
cp "$build/$helper_id.conf" /etc/dbus-1/system.d/
cp "$build/$helper_id.service" /usr/share/dbus-1/system-services/
cp "$build/$helper_id.policy" /usr/share/polkit-1/actions/
cp "$helper" "$exec_path"

dbus-daemon --system --nofork --nopidfile >"$scratch/bus.log" 2>&1 &
bus_pid=$!
wait_for "the system bus" test -S /run/dbus/system_bus_socket
wait_for "the system bus" has_owner org.freedesktop.DBus

start_polkitd() {
    rule=$1
    cat >/etc/polkit-1/rules.d/50-velt-test.rules <<EOF
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("$helper_id.") == 0 && subject.user == "nobody") {
        return polkit.Result.$rule;
    }
});
EOF
    chmod 0644 /etc/polkit-1/rules.d/50-velt-test.rules
    "$polkitd" --no-debug >>"$scratch/polkitd.log" 2>&1 &
    polkit_pid=$!
    wait_for polkitd has_owner org.freedesktop.PolicyKit1
}

stop_polkitd() {
    kill "$polkit_pid"
    while kill -0 "$polkit_pid" 2>/dev/null; do sleep 0.1; done
    polkit_pid=
}

# The client as nobody, with a home and runtime directory of its own and no session bus.
mkdir -p "$scratch/client/home" "$scratch/client/runtime"
cp "$client" "$scratch/client/kauthclient"
chown -R $nobody:$nobody "$scratch/client"
chmod 0700 "$scratch/client/runtime"
client() {
    setpriv --reuid=$nobody --regid=$nobody --clear-groups -- env -i \
        HOME="$scratch/client/home" XDG_RUNTIME_DIR="$scratch/client/runtime" PATH=/usr/bin:/bin \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/client/no-session-bus" \
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        "$scratch/client/kauthclient" "$@" >"$scratch/client.out" 2>"$scratch/client.err" && status=0 || status=$?
    echo "kauthclient $*: exit $status, $(tr '\n' ' ' <"$scratch/client.out")"
    return $status
}
output() {
    sed -n "s/^$1=//p" "$scratch/client.out"
}

# A working copy of nobody's, and a file only root may read.
working_copy() {
    dir=$scratch/$1
    mkdir -p "$dir"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$1" >"$dir/$1.desktop"
    chown -R $nobody:$nobody "$dir"
    echo "$dir"
}
printf 'SECRET\n' >"$scratch/secret"
chmod 0600 "$scratch/secret"
mkdir -p "$scratch/foreign"
printf 'keep\n' >"$scratch/foreign/keep"
printf 'old\n' >/etc/xdg/autostart/old.desktop
mkdir -p /usr/share/velt/theme
printf '[Variables]\nAutostartMonitor=false\n' >/usr/share/velt/theme/default.themerc

start_polkitd YES

echo "== allowed: a working copy is applied to /etc/xdg/autostart"
first=$(working_copy first)
if client applychanges "$first" /etc/xdg/autostart; then
    cmp -s "$first/first.desktop" /etc/xdg/autostart/first.desktop || fail "first.desktop was not copied"
    [ ! -e /etc/xdg/autostart/old.desktop ] || fail "old.desktop, which the working copy no longer has, was kept"
else
    fail "applychanges was refused"
fi

echo "== allowed: startup analysis is switched on for new users"
if client analyzingenable; then
    grep -q '^AutostartMonitor=true$' /usr/share/velt/theme/default.themerc || fail "the theme file was not switched on"
else
    fail "analyzingenable was refused"
fi

echo "== allowed: a destination outside the directory table is refused"
if client applychanges "$first" "$scratch/foreign"; then
    fail "a foreign destination was accepted"
fi
[ "$(output text)" = "Refused: \"$scratch/foreign\" is not a system-wide autostart directory!" ] || fail "unexpected reply to a foreign destination"
[ "$(ls -A "$scratch/foreign")" = keep ] || fail "the foreign directory was changed"

echo "== allowed: a link to a file only root may read is not copied"
leaky=$(working_copy leaky)
ln -s "$scratch/secret" "$leaky/leak.desktop"
if client applychanges "$leaky" /etc/xdg/autostart; then
    fail "a working copy with a link to a root-only file was applied"
fi
[ "$(output error)" = 4 ] && [ "$(output text)" = "Error while saving changes!" ] || fail "unexpected reply to a link to a root-only file"
! grep -rq SECRET /etc/xdg/autostart || fail "the root-only file reached /etc/xdg/autostart"
[ "$(ls -A /etc/xdg/autostart)" = first.desktop ] || fail "/etc/xdg/autostart changed: $(ls -A /etc/xdg/autostart)"

stop_polkitd
start_polkitd NO

echo "== refused by polkit: nothing changes"
second=$(working_copy second)
if client applychanges "$second" /etc/xdg/autostart; then
    fail "applychanges ran although polkit refuses"
fi
# The framework's own refusal: the authorization error, and no description of the helper's.
[ "$(output error)" = 4 ] && [ -z "$(output text)" ] || fail "applychanges did not fail with an authorization error"
[ "$(ls -A /etc/xdg/autostart)" = first.desktop ] || fail "/etc/xdg/autostart changed: $(ls -A /etc/xdg/autostart)"
if client analyzingdisable; then
    fail "analyzingdisable ran although polkit refuses"
fi
[ "$(output error)" = 4 ] && [ -z "$(output text)" ] || fail "analyzingdisable did not fail with an authorization error"
grep -q '^AutostartMonitor=true$' /usr/share/velt/theme/default.themerc || fail "the theme file changed although polkit refuses"

if [ $failures != 0 ]; then
    show_logs
    echo "helper end to end: $failures failed" >&2
    exit 1
fi
echo "helper end to end: all passed"
