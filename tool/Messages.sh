#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# Extracts the translatable strings of this folder into the "velt_autostart_bin" template; run by
# the translation tooling with XGETTEXT and podir set. The reasons why an entry does not start
# are written in core and shown by the tool, so they are extracted here too.
$XGETTEXT $(find . -name '*.cpp' -not -path './autotests/*') ../core/startdecision.cpp -o "$podir/velt_autostart_bin.pot"
