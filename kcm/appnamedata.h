/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The choices of the "Run application after" combo box.
*/
#ifndef APPNAMEDATA_H
#define APPNAMEDATA_H

#include <QPair>
#include <QString>

/** One choice: the text shown (first) and the application file name stored when it is chosen (second). */
using AppNameData = QPair<QString, QString>;

/**
 * The order of the choices: by shown text, ignoring case; entries whose shown texts are
 * exactly equal by application name, ignoring case. Lower-cased texts are compared by
 * code units, so the order does not depend on the locale.
 */
bool appNameLessThan(const AppNameData &a, const AppNameData &b);

#endif
