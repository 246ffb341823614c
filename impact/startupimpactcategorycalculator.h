/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#ifndef STARTUPIMPACTCATEGORYCALCULATOR_H
#define STARTUPIMPACTCATEGORYCALCULATOR_H

#include "mervish_export.h"
#include "startupimpact.h"
#include "startupimpactcategorycalculatordata.h"

class StartUpImpactProcessData;

/**
 * The rule that turns a measurement into a category. Stateless.
 */
class MERVISH_EXPORT StartUpImpactCategoryCalculator
{
public:
    StartUpImpactCategoryCalculator();
    ~StartUpImpactCategoryCalculator();

    /**
     * @return Unknown when nothing was measured (I/O 0 or less and CPU 0); High when
     *         either value reaches its high threshold; Low when both stay below their
     *         medium thresholds; Medium otherwise. A negative I/O with some CPU time
     *         counts as a small I/O value.
     */
    static StartUpImpact::Category fromValues(long long ioReadWriteBytes, unsigned int cpuTimeMilliseconds, const StartUpImpactCategoryCalculatorData &data);

    /// fromValues() on the measured values; the category stored in @p processData is ignored.
    static StartUpImpact::Category fromData(const StartUpImpactProcessData &processData, const StartUpImpactCategoryCalculatorData &data);

    /// fromData() with the standard thresholds (524288, 250, 5242880, 1500).
    static StartUpImpact::Category standart(const StartUpImpactProcessData &processData);
};

#endif
