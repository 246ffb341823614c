# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The common part of the end-to-end scripts, which run the deliverables through the real
# stack inside velt-sandbox. Sourced (POSIX sh, "set -eu") after velt-system-bus.sh.
#
# A script runs twice: the outer part checks its arguments and the machine and calls
# velt_e2e_reexec, which starts the same script with "--inner" in the sandbox, over
# scratch file systems for every system folder of system-paths and for the private bus.
# The inner part calls velt_e2e_scratch for a scratch folder that its EXIT trap removes,
# velt_e2e_user_dir for the folders of the unprivileged user, and velt_as_nobody to run a
# program as that user with a clean environment.
#
#   velt_e2e_reexec SANDBOX HELPER_BUILD_DIR SCRIPT ARGS...   never returns
#   velt_e2e_scratch NAME              sets $scratch; velt_e2e_cleanup runs first at exit
#   fail MESSAGE...                    reports and counts a failure in $failures
#   velt_e2e_user_dir DIR [FILE...]    DIR/runtime and DIR/tmp (0700) and copies of FILEs,
#                                      all owned by the user
#   velt_as_nobody DIR [NAME=VALUE...] PROGRAM [ARGS...]

# The unprivileged user the programs run as.
nobody=65534
failures=0

velt_e2e_reexec() {
    velt_e2e_sandbox=$1 velt_e2e_build=$2 velt_e2e_script=$3
    shift 3
    # A service file without an absolute Exec stops the test here: inside the command
    # substitution of the mounts below, the failure would not.
    velt_helper_exec_path "$velt_e2e_build" >/dev/null
    # shellcheck disable=SC2046
    exec "$velt_e2e_sandbox" --system-tmpfs $(velt_bus_mounts "$velt_e2e_build") \
        -- /bin/sh "$velt_e2e_script" --inner "$@"
}

# What a script has to undo besides the bus and the scratch folder; it may redefine this.
velt_e2e_cleanup() {
    :
}

velt_e2e_exit() {
    velt_e2e_cleanup
    velt_bus_stop
    umount "$scratch" && rmdir "$scratch"
}

velt_e2e_scratch() {
    [ "${VELT_SANDBOX:-}" = 1 ] || { echo "FAIL: the inner part runs only inside the sandbox" >&2; exit 1; }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    mount -t tmpfs -o mode=0755 tmpfs "$scratch"
    trap velt_e2e_exit EXIT
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

velt_e2e_user_dir() {
    velt_e2e_dir=$1
    shift
    mkdir -p "$velt_e2e_dir/runtime" "$velt_e2e_dir/tmp"
    for velt_e2e_file in "$@"; do
        cp "$velt_e2e_file" "$velt_e2e_dir/"
    done
    chown -R $nobody:$nobody "$velt_e2e_dir"
    chmod 0700 "$velt_e2e_dir/runtime" "$velt_e2e_dir/tmp"
}

# Later NAME=VALUE arguments win over the defaults (env sets them in order).
velt_as_nobody() {
    velt_e2e_dir=$1
    shift
    setpriv --reuid=$nobody --regid=$nobody --clear-groups -- env -i \
        XDG_RUNTIME_DIR="$velt_e2e_dir/runtime" PATH=/usr/bin:/bin \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$velt_e2e_dir/no-session-bus" \
        ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@"
}
