#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs this build into a private prefix and builds a small program of another project
# against libmervish there, through find_package(Mervish) alone, then runs it. Fails when
# the package, its target, its headers or its version cannot be used from the prefix.
#
#   mervishpackagetest.sh BUILD_DIR CONSUMER_SOURCE_DIR [EXTRA_CXX_FLAGS]
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR CONSUMER_SOURCE_DIR [EXTRA_CXX_FLAGS]" >&2; exit 2; }
build=$1 consumer=$2 flags=${3:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mervish-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; echo "FAIL: installing the build into a private prefix" >&2; exit 1; }

# Only the prefix: nothing of the build tree may be needed.
if ! cmake -S "$consumer" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
    -DCMAKE_CXX_FLAGS="$flags" >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "FAIL: find_package(Mervish) from the prefix" >&2
    exit 1
fi
grep -q "^-- Mervish 1\.0\.0 from $scratch/prefix/" "$scratch/configure.log" ||
    { cat "$scratch/configure.log" >&2; echo "FAIL: the package was not found in the prefix" >&2; exit 1; }
cmake --build "$scratch/build" >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log" >&2; echo "FAIL: building against Mervish::Mervish" >&2; exit 1; }

libdirs=$(find "$scratch/prefix" -name 'libmervish.so*' -exec dirname {} \; | sort -u | tr '\n' ':')
output=$(LD_LIBRARY_PATH="$libdirs" "$scratch/build/mervish-consumer")
expected=$(printf '1\n2\n3\n1.0.0')
if [ "$output" != "$expected" ]; then
    printf 'FAIL: the program printed\n%s\ninstead of\n%s\n' "$output" "$expected" >&2
    exit 1
fi
echo "PASS"
