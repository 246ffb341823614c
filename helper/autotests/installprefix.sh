#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the whole build into a temporary prefix, with DESTDIR unset, and fails when
# anything lands outside it: in the install manifest, or as a write below /usr, /etc,
# /opt or /var. Those trees are overlaid in a private mount namespace, so a stray write
# is caught there and never reaches the machine.
#
#   installprefix.sh BUILD_DIR
set -eu

if [ -z "${VELT_INSTALL_TEST_SCRATCH:-}" ]; then
    VELT_INSTALL_TEST_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/velt-install-test.XXXXXX")
    export VELT_INSTALL_TEST_SCRATCH
    userns=
    [ "$(id -u)" = 0 ] || userns="--user --map-root-user"
    # shellcheck disable=SC2086
    unshare $userns --mount --propagation private -- /bin/sh "$0" "$@" && status=0 || status=$?
    rmdir "$VELT_INSTALL_TEST_SCRATCH"
    exit $status
fi

build=${1:?usage: installprefix.sh BUILD_DIR}
scratch=$VELT_INSTALL_TEST_SCRATCH
mount -t tmpfs tmpfs "$scratch"
watched=
for tree in /usr /etc /opt /var; do
    [ -d "$tree" ] || continue
    name=$(echo "$tree" | tr / _)
    mkdir -p "$scratch/$name/upper" "$scratch/$name/work"
    mount -t overlay overlay -o "lowerdir=$tree,upperdir=$scratch/$name/upper,workdir=$scratch/$name/work" "$tree"
    watched="$watched $tree:$scratch/$name/upper"
done
prefix="$scratch/prefix"
mkdir "$prefix"

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
}

manifest="$build/install_manifest.txt"
[ -s "$manifest" ] || fail "no install manifest in $build"
outside=$(awk -v prefix="$prefix/" 'index($0, prefix) != 1' "$manifest")
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
for entry in $watched; do
    tree=${entry%%:*}
    upper=${entry#*:}
    written=$(cd "$upper" && find . -mindepth 1 | head -20)
    [ -z "$written" ] || fail "written below $tree: $written"
done

# The helper's files are where the authorization framework looks with the prefix /usr.
for file in \
    lib/kauth/libexec/velt-autostart-helper \
    share/polkit-1/actions/ru.vivoridir.velt.autostart.policy \
    share/dbus-1/system.d/ru.vivoridir.velt.autostart.conf \
    share/dbus-1/system-services/ru.vivoridir.velt.autostart.service; do
    [ -f "$prefix/$file" ] || fail "missing from the prefix: $file"
done

[ $status = 0 ] && echo "installed $(wc -l <"$manifest") files, all below the prefix"
exit $status
