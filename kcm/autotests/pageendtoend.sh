#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later
# The settings page applies the system-wide tab through the real stack, in a private
# mount namespace: a private system bus that starts the helper by bus activation,
# polkitd with a rule that allows, then refuses, the unprivileged user "nobody", and the
# page itself (pageendtoendtest, offscreen) run as nobody, with its message boxes
# answered through its dialog presenter. The system folders of the deliverables are
# scratch file systems (testsupport/velt-e2e.sh). Fails, never skips, where it cannot run
# (it needs root, dbus and polkitd).
#
#   pageendtoend.sh SANDBOX HELPER PAGE_TEST HELPER_BUILD_DIR
set -eu
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ "${1:-}" != --inner ]; then
    [ $# = 4 ] || { echo "usage: $0 SANDBOX HELPER PAGE_TEST HELPER_BUILD_DIR" >&2; exit 2; }
    sandbox=$1 helper=$2 page=$3 build=$4
    . "$(dirname "$sandbox")/velt-system-bus.sh"
    . "$(dirname "$sandbox")/velt-e2e.sh"
    velt_bus_check "$build" "$helper"
    [ -f "$page" ] || { echo "FAIL: $page is missing; build everything first" >&2; exit 1; }
    velt_e2e_reexec "$sandbox" "$build" "$0" "$sandbox" "$helper" "$page" "$build"
fi

shift
sandbox=$1 helper=$2 page=$3 build=$4
. "$(dirname "$sandbox")/velt-system-bus.sh"
. "$(dirname "$sandbox")/velt-e2e.sh"
velt_e2e_scratch velt-page-e2e

velt_bus_start "$build" "$helper" "$scratch"

# The page as nobody, with a temporary directory of its own (its working copies and its
# home go there) and no session bus.
velt_e2e_user_dir "$scratch/page" "$page"
# PAGE_HOME, when set, is a home the script filled; otherwise the page makes its own.
page() {
    echo "== page as nobody: $*"
    velt_as_nobody "$scratch/page" ${PAGE_HOME:+VELT_TEST_HOME="$PAGE_HOME"} TMPDIR="$scratch/page/tmp" \
        QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 VELT_SANDBOX=1 \
        "$scratch/page/pageendtoendtest" "$@" >"$scratch/page.out" 2>&1 && status=0 || status=$?
    grep -E '^(PASS|FAIL|XFAIL|QFATAL|   )' "$scratch/page.out" | grep -v 'initTestCase\|cleanupTestCase' || true
    if [ $status != 0 ]; then
        cat "$scratch/page.out" >&2
    fi
    return $status
}

# What the page finds: two system-wide entries after one only root may read, and the
# desktop's default theme file, with startup analysis off.
entry() {
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$1"
}
entry Private >/etc/xdg/autostart/0-private.desktop
chmod 0600 /etc/xdg/autostart/0-private.desktop
cp /etc/xdg/autostart/0-private.desktop "$scratch/private.before"
entry Backup >/etc/xdg/autostart/backup.desktop
entry Clipboard >/etc/xdg/autostart/clipboard.desktop
mkdir -p /usr/share/velt/theme
printf '[Variables]\nAutostartMonitor=false\n' >/usr/share/velt/theme/default.themerc
cp /etc/xdg/autostart/clipboard.desktop "$scratch/clipboard.before"

# Every byte, the names, modes and owners of a directory.
snapshot() {
    (cd "$1" && find . -printf '%p %y %m %u:%g %s\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

velt_polkit_start YES nobody

page applyAllowed || fail "the page did not apply the system-wide tab"
grep -q '^Hidden=true$' /etc/xdg/autostart/backup.desktop || fail "backup.desktop was not switched off in /etc/xdg/autostart"
[ "$(stat -c '%U %a' /etc/xdg/autostart/backup.desktop)" = "root 644" ] || fail "backup.desktop: $(stat -c '%U %a' /etc/xdg/autostart/backup.desktop)"
cmp -s "$scratch/clipboard.before" /etc/xdg/autostart/clipboard.desktop || fail "clipboard.desktop changed"
cmp -s "$scratch/private.before" /etc/xdg/autostart/0-private.desktop || fail "0-private.desktop, which the page could not read, changed or went"
[ "$(stat -c '%U %a' /etc/xdg/autostart/0-private.desktop 2>&1)" = "root 600" ] || fail "0-private.desktop: $(stat -c '%U %a' /etc/xdg/autostart/0-private.desktop 2>&1)"
[ "$(ls -A /etc/xdg/autostart | tr '\n' ' ')" = "0-private.desktop backup.desktop clipboard.desktop " ] || fail "/etc/xdg/autostart: $(ls -A /etc/xdg/autostart)"
# The later steps start from the same folder, whatever became of it.
cp "$scratch/private.before" /etc/xdg/autostart/0-private.desktop
chmod 0600 /etc/xdg/autostart/0-private.desktop

# The personal tab, in a home of nobody's own with one entry nobody may not read: the
# user switches another entry off and applies; the unreadable entry and the rest stay
# byte for byte.
autostart="$scratch/page/home/.config/autostart"
mkdir -p "$autostart"
for name in Alpha Beta Gamma Delta; do
    entry $name >"$autostart/$(echo $name | tr 'A-Z' 'a-z').desktop"
done
chown -R $nobody:$nobody "$scratch/page/home"
chmod 0000 "$autostart/beta.desktop"
mkdir -p "$scratch/personal.before"
cp -p "$autostart/beta.desktop" "$autostart/gamma.desktop" "$autostart/delta.desktop" "$scratch/personal.before/"
PAGE_HOME="$scratch/page/home" page personalApplyKeepsUnreadable || fail "the page did not apply the personal tab"
grep -q '^Hidden=true$' "$autostart/alpha.desktop" || fail "alpha.desktop was not switched off"
for name in beta gamma delta; do
    cmp -s "$scratch/personal.before/$name.desktop" "$autostart/$name.desktop" || fail "$name.desktop changed or went"
done
[ "$(stat -c '%U %a' "$autostart/beta.desktop" 2>&1)" = "nobody 0" ] || fail "beta.desktop: $(stat -c '%U %a' "$autostart/beta.desktop" 2>&1)"
[ "$(ls -A "$autostart" | tr '\n' ' ')" = "alpha.desktop beta.desktop delta.desktop gamma.desktop " ] || fail "$autostart: $(ls -A "$autostart")"

page analysisForNewUsers || fail "the page did not switch analysis on for new users"
grep -q '^AutostartMonitor=true$' /usr/share/velt/theme/default.themerc || fail "the default theme file was not switched on"

velt_polkit_stop
velt_polkit_start NO nobody
printf '[Variables]\nAutostartMonitor=false\n' >/usr/share/velt/theme/default.themerc
before=$(snapshot /etc/xdg/autostart)
theme_before=$(snapshot /usr/share/velt)

page applyRefused analysisRefused || fail "the page did not keep its changes when refused"
[ "$(snapshot /etc/xdg/autostart)" = "$before" ] || fail "/etc/xdg/autostart changed although polkit refuses"
[ "$(snapshot /usr/share/velt)" = "$theme_before" ] || fail "the default theme file changed although polkit refuses"

if [ $failures != 0 ]; then
    velt_bus_logs
    echo "page end to end: $failures failed" >&2
    exit 1
fi
echo "page end to end: all passed"
