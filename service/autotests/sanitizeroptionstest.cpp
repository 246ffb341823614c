/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    CI exports the sanitizers' options (halt_on_error=1, suppressions, ...) for every
    test. A test's ENVIRONMENT property sets a variable outright, so a test that names
    one of them there runs without CI's options; appending or prepending to them keeps
    them. Checked for every test that CTest knows in this build tree.
*/
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {
const QStringList s_sanitizerVariables {
    QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")};

// "<test>: <item>" for each item of a test's environment that would drop what the
// caller exported for a sanitizer, in the order of @p tests (CTest's json-v1 "tests").
QStringList optionDroppers(const QJsonArray &tests)
{
    QStringList result;
    for (const QJsonValue &test : tests) {
        const QString name = test.toObject().value(QStringLiteral("name")).toString();
        for (const QJsonValue &property : test.toObject().value(QStringLiteral("properties")).toArray()) {
            const QString kind = property.toObject().value(QStringLiteral("name")).toString();
            if (kind != QLatin1String("ENVIRONMENT") && kind != QLatin1String("ENVIRONMENT_MODIFICATION")) {
                continue;
            }
            for (const QJsonValue &item : property.toObject().value(QStringLiteral("value")).toArray()) {
                const QString text = item.toString();
                const QString variable = text.section(QLatin1Char('='), 0, 0);
                if (!s_sanitizerVariables.contains(variable)) {
                    continue;
                }
                const QString operation = text.section(QLatin1Char('='), 1).section(QLatin1Char(':'), 0, 0);
                const bool keeps = kind == QLatin1String("ENVIRONMENT_MODIFICATION") &&
                    (operation == QLatin1String("string_append") || operation == QLatin1String("string_prepend"));
                if (!keeps) {
                    result.append(name + QStringLiteral(": ") + text);
                }
            }
        }
    }
    return result;
}

QJsonArray testsOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("tests")).toArray();
}
} // namespace

class SanitizerOptionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsWhatDropsOptions_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QStringList>("droppers");

        auto property = [](const char *kind, const char *item) -> QByteArray {
            return QByteArray("[{\"name\":\"") + kind + "\",\"value\":[\"" + item + "\"]}]";
        };
        QTest::newRow("other variable") << property("ENVIRONMENT", "QT_QPA_PLATFORM=offscreen") << QStringList();
        QTest::newRow("set outright") << property("ENVIRONMENT", "TSAN_OPTIONS=ignore_noninstrumented_modules=1")
                                      << QStringList {QStringLiteral("t: TSAN_OPTIONS=ignore_noninstrumented_modules=1")};
        QTest::newRow("modified by set") << property("ENVIRONMENT_MODIFICATION", "ASAN_OPTIONS=set:detect_leaks=0")
                                         << QStringList {QStringLiteral("t: ASAN_OPTIONS=set:detect_leaks=0")};
        QTest::newRow("unset") << property("ENVIRONMENT_MODIFICATION", "UBSAN_OPTIONS=unset:") << QStringList {QStringLiteral("t: UBSAN_OPTIONS=unset:")};
        QTest::newRow("appended") << property("ENVIRONMENT_MODIFICATION", "TSAN_OPTIONS=string_append::a=1") << QStringList();
        QTest::newRow("prepended") << property("ENVIRONMENT_MODIFICATION", "LSAN_OPTIONS=string_prepend:a=1:") << QStringList();
    }

    void findsWhatDropsOptions()
    {
        QFETCH(QByteArray, properties);
        QFETCH(QStringList, droppers);
        QCOMPARE(optionDroppers(testsOf("{\"tests\":[{\"name\":\"t\",\"properties\":" + properties + "}]}")), droppers);
    }

    void everyTestKeepsTheCallersOptions()
    {
        QProcess ctest;
        ctest.setWorkingDirectory(QStringLiteral(BUILD_DIR));
        ctest.start(QStringLiteral(CTEST_COMMAND), {QStringLiteral("--show-only=json-v1")});
        QVERIFY(ctest.waitForFinished(120000));
        QCOMPARE(ctest.exitCode(), 0);
        const QJsonArray tests = testsOf(ctest.readAllStandardOutput());
        // The service's tests append an option of their own: the check sees them.
        bool sawAppend = false;
        for (const QJsonValue &test : tests) {
            if (test.toObject().value(QStringLiteral("name")).toString() == QLatin1String("service-analyzere2etest")) {
                sawAppend = QJsonDocument(test.toObject()).toJson().contains("TSAN_OPTIONS=string_append:");
            }
        }
        QVERIFY(sawAppend);
        QCOMPARE(optionDroppers(tests), QStringList());
    }
};

QTEST_GUILESS_MAIN(SanitizerOptionsTest)

#include "sanitizeroptionstest.moc"
