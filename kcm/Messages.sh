#!/bin/sh
# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause
# Extracts the translatable strings of this folder into the "velt_autostart_kcm" template; run by
# the translation tooling with EXTRACTRC, XGETTEXT and podir set.
uis=$(find . -name '*.ui' -not -path './autotests/*')
if [ -n "$uis" ]; then
    $EXTRACTRC $uis >> rc.cpp
fi
$XGETTEXT $(find . -name '*.cpp' -not -path './autotests/*') ../core/startdecision.cpp -o "$podir/velt_autostart_kcm.pot"
rm -f rc.cpp
