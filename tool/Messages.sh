#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# Extracts the translatable strings of this folder into the "velt_autostart_bin" template; run by
# the translation tooling with XGETTEXT and podir set.
$XGETTEXT $(find . -name '*.cpp' -not -path './autotests/*') -o "$podir/velt_autostart_bin.pot"
