#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# A build on a machine that has the Velt desktop's own libraries and programs: installs the
# stand-ins of a finished build into a private prefix, as the desktop's packages would be,
# then configures and builds the deliverables with the stand-ins switched off and the
# prefix as the platform. Fails when the build does not find them there, makes a stand-in
# anyway, or would install anything of the platform over it.
#
#   .ci/check-without-standins.sh BUILD_DIR_WITH_STANDINS [SCRATCH_BUILD_DIR]
set -eu

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR_WITH_STANDINS [SCRATCH_BUILD_DIR]" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
standins_build=$(cd "$1" && pwd)
build=${2:-$source_dir/build-platform}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
platform=$scratch/platform
install=$scratch/install

fail() {
    echo "check-without-standins: $*" >&2
    exit 1
}

cmake --install "$standins_build" --prefix "$platform" >/dev/null
[ -x "$platform/bin/velt-open" ] && [ -x "$platform/bin/quen-kcm-open" ] ||
    fail "$standins_build did not build the stand-ins"

rm -rf "$build"
PATH="$platform/bin:$PATH" cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=OFF -DVELT_PLATFORM_STANDINS=OFF \
    -DCMAKE_PREFIX_PATH="$platform" -DCMAKE_INSTALL_PREFIX="$install" >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log" >&2; fail "configuring without stand-ins failed"; }
grep '^-- Velt platform' "$scratch/configure.log"
PATH="$platform/bin:$PATH" cmake --build "$build"

for deliverable in bin/velt-admin-autostart bin/velt-admin-startup-impact lib/libmervish.so \
    lib/plasma/kcms/systemsettings_qwidgets/velt_kcm_autostart.so; do
    [ -e "$build/$deliverable" ] || fail "$deliverable was not built"
done
helper=$(find "$build" -name velt-autostart-helper -type f | head -n 1)
[ -n "$helper" ] || fail "velt-autostart-helper was not built"

made=$(find "$build" \( -name 'libveltcore.so*' -o -name 'libveltuiaux.so*' -o -name 'libveltuiextra.so*' \
    -o -name velt-open -o -name quen-kcm-open \) \( -type f -o -type l \) -print)
[ -z "$made" ] || fail "stand-ins were built although the platform was found: $made"

# The deliverables use the platform's libraries from the prefix.
for binary in "$build/bin/velt-admin-autostart" "$build/lib/libmervish.so"; do
    ldd "$binary" | grep -q "=> $platform/.*libveltcore.so" || { ldd "$binary" >&2; fail "$binary does not use $platform's libveltcore"; }
done

cmake --install "$build" >/dev/null
overwritten=$(find "$install" \( -name 'libvelt*' -o -name 'velt*.pc' -o -name 'veltcore.h' -o -name 'veltuidesktopentry.h' \
    -o -name 'veltdesktopentryeditdialog.h' -o -name velt-open -o -name quen-kcm-open -o -name 'VeltCore*' -o -name 'VeltUi*' \) -print)
[ -z "$overwritten" ] || fail "installing would put platform files in place: $overwritten"
echo "check-without-standins: the deliverables build against the platform in $platform and install none of it"
