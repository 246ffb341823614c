#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# Installs what the project needs from Debian's packages, builds it, and then:
#   ./build.sh run [ARGS...]   runs velt-admin-autostart from the build tree
#   ./build.sh test            runs every test
#   ./build.sh                 only builds
# Environment: BUILD_DIR (default: build), CMAKE_ARGS (extra configure options),
# SKIP_DEPS=1 to skip the package installation.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    cmake extra-cmake-modules g++ ninja-build pkg-config
    qtbase5-dev
    libkf5config-dev libkf5coreaddons-dev libkf5service-dev libkf5kio-dev libkf5jobwidgets-dev
    libkf5widgetsaddons-dev libkf5configwidgets-dev libkf5kcmutils-dev libkf5auth-dev libkf5i18n-dev
    libsimpleini-dev desktop-file-utils
    dbus-daemon dbus-bin dbus-session-bus-common
    dbus dbus-system-bus-common polkitd
    util-linux mount python3
    xvfb
)

if [ "${SKIP_DEPS:-0}" != 1 ]; then
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
fi

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug ${CMAKE_ARGS:-}
cmake --build "$build_dir"

case "${1:-}" in
run)
    shift
    export PATH="$PWD/$build_dir/bin:$PATH"
    # The settings page is a plug-in; uninstalled, it lies below the build's lib/.
    export QT_PLUGIN_PATH="$PWD/$build_dir/lib${QT_PLUGIN_PATH:+:$QT_PLUGIN_PATH}"
    exec "$build_dir/bin/velt-admin-autostart" "$@"
    ;;
test)
    cd "$build_dir"
    exec ctest --output-on-failure --timeout 600 -j "$(nproc)"
    ;;
"") ;;
*)
    echo "usage: $0 [run [ARGS...] | test]" >&2
    exit 2
    ;;
esac
