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
# too. The bus and polkitd come from testsupport/velt-system-bus.sh, next to the sandbox.
# Fails, never skips, where it cannot run (it needs root, dbus and polkitd).
#
#   helperendtoend.sh SANDBOX HELPER CLIENT HELPER_BUILD_DIR
set -eu
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

nobody=65534

if [ "${1:-}" != --inner ]; then
    [ $# = 4 ] || { echo "usage: $0 SANDBOX HELPER CLIENT HELPER_BUILD_DIR" >&2; exit 2; }
    sandbox=$1 helper=$2 client=$3 build=$4
    . "$(dirname "$sandbox")/velt-system-bus.sh"
    velt_bus_check "$build" "$helper"
    [ -f "$client" ] || { echo "FAIL: $client is missing; build everything first" >&2; exit 1; }
    # A service file without an absolute Exec stops the test here: inside the command
    # substitution of the mounts below, the failure would not.
    velt_helper_exec_path "$build" >/dev/null
    # Targets that do not exist yet come first: the sandbox makes them in an overlay of
    # their parent, which would hide mounts made below that parent before.
    # shellcheck disable=SC2046
    exec "$sandbox" --tmpfs /usr/share/velt $(velt_bus_mounts "$build") --tmpfs /etc/xdg/autostart \
        -- /bin/sh "$0" --inner "$sandbox" "$helper" "$client" "$build"
fi

shift
sandbox=$1 helper=$2 client=$3 build=$4
[ "${VELT_SANDBOX:-}" = 1 ] || { echo "FAIL: the inner part runs only inside the sandbox" >&2; exit 1; }
. "$(dirname "$sandbox")/velt-system-bus.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velt-helper-e2e.XXXXXX")
mount -t tmpfs -o mode=0755 tmpfs "$scratch"
failures=0

cleanup() {
    velt_bus_stop
    umount "$scratch" && rmdir "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The system bus and the authorization framework, with nothing of the machine's own
# services but polkit's policy, and the helper's files from the build.
velt_bus_start "$build" "$helper" "$scratch"
chmod 0755 /etc/xdg/autostart /usr/share/velt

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

velt_polkit_start YES nobody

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

velt_polkit_stop
velt_polkit_start NO nobody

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
    velt_bus_logs
    echo "helper end to end: $failures failed" >&2
    exit 1
fi
echo "helper end to end: all passed"
