/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactapplicationproperties.h"
#include "startupimpactcategorycalculator.h"
#include "startupimpactcategorycalculatordata.h"
#include "startupimpactprocessdata.h"
#include "startupimpactprocessmeanmetrics.h"

#include <QTest>
#include <QVariant>

#include <limits>

// Registration lets QFETCH carry the enum and the threshold data class.
Q_DECLARE_METATYPE(StartUpImpact::Category)
Q_DECLARE_METATYPE(StartUpImpactCategoryCalculatorData)

class StartUpImpactRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoryRule_data();
    void categoryRule();
    void fromDataIgnoresStoredCategory();
    void isNull_data();
    void isNull();
    void means_data();
    void means();
    void addProcessData();
    void valuesSurviveCopyMoveAndVariant();
};

void StartUpImpactRecordsTest::categoryRule_data()
{
    QTest::addColumn<qlonglong>("io");
    QTest::addColumn<uint>("cpu");
    QTest::addColumn<StartUpImpactCategoryCalculatorData>("thresholds");
    QTest::addColumn<StartUpImpact::Category>("expected");

    // The default thresholds, as the rows show, are medium at 524288 bytes or 250 ms and high at
    // 5242880 bytes or 1500 ms; reaching a threshold counts, so 524288 is Medium.
    const StartUpImpactCategoryCalculatorData standard;
    // Unknown only when nothing was measured: I/O of zero or below together with zero CPU. Either
    // value alone at 1 is Low.
    QTest::newRow("nothing measured") << 0LL << 0U << standard << StartUpImpact::Unknown;
    QTest::newRow("one byte") << 1LL << 0U << standard << StartUpImpact::Low;
    QTest::newRow("one millisecond") << 0LL << 1U << standard << StartUpImpact::Low;
    QTest::newRow("just below medium") << 524287LL << 249U << standard << StartUpImpact::Low;
    QTest::newRow("medium io threshold") << 524288LL << 0U << standard << StartUpImpact::Medium;
    QTest::newRow("medium cpu threshold") << 0LL << 250U << standard << StartUpImpact::Medium;
    QTest::newRow("just below high") << 5242879LL << 1499U << standard << StartUpImpact::Medium;
    QTest::newRow("high io threshold") << 5242880LL << 0U << standard << StartUpImpact::High;
    QTest::newRow("high cpu threshold") << 0LL << 1500U << standard << StartUpImpact::High;
    // The higher of the two categories wins: high I/O with 1 ms CPU is High.
    QTest::newRow("high io, low cpu") << 5242880LL << 1U << standard << StartUpImpact::High;
    QTest::newRow("largest values") << std::numeric_limits<qlonglong>::max() << std::numeric_limits<uint>::max() << standard << StartUpImpact::High;
    QTest::newRow("negative io alone") << -1LL << 0U << standard << StartUpImpact::Unknown;
    QTest::newRow("most negative io alone") << std::numeric_limits<qlonglong>::min() << 0U << standard << StartUpImpact::Unknown;
    // Negative I/O counts as nothing measured, so the CPU alone decides: 10 ms gives Low.
    QTest::newRow("negative io with cpu") << -1LL << 10U << standard << StartUpImpact::Low;
    QTest::newRow("negative io with medium cpu") << -1LL << 250U << standard << StartUpImpact::Medium;

    const StartUpImpactCategoryCalculatorData custom(1000, 10, 2000, 20);
    QTest::newRow("custom low") << 999LL << 9U << custom << StartUpImpact::Low;
    QTest::newRow("custom medium io") << 1000LL << 9U << custom << StartUpImpact::Medium;
    QTest::newRow("custom medium cpu") << 999LL << 10U << custom << StartUpImpact::Medium;
    QTest::newRow("custom high io") << 2000LL << 0U << custom << StartUpImpact::High;
    QTest::newRow("custom high cpu") << 0LL << 20U << custom << StartUpImpact::High;
    // Nothing enforces medium < high; high wins because it is checked first.
    const StartUpImpactCategoryCalculatorData inverted(2000, 20, 1000, 10);
    QTest::newRow("inverted thresholds") << 1500LL << 0U << inverted << StartUpImpact::High;
    // Trace: -50 is below high -10 and CPU 1 is below 20, so not High; -50 reaches medium -100, so
    // Medium.
    const StartUpImpactCategoryCalculatorData negativeThresholds(-100, 10, -10, 20);
    QTest::newRow("negative thresholds") << -50LL << 1U << negativeThresholds << StartUpImpact::Medium;
}

void StartUpImpactRecordsTest::categoryRule()
{
    QFETCH(qlonglong, io);
    QFETCH(uint, cpu);
    QFETCH(StartUpImpactCategoryCalculatorData, thresholds);
    QFETCH(StartUpImpact::Category, expected);

    // Both entry points must agree for every row.
    QCOMPARE(StartUpImpactCategoryCalculator::fromValues(io, cpu, thresholds), expected);
    QCOMPARE(StartUpImpactCategoryCalculator::fromData(StartUpImpactProcessData(io, cpu), thresholds), expected);
}

