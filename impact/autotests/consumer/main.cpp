/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

// Prints the category of a few measurements under the standard thresholds, and the
// library's version, so that the package test can compare them with what it expects.
#include <mervish_version.h>
#include <startupimpactcategorycalculator.h>
#include <startupimpactcategorycalculatordata.h>

#include <cstdio>

int main()
{
    const StartUpImpactCategoryCalculatorData data(524288, 250, 5242880, 1500);
    const long long ioBytes[] = {0, 600000, 6000000};
    const unsigned int cpuMs[] = {10, 300, 2000};
    for (int i = 0; i < 3; ++i) {
        std::printf("%d\n", static_cast<int>(StartUpImpactCategoryCalculator::fromValues(ioBytes[i], cpuMs[i], data)));
    }
    std::printf("%s\n", MERVISH_VERSION_STRING);
    return 0;
}
