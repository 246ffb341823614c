# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later

# A private system bus with polkitd and the autostart helper, for end-to-end tests that
# go through the authorization framework as the settings page does. Sourced by their
# scripts (POSIX sh, "set -eu"); the functions run as root inside velt-sandbox.
#
#  - the bus is the stock "dbus-daemon --system" configuration, with scratch file systems
#    over /run/dbus and the system bus's policy and service directories, which hold only
#    the helper's files from the build; the stock setuid launch helper starts the helper
#    by bus activation, from where its service file says it lives;
#  - polkitd is the system's, with the helper's actions from the build and one test rule
#    that answers every action of the helper for one user.
#
# The outer part of a script checks the machine with velt_bus_check and passes the
# mounts of velt_bus_mounts to velt-sandbox; the inner part calls velt_bus_start, then
# velt_polkit_start and velt_polkit_stop as often as it needs, and velt_bus_stop when it
# ends (from its EXIT trap).
#
#   velt_bus_check HELPER_BUILD_DIR HELPER    fails, naming what is missing
#   velt_bus_mounts HELPER_BUILD_DIR          prints the velt-sandbox options
#   velt_bus_start HELPER_BUILD_DIR HELPER LOGDIR
#   velt_polkit_start YES|NO USER
#   velt_polkit_stop
#   velt_bus_stop
#   velt_bus_logs                             prints the logs to standard error

velt_helper_id=ru.vivoridir.velt.autostart
velt_polkitd=/usr/lib/polkit-1/polkitd
velt_bus_pid=
velt_polkit_pid=
velt_bus_logdir=

velt_bus_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The absolute path the bus starts the helper from.
velt_helper_exec_path() {
    exec_path=$(sed -n 's/^Exec=//p' "$1/$velt_helper_id.service")
    case "$exec_path" in
    /*) echo "$exec_path" ;;
    *) velt_bus_fail "no absolute Exec in $1/$velt_helper_id.service" ;;
    esac
}

velt_bus_check() {
    [ "$(id -u)" = 0 ] || velt_bus_fail "needs root: the system bus, polkitd and the helper run as root"
    for tool in dbus-daemon dbus-send setpriv "$velt_polkitd" /usr/lib/dbus-1.0/dbus-daemon-launch-helper; do
        command -v "$tool" >/dev/null || velt_bus_fail "$tool is missing (packages dbus, dbus-bin, polkitd, util-linux)"
    done
    for file in "$1/$velt_helper_id.service" "$1/$velt_helper_id.conf" "$1/$velt_helper_id.policy" "$2"; do
        [ -f "$file" ] || velt_bus_fail "$file is missing; build everything first"
    done
}

# A missing target comes first: velt-sandbox makes it in an overlay of its parent, which
# would hide mounts made below that parent before.
velt_bus_mounts() {
    echo "--tmpfs $(dirname "$(velt_helper_exec_path "$1")") --tmpfs /run/dbus --tmpfs /etc/dbus-1/system.d" \
        "--tmpfs /usr/share/dbus-1/system-services --tmpfs /usr/share/polkit-1/actions" \
        "--tmpfs /usr/share/polkit-1/rules.d --tmpfs /etc/polkit-1/rules.d"
}

velt_bus_has_owner() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" |
        grep -q 'boolean true'
}

# Waits, a bounded number of times, for a command to succeed.
velt_bus_wait_for() {
    what=$1
    shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -ge 300 ]; then
            velt_bus_logs
            velt_bus_fail "$what did not come up"
        fi
        sleep 0.1
    done
}

velt_bus_logs() {
    for log in "$velt_bus_logdir/bus.log" "$velt_bus_logdir/polkitd.log"; do
        [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    return 0
}

velt_bus_start() {
    build=$1 helper=$2 velt_bus_logdir=$3
    [ "${VELT_SANDBOX:-}" = 1 ] || velt_bus_fail "the private system bus is made only inside the sandbox"
    exec_path=$(velt_helper_exec_path "$build")
    chmod 0755 /run/dbus /etc/dbus-1/system.d /usr/share/dbus-1/system-services /usr/share/polkit-1/actions \
        /usr/share/polkit-1/rules.d /etc/polkit-1/rules.d "$(dirname "$exec_path")"
    cp "$build/$velt_helper_id.conf" /etc/dbus-1/system.d/
    cp "$build/$velt_helper_id.service" /usr/share/dbus-1/system-services/
    cp "$build/$velt_helper_id.policy" /usr/share/polkit-1/actions/
    cp "$helper" "$exec_path"
    dbus-daemon --system --nofork --nopidfile >"$velt_bus_logdir/bus.log" 2>&1 &
    velt_bus_pid=$!
    velt_bus_wait_for "the system bus" test -S /run/dbus/system_bus_socket
    velt_bus_wait_for "the system bus" velt_bus_has_owner org.freedesktop.DBus
}

velt_polkit_start() {
    rule=$1 user=$2
    cat >/etc/polkit-1/rules.d/50-velt-test.rules <<EOF
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("$velt_helper_id.") == 0 && subject.user == "$user") {
        return polkit.Result.$rule;
    }
});
EOF
    chmod 0644 /etc/polkit-1/rules.d/50-velt-test.rules
    "$velt_polkitd" --no-debug >>"$velt_bus_logdir/polkitd.log" 2>&1 &
    velt_polkit_pid=$!
    velt_bus_wait_for polkitd velt_bus_has_owner org.freedesktop.PolicyKit1
}

velt_bus_kill() {
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    done
}

velt_polkit_stop() {
    [ -z "$velt_polkit_pid" ] || velt_bus_kill "$velt_polkit_pid"
    velt_polkit_pid=
}

velt_bus_stop() {
    helper_pid=
    # The bus started the helper; it tells which process that is, while it runs.
    if [ -n "$velt_bus_pid" ]; then
        helper_pid=$(dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$velt_helper_id" 2>/dev/null | sed -n 's/.*uint32 //p')
    fi
    # shellcheck disable=SC2086
    velt_bus_kill $helper_pid $velt_polkit_pid $velt_bus_pid
    velt_polkit_pid= velt_bus_pid=
}
