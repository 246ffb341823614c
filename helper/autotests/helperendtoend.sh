#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later
# The helper end to end, through the real stack, in a private mount namespace:
#  - a private system bus: the stock dbus-daemon --system configuration, with scratch
#    file systems over /run/dbus and the system bus's policy and service directories,
#    which hold only the helper's files from the build; the stock setuid launch helper
#    starts the helper by bus activation, from where its service file says it lives;
#  - polkitd from the system, with the helper's actions from the build and a test rule
#    that allows, then refuses, the unprivileged user "nobody";
#  - kauthclient, run as nobody, which executes the actions as the settings page does.
# The real system folders of the deliverables are scratch file systems too. The last case
# starts the bus again with a helper that has no time for its checks. The bus and polkitd
# come from testsupport/velt-system-bus.sh, the rest of the set-up from
# testsupport/velt-e2e.sh, next to the sandbox.
# Fails, never skips, where it cannot run (it needs root, dbus and polkitd).
#
#   helperendtoend.sh SANDBOX HELPER CLIENT HELPER_BUILD_DIR IMPATIENT_HELPER
set -eu
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ "${1:-}" != --inner ]; then
    [ $# = 5 ] || { echo "usage: $0 SANDBOX HELPER CLIENT HELPER_BUILD_DIR IMPATIENT_HELPER" >&2; exit 2; }
    sandbox=$1 helper=$2 client=$3 build=$4 impatient=$5
    . "$(dirname "$sandbox")/velt-system-bus.sh"
    . "$(dirname "$sandbox")/velt-e2e.sh"
    velt_bus_check "$build" "$helper"
    for file in "$client" "$impatient"; do
        [ -f "$file" ] || { echo "FAIL: $file is missing; build everything first" >&2; exit 1; }
    done
    velt_e2e_reexec "$sandbox" "$build" "$0" "$sandbox" "$helper" "$client" "$build" "$impatient"
fi

shift
sandbox=$1 helper=$2 client=$3 build=$4 impatient=$5
. "$(dirname "$sandbox")/velt-system-bus.sh"
. "$(dirname "$sandbox")/velt-e2e.sh"
velt_e2e_scratch velt-helper-e2e

# The system bus and the authorization framework, with nothing of the machine's own
# services but polkit's policy, and the helper's files from the build.
velt_bus_start "$build" "$helper" "$scratch"
# Scratch file systems start out writable by everybody, as no system folder is.
chmod 0755 /etc/xdg/autostart /etc/xdg/plasma-workspace /usr/share/velt
mkdir -m 0755 /etc/xdg/plasma-workspace/env

# The client as nobody, with a home and runtime directory of its own and no session bus.
velt_e2e_user_dir "$scratch/client" "$client"
mkdir "$scratch/client/home"
chown $nobody:$nobody "$scratch/client/home"
client() {
    velt_as_nobody "$scratch/client" HOME="$scratch/client/home" \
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
# Every entry below the system folders with its type, mode, owner and checksum, to see
# that a refused request changed nothing.
system_state() {
    find /etc/xdg/autostart /etc/xdg/plasma-workspace -printf '%p %y %m %U:%G\n' | sort
    find /etc/xdg/autostart /etc/xdg/plasma-workspace -type f -exec cksum {} + | sort
}
# "MODE OWNER:GROUP" of a path.
mode_of() {
    stat -c '%a %u:%g' "$1"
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

echo "== allowed: a file only root may read is not copied"
leaky=$(working_copy leaky)
cp "$scratch/secret" "$leaky/leak.desktop"
chmod 0600 "$leaky/leak.desktop"
if client applychanges "$leaky" /etc/xdg/autostart; then
    fail "a working copy with a root-only file was applied"
fi
# The copier's failures have codes of their own, apart from the framework's, and name the file.
[ "$(output error)" = 1004 ] && [ "$(output text)" = "Error while saving changes! Failed to copy file \"$leaky/leak.desktop\" to \"/etc/xdg/autostart/leak.desktop\"!" ] ||
    fail "unexpected reply to a root-only file: $(output error) $(output text)"
! grep -rq SECRET /etc/xdg/autostart || fail "the root-only file reached /etc/xdg/autostart"
[ "$(ls -A /etc/xdg/autostart)" = first.desktop ] || fail "/etc/xdg/autostart changed: $(ls -A /etc/xdg/autostart)"

echo "== allowed: what nobody cannot read survives an Apply of an unrelated change"
printf 'SECRET\n' >/etc/xdg/autostart/m-secret.desktop
printf 'SECRET\n' >/etc/xdg/plasma-workspace/env/m-secret.sh
printf 'keep\n' >/etc/xdg/plasma-workspace/env/z-keep.sh
chmod 0600 /etc/xdg/autostart/m-secret.desktop /etc/xdg/plasma-workspace/env/m-secret.sh
# The working copies as nobody could make them: without what nobody cannot read.
third=$(working_copy third)
cp /etc/xdg/autostart/first.desktop "$third/"
scripts=$(working_copy scripts)
rm "$scripts/scripts.desktop"
printf 'keep\n' >"$scripts/z-keep.sh"
printf '#!/bin/sh\n' >"$scripts/a-new.sh"
chown -R $nobody:$nobody "$third" "$scripts"
if client applychanges "$third" /etc/xdg/autostart "$third/third.desktop" &&
    client applychanges "$scripts" /etc/xdg/plasma-workspace/env "$scripts/a-new.sh"; then
    [ "$(ls /etc/xdg/autostart | tr '\n' ' ')" = "first.desktop m-secret.desktop third.desktop " ] ||
        fail "/etc/xdg/autostart holds $(ls /etc/xdg/autostart | tr '\n' ' ')"
    [ "$(ls /etc/xdg/plasma-workspace/env | tr '\n' ' ')" = "a-new.sh m-secret.sh z-keep.sh " ] ||
        fail "/etc/xdg/plasma-workspace/env holds $(ls /etc/xdg/plasma-workspace/env | tr '\n' ' ')"
    for secret in /etc/xdg/autostart/m-secret.desktop /etc/xdg/plasma-workspace/env/m-secret.sh; do
        [ "$(cat "$secret" 2>/dev/null)" = SECRET ] && [ "$(mode_of "$secret")" = "600 0:0" ] || fail "$secret changed"
    done
    cmp -s "$third/third.desktop" /etc/xdg/autostart/third.desktop || fail "third.desktop was not copied"
else
    fail "applychanges was refused: $(output text)"
fi

echo "== allowed: what lands in a system folder is root's, and nobody else may write it"
modes=$(working_copy modes)
printf '#!/bin/sh\n' >"$modes/script.sh"
cp /etc/xdg/plasma-workspace/env/a-new.sh /etc/xdg/plasma-workspace/env/z-keep.sh "$modes/"
chown -R $nobody:$nobody "$modes"
chmod 0666 "$modes/modes.desktop"
chmod 4777 "$modes/script.sh"
if client applychanges "$modes" /etc/xdg/plasma-workspace/env "$modes/modes.desktop" "$modes/script.sh"; then
    [ "$(mode_of /etc/xdg/plasma-workspace/env/modes.desktop)" = "644 0:0" ] ||
        fail "modes.desktop landed as $(mode_of /etc/xdg/plasma-workspace/env/modes.desktop)"
    [ "$(mode_of /etc/xdg/plasma-workspace/env/script.sh)" = "755 0:0" ] ||
        fail "script.sh landed as $(mode_of /etc/xdg/plasma-workspace/env/script.sh)"
else
    fail "applychanges was refused: $(output text)"
fi

echo "== allowed: a working copy past the limits is refused, and nothing changes"
huge=$(working_copy huge)
i=0
while [ $i -le 10000 ]; do
    : >"$huge/$i.sh"
    i=$((i + 1))
done
chown -R $nobody:$nobody "$huge"
before=$(system_state)
if client applychanges "$huge" /etc/xdg/plasma-workspace/env; then
    fail "a working copy past the limits was applied"
fi
[ "$(output text)" = "Refused: \"$huge\" holds more than 10000 entries, 64 MiB or 16 levels of folders!" ] ||
    fail "unexpected reply to a working copy past the limits"
[ "$(system_state)" = "$before" ] || fail "the system folders changed"

echo "== allowed: a link to a file of nobody's is refused, and nothing changes"
linked=$(working_copy linked)
ln -s "$scratch/client/kauthclient" "$linked/linked.sh"
chown -h $nobody:$nobody "$linked/linked.sh"
before=$(system_state)
if client applychanges "$linked" /etc/xdg/plasma-workspace/env "$linked/linked.sh"; then
    fail "a link to a file of nobody's was applied"
fi
[ "$(output text)" = "Refused: the link \"/etc/xdg/plasma-workspace/env/linked.sh\" points to \"$scratch/client/kauthclient\", which a user other than root can change!" ] ||
    fail "unexpected reply to a link to a file of nobody's"
[ "$(system_state)" = "$before" ] || fail "the system folders changed"

velt_polkit_stop
velt_polkit_start NO nobody

echo "== refused by polkit: nothing changes"
second=$(working_copy second)
before=$(system_state)
if client applychanges "$second" /etc/xdg/autostart; then
    fail "applychanges ran although polkit refuses"
fi
# The framework's own refusal: the authorization error, and no description of the helper's.
[ "$(output error)" = 4 ] && [ -z "$(output text)" ] || fail "applychanges did not fail with an authorization error"
[ "$(system_state)" = "$before" ] || fail "the system folders changed"
if client analyzingdisable; then
    fail "analyzingdisable ran although polkit refuses"
fi
[ "$(output error)" = 4 ] && [ -z "$(output text)" ] || fail "analyzingdisable did not fail with an authorization error"
grep -q '^AutostartMonitor=true$' /usr/share/velt/theme/default.themerc || fail "the theme file changed although polkit refuses"

echo "== allowed, by a helper with no time for its checks: nothing changes"
velt_bus_stop
velt_bus_start "$build" "$impatient" "$scratch"
velt_polkit_start YES nobody
late=$(working_copy late)
before=$(system_state)
if client applychanges "$late" /etc/xdg/autostart; then
    fail "applychanges went on past the time for its checks"
fi
[ "$(output text)" = "Refused: the changes could not be checked within 0 ms; nothing was changed!" ] ||
    fail "unexpected reply past the time for the checks"
[ "$(system_state)" = "$before" ] || fail "the system folders changed"

# No case wrote outside the system folders.
[ "$(cat "$scratch/secret")" = SECRET ] && [ "$(mode_of "$scratch/secret")" = "600 0:0" ] || fail "$scratch/secret changed"
[ "$(ls -A "$scratch/foreign")" = keep ] && [ "$(cat "$scratch/foreign/keep")" = keep ] || fail "$scratch/foreign changed"

if [ $failures != 0 ]; then
    velt_bus_logs
    echo "helper end to end: $failures failed" >&2
    exit 1
fi
echo "helper end to end: all passed"