void StartUpImpactRecordsTest::fromDataIgnoresStoredCategory()
{
    // standart() applies the default thresholds and discards the stored category: (0, 0, High)
    // yields Unknown.
    QCOMPARE(StartUpImpactCategoryCalculator::standart(StartUpImpactProcessData(0, 0, StartUpImpact::High)), StartUpImpact::Unknown);
    // 600000 bytes reaches the 524288 medium threshold, so the stored Low is replaced by Medium.
    QCOMPARE(StartUpImpactCategoryCalculator::standart(StartUpImpactProcessData(600000, 0, StartUpImpact::Low)), StartUpImpact::Medium);
    const StartUpImpactCategoryCalculatorData custom(1000, 10, 2000, 20);
    // Five bytes and 5 ms are below the custom medium thresholds 1000 and 10, so the result is Low
    // despite the stored High.
    QCOMPARE(StartUpImpactCategoryCalculator::fromData(StartUpImpactProcessData(5, 5, StartUpImpact::High), custom), StartUpImpact::Low);
}

void StartUpImpactRecordsTest::isNull_data()
{
    QTest::addColumn<StartUpImpactProcessData>("data");
    QTest::addColumn<bool>("expected");

    // Null means zero I/O, zero CPU and Unknown category; any one of them set, even negative I/O
    // or a category alone, makes it non-null.
    QTest::newRow("default") << StartUpImpactProcessData() << true;
    QTest::newRow("explicit zeros") << StartUpImpactProcessData(0, 0, StartUpImpact::Unknown) << true;
    QTest::newRow("io") << StartUpImpactProcessData(1, 0) << false;
    QTest::newRow("negative io") << StartUpImpactProcessData(-1, 0) << false;
    QTest::newRow("cpu") << StartUpImpactProcessData(0, 1) << false;
    QTest::newRow("category alone") << StartUpImpactProcessData(0, 0, StartUpImpact::High) << false;
}

void StartUpImpactRecordsTest::isNull()
{
    QFETCH(StartUpImpactProcessData, data);
    QFETCH(bool, expected);
    QCOMPARE(data.isNull(), expected);
}

void StartUpImpactRecordsTest::means_data()
{
    QTest::addColumn<qlonglong>("sumIO");
    QTest::addColumn<uint>("countIO");
    QTest::addColumn<uint>("sumCpu");
    QTest::addColumn<uint>("countCpu");
    QTest::addColumn<qlonglong>("meanIO");
    QTest::addColumn<uint>("meanCpu");

    // A count of zero gives a mean of 0 rather than dividing by zero.
    QTest::newRow("empty") << 0LL << 0U << 0U << 0U << 0LL << 0U;
    QTest::newRow("sums without counts") << 100LL << 0U << 100U << 0U << 0LL << 0U;
    // Means round half up: 5/2 = 2.5 gives 3, 7/3 = 2.33 gives 2, and 8/3 = 2.67 gives 3.
    QTest::newRow("5/2 rounds up") << 5LL << 2U << 5U << 2U << 3LL << 3U;
    QTest::newRow("7/3 rounds down") << 7LL << 3U << 7U << 3U << 2LL << 2U;
    QTest::newRow("8/3 rounds up") << 8LL << 3U << 8U << 3U << 3LL << 3U;
    // Half goes toward positive infinity for negatives too: -2.5 gives -2 and -3.5 gives -3, while
    // -8/3 = -2.67 gives -3.
    QTest::newRow("-5/2 half goes up") << -5LL << 2U << 0U << 1U << -2LL << 0U;
    QTest::newRow("-7/2 half goes up") << -7LL << 2U << 0U << 1U << -3LL << 0U;
    QTest::newRow("-8/3") << -8LL << 3U << 0U << 1U << -3LL << 0U;
    // Each mean uses its own count: 10/4 = 2.5 gives 3 and 10/3 = 3.33 gives 3.
    QTest::newRow("counts differ") << 10LL << 4U << 10U << 3U << 3LL << 3U;
    // Beyond 32 bits the means stay exact instead of wrapping.
    QTest::newRow("io mean above 4 GiB") << 3LL * 4294967296LL << 2U << 0U << 1U << 6442450944LL << 0U;
    QTest::newRow("cpu mean above 2^31") << 0LL << 1U << 4294967295U << 1U << 0LL << 4294967295U;
    // 4294967295/2 = 2147483647.5 rounds up to 2147483648, which still fits in uint.
    QTest::newRow("cpu half at the top") << 0LL << 1U << 4294967295U << 2U << 0LL << 2147483648U;
    // With qlonglong max and a count of 1 the mean must equal the sum exactly, which a round trip
    // through double would not give.
    QTest::newRow("io beyond double precision") << std::numeric_limits<qlonglong>::max() << 1U << 0U << 1U << std::numeric_limits<qlonglong>::max() << 0U;
    QTest::newRow("io most negative") << std::numeric_limits<qlonglong>::min() << 2U << 0U << 1U << std::numeric_limits<qlonglong>::min() / 2 << 0U;
}

void StartUpImpactRecordsTest::means()
{
    QFETCH(qlonglong, sumIO);
    QFETCH(uint, countIO);
    QFETCH(uint, sumCpu);
    QFETCH(uint, countCpu);

    const StartUpImpactProcessMeanMetrics metrics(sumIO, countIO, sumCpu, countCpu);
    QTEST(metrics.ioReadWriteBytes(), "meanIO");
    QTEST(metrics.cpuTimeMilliseconds(), "meanCpu");
}

void StartUpImpactRecordsTest::addProcessData()
{
    StartUpImpactProcessMeanMetrics metrics;
    QVERIFY(metrics.isNull());

    // A null record is not counted, so the metrics stay null.
    metrics.addProcessData(StartUpImpactProcessData());
    QVERIFY(metrics.isNull());

    metrics.addProcessData(StartUpImpactProcessData(1000, 100, StartUpImpact::Low));
    metrics.addProcessData(StartUpImpactProcessData(2001, 201, StartUpImpact::High));
    QCOMPARE(metrics.sumIOReadWriteBytes(), 3001LL);
    QCOMPARE(metrics.countIOReadWriteBytes(), 2U);
    QCOMPARE(metrics.sumCpuTimeMilliseconds(), 301U);
    QCOMPARE(metrics.countCpuTimeMilliseconds(), 2U);
    // Means of the two records: 3001/2 = 1500.5 gives 1501 and 301/2 = 150.5 gives 151.
    QCOMPARE(metrics.ioReadWriteBytes(), 1501LL);
    QCOMPARE(metrics.cpuTimeMilliseconds(), 151U);

    // Zeros with a category are a measurement: the category makes it non-null.
    metrics.addProcessData(StartUpImpactProcessData(0, 0, StartUpImpact::High));
    QCOMPARE(metrics.countIOReadWriteBytes(), 3U);
    QCOMPARE(metrics.countCpuTimeMilliseconds(), 3U);
    // After the zero record the counts are 3: 3001/3 = 1000.33 gives 1000 and 301/3 = 100.33 gives
    // 100.
    QCOMPARE(metrics.ioReadWriteBytes(), 1000LL);
    QCOMPARE(metrics.cpuTimeMilliseconds(), 100U);

    // The 32-bit CPU sum wraps as stored; the 64-bit I/O sum saturates instead of overflowing.
    StartUpImpactProcessMeanMetrics large(std::numeric_limits<qlonglong>::max() - 1, 1, std::numeric_limits<uint>::max(), 1);
    large.addProcessData(StartUpImpactProcessData(10, 2));
    // max-1 plus 10 is clamped to max.
    QCOMPARE(large.sumIOReadWriteBytes(), std::numeric_limits<qlonglong>::max());
    // uint max plus 2 wraps around to 1.
    QCOMPARE(large.sumCpuTimeMilliseconds(), 1U);
    QCOMPARE(large.countIOReadWriteBytes(), 2U);

    StartUpImpactProcessMeanMetrics negative(std::numeric_limits<qlonglong>::min() + 1, 1, 0, 1);
    negative.addProcessData(StartUpImpactProcessData(-10, 0));
    // min+1 plus -10 is clamped to min.
    QCOMPARE(negative.sumIOReadWriteBytes(), std::numeric_limits<qlonglong>::min());
}

void StartUpImpactRecordsTest::valuesSurviveCopyMoveAndVariant()
{
    const StartUpImpactProcessData data(6442450944LL, 4000000000U, StartUpImpact::Medium);

    // Values beyond 32 bits must pass through QVariant unchanged.
    const QVariant variant = QVariant::fromValue(data);
    QVERIFY(variant.canConvert<StartUpImpactProcessData>());
    const StartUpImpactProcessData fromVariant = variant.value<StartUpImpactProcessData>();
    QCOMPARE(fromVariant.ioReadWriteBytes(), 6442450944LL);
    QCOMPARE(fromVariant.cpuTimeMilliseconds(), 4000000000U);
    QCOMPARE(fromVariant.category(), StartUpImpact::Medium);

    StartUpImpactApplicationProperties source(QStringLiteral("viewer"), data);
    StartUpImpactApplicationProperties target(QStringLiteral("editor"), StartUpImpactProcessData(1, 2, StartUpImpact::Low));
    // Move assignment must replace both the name and the data of the target.
    target = std::move(source);
    QCOMPARE(target.appName(), QStringLiteral("viewer"));
    QCOMPARE(target.data().ioReadWriteBytes(), 6442450944LL);
    QCOMPARE(target.data().category(), StartUpImpact::Medium);

    const StartUpImpactApplicationProperties moved(std::move(target));
    QCOMPARE(moved.appName(), QStringLiteral("viewer"));
    QCOMPARE(moved.data().cpuTimeMilliseconds(), 4000000000U);

    const StartUpImpactApplicationProperties empty;
    // A default-constructed record has a null name, not merely an empty one, and null data.
    QVERIFY(empty.appName().isNull());
    QVERIFY(empty.data().isNull());
}

QTEST_GUILESS_MAIN(StartUpImpactRecordsTest)

#include "startupimpactrecordstest.moc"
