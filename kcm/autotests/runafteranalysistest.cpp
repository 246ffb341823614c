/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "runafteranalysis.h"

#include <QTest>

using namespace Autostart;
using Entry = RunAfterAnalysis::Entry;
using Entries = QVector<Entry>;

// Registers the entry and phase types so QTest data columns and QFETCH can carry them, including
// the Entries vector used as a column type.
Q_DECLARE_METATYPE(RunAfterAnalysis::Entry)
Q_DECLARE_METATYPE(Autostart::EntryPhase)

namespace {
// An enabled first-phase entry of @p app, named after it in upper case.
Entry entry(const QString &app, const QString &after = QString(), bool enabled = true, EntryPhase phase = FirstPhase)
{
    // The name defaults to the upper-cased application, so the choices rows can expect the label
    // "B" for application "b" without spelling out names.
    Entry result;
    result.name = app.toUpper();
    result.app = app;
    result.enabled = enabled;
    result.phase = phase;
    result.after = after;
    return result;
}

// Builds an enabled first-phase entry with an explicit display name, for rows where sorting by
// name or telling equal names apart matters.
Entry named(const QString &name, const QString &app)
{
    Entry result = entry(app);
    result.name = name;
    return result;
}

// Takes the entry by value and returns the changed copy, so it can wrap a call such as named(...)
// directly.
Entry disabled(Entry entry)
{
    entry.enabled = false;
    return entry;
}
} // namespace

// Checks RunAfterAnalysis from plain entry lists: the verdict on an entry's run-after choice, the
// list of choices offered for an application, and the labels of those choices.
class RunAfterAnalysisTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the entries in file order, the application judged, and the three expected
    // parts of the verdict: a disabled target, a target in a later phase, and the loop as a list
    // of applications.
    void verdict_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("self");
        QTest::addColumn<bool>("disabledTarget");
        QTest::addColumn<bool>("laterPhase");
        QTest::addColumn<QStringList>("loop");

        // An empty after field yields an empty verdict.
        QTest::newRow("no choice") << Entries {entry(QStringLiteral("a")), entry(QStringLiteral("b"))} << QStringLiteral("a") << false << false
                                   << QStringList();
        QTest::newRow("plain chain") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                 entry(QStringLiteral("b"), QStringLiteral("c")),
                                                 entry(QStringLiteral("c"))}
                                     << QStringLiteral("a") << false << false << QStringList();
        // An after field naming no known application yields no warning at all; it is not reported
        // as a disabled target.
        QTest::newRow("missing target") << Entries {entry(QStringLiteral("a"), QStringLiteral("gone"))} << QStringLiteral("a") << false << false
                                        << QStringList();
        // An entry that waits for itself forms a loop of one member.
        QTest::newRow("self loop") << Entries {entry(QStringLiteral("a"), QStringLiteral("a"))} << QStringLiteral("a") << false << false
                                   << QStringList {QStringLiteral("a")};
        // The loop list starts at the judged application and follows the after links: a, then b.
        QTest::newRow("loop of two") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b"), QStringLiteral("a"))}
                                     << QStringLiteral("a") << false << false << QStringList {QStringLiteral("a"), QStringLiteral("b")};
        // Starting from b, the same loop is listed as b, then a.
        QTest::newRow("loop of two, seen from the other end")
            << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b"), QStringLiteral("a"))} << QStringLiteral("b") << false
            << false << QStringList {QStringLiteral("b"), QStringLiteral("a")};
        // The list follows the links in order: a to b to c.
        QTest::newRow("loop of three") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                   entry(QStringLiteral("b"), QStringLiteral("c")),
                                                   entry(QStringLiteral("c"), QStringLiteral("a"))}
                                       << QStringLiteral("a") << false << false << QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // The entry leads into a loop it is no member of.
        QTest::newRow("loop further down") << Entries {entry(QStringLiteral("x"), QStringLiteral("a")),
                                                       entry(QStringLiteral("a"), QStringLiteral("b")),
                                                       entry(QStringLiteral("b"), QStringLiteral("a"))}
                                           << QStringLiteral("x") << false << false << QStringList {QStringLiteral("a"), QStringLiteral("b")};
        // A disabled application is never started, so a chain through it ends there.
        QTest::newRow("loop broken by a disabled member") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                                      entry(QStringLiteral("b"), QStringLiteral("c"), false),
                                                                      entry(QStringLiteral("c"), QStringLiteral("a"))}
                                                          << QStringLiteral("a") << true << false << QStringList();
        // Waiting for an entry that is disabled sets only disabledTarget.
        QTest::newRow("disabled target") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b"), QString(), false)}
                                         << QStringLiteral("a") << true << false << QStringList();
        // A first-phase entry waiting for a second-phase one sets laterPhase.
        QTest::newRow("target in the second phase") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                                entry(QStringLiteral("b"), QString(), true, SecondPhase)}
                                                    << QStringLiteral("a") << false << true << QStringList();
        // Entries in the same phase get no phase warning.
        QTest::newRow("both in the second phase") << Entries {entry(QStringLiteral("a"), QStringLiteral("b"), true, SecondPhase),
                                                              entry(QStringLiteral("b"), QString(), true, SecondPhase)}
                                                  << QStringLiteral("a") << false << false << QStringList();
        // Waiting for an entry in an earlier phase gets no warning.
        QTest::newRow("earlier phase target") << Entries {entry(QStringLiteral("a"), QStringLiteral("b"), true, SecondPhase), entry(QStringLiteral("b"))}
                                              << QStringLiteral("a") << false << false << QStringList();
        // Both flags can be set at once; the loop is still broken because b is disabled.
        QTest::newRow("disabled second-phase target in a loop")
            << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b"), QStringLiteral("a"), false, SecondPhase)}
            << QStringLiteral("a") << true << true << QStringList();
        // The last entry of a file name decides, as a personal entry shadows a system-wide one.
        QTest::newRow("shadowed target disabled") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                              entry(QStringLiteral("b")),
                                                              entry(QStringLiteral("b"), QString(), false)}
                                                  << QStringLiteral("a") << true << false << QStringList();
        // An application locked off system-wide stays off, whatever a personal copy says.
        QTest::newRow("target disabled in an earlier row")
            << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b"), QString(), false), entry(QStringLiteral("b"))}
            << QStringLiteral("a") << true << false << QStringList();
        // The earlier disabled b keeps b off although its last row is enabled and points back to
        // a, so the chain ends at b and no loop is reported.
        QTest::newRow("loop through an application disabled in an earlier row") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                                                            entry(QStringLiteral("b"), QString(), false),
                                                                                            entry(QStringLiteral("b"), QStringLiteral("a"))}
                                                                                << QStringLiteral("a") << true << false << QStringList();
        // The last b row decides its after field: it points back to a and closes the loop.
        QTest::newRow("shadowing entry closes a loop")
            << Entries {entry(QStringLiteral("a"), QStringLiteral("b")), entry(QStringLiteral("b")), entry(QStringLiteral("b"), QStringLiteral("a"))}
            << QStringLiteral("a") << false << false << QStringList {QStringLiteral("a"), QStringLiteral("b")};
        // The last b row has no after field, so the earlier link back to a no longer counts.
        QTest::newRow("shadowing entry opens a loop") << Entries {entry(QStringLiteral("a"), QStringLiteral("b")),
                                                                  entry(QStringLiteral("b"), QStringLiteral("a")),
                                                                  entry(QStringLiteral("b"))}
                                                      << QStringLiteral("a") << false << false << QStringList();
        // A disabled entry is judged as it is passed: its own enabled flag is false, so the
        // verdict is empty even though the links form a loop.
        QTest::newRow("disabled entry gets no warning")
            << Entries {entry(QStringLiteral("a"), QStringLiteral("b"), false), entry(QStringLiteral("b"), QStringLiteral("a"), false)} << QStringLiteral("a")
            << false << false << QStringList();
    }

    // Builds the analysis from the row's entries, then asks for the verdict on the judged entry's
    // own values.
    void verdict()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, self);
        QFETCH(bool, disabledTarget);
        QFETCH(bool, laterPhase);
        QFETCH(QStringList, loop);

        const RunAfterAnalysis analysis(entries);
        // The entry judged is the last one of its name, as the page passes it.
        Entry judged;
        // The loop keeps overwriting, so judged ends as the last entry whose app matches self;
        // with no match it stays default-constructed.
        for (const Entry &e : qAsConst(entries)) {
            if (e.app == self) {
                judged = e;
            }
        }
        // Enabled, phase and after come from the caller, not from the analysis's own record of
        // self.
        const RunAfterAnalysis::Verdict verdict = analysis.verdict(self, judged.enabled, judged.phase, judged.after);
        QCOMPARE(verdict.disabledTarget, disabledTarget);
        QCOMPARE(verdict.laterPhase, laterPhase);
        QCOMPARE(verdict.loop, loop);
        // isEmpty must be true exactly when none of the three parts is set.
        QCOMPARE(verdict.isEmpty(), !disabledTarget && !laterPhase && loop.isEmpty());
    }

    // The choice made in a combo box may differ from what the analysis read from the files.
    void verdictJudgesTheChoiceGiven()
    {
        // Here a is enabled in the first phase with no after field, b is disabled, and c is
        // enabled in the second phase.
        const RunAfterAnalysis analysis(
            {entry(QStringLiteral("a")), entry(QStringLiteral("b"), QString(), false), entry(QStringLiteral("c"), QString(), true, SecondPhase)});
        // A choice of b is judged against b's disabled state, although a's own entry names no
        // target.
        QVERIFY(analysis.verdict(QStringLiteral("a"), true, FirstPhase, QStringLiteral("b")).disabledTarget);
        // A first-phase a waiting for second-phase c sets laterPhase.
        QVERIFY(analysis.verdict(QStringLiteral("a"), true, FirstPhase, QStringLiteral("c")).laterPhase);
        // Passing SecondPhase for a puts it in the same phase as c, so laterPhase is not set.
        QVERIFY(!analysis.verdict(QStringLiteral("a"), true, SecondPhase, QStringLiteral("c")).laterPhase);
        // An application absent from the entries gives an empty verdict.
        QVERIFY(analysis.verdict(QStringLiteral("a"), true, FirstPhase, QStringLiteral("unknown")).isEmpty());
        // A disabled a gets an empty verdict even when it waits for the disabled b.
        QVERIFY(analysis.verdict(QStringLiteral("a"), false, FirstPhase, QStringLiteral("b")).isEmpty());
    }

    // The labels and apps columns run in parallel and in the expected order of the choices.
    void choices_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("self");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("apps");

        // No entries give no choices.
        QTest::newRow("empty") << Entries {} << QStringLiteral("a") << QStringList() << QStringList();
        // The application asking is never offered as its own target.
        QTest::newRow("self left out") << Entries {entry(QStringLiteral("a")), entry(QStringLiteral("b"))} << QStringLiteral("a")
                                       << QStringList {QStringLiteral("B")} << QStringList {QStringLiteral("b")};
        // Self is x, which no entry has, so only the disabled b drops out.
        QTest::newRow("disabled left out") << Entries {entry(QStringLiteral("a")), entry(QStringLiteral("b"), QString(), false), entry(QStringLiteral("c"))}
                                           << QStringLiteral("x") << QStringList {QStringLiteral("A"), QStringLiteral("C")}
                                           << QStringList {QStringLiteral("a"), QStringLiteral("c")};
        // Choices are sorted by label without regard to case: Alpha comes before beta even though
        // B sorts before a in case order.
        QTest::newRow("by name, ignoring case") << Entries {named(QStringLiteral("beta"), QStringLiteral("x")),
                                                            named(QStringLiteral("Alpha"), QStringLiteral("y")),
                                                            named(QStringLiteral("gamma"), QStringLiteral("z"))}
                                                << QString() << QStringList {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}
                                                << QStringList {QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("z")};
        // Equal names get the application in parentheses appended, and the longer labels then sort
        // apart: tool-a before tool-b.
        QTest::newRow("same names told apart") << Entries {named(QStringLiteral("Tool"), QStringLiteral("tool-b")),
                                                           named(QStringLiteral("Tool"), QStringLiteral("tool-a")),
                                                           named(QStringLiteral("Other"), QStringLiteral("o"))}
                                               << QString()
                                               << QStringList {QStringLiteral("Other"), QStringLiteral("Tool (tool-a)"), QStringLiteral("Tool (tool-b)")}
                                               << QStringList {QStringLiteral("o"), QStringLiteral("tool-a"), QStringLiteral("tool-b")};
        // A shadowed entry is no application of its own, so its name is no duplicate.
        QTest::newRow("shadowed entry") << Entries {named(QStringLiteral("Old"), QStringLiteral("a")),
                                                    named(QStringLiteral("New"), QStringLiteral("a")),
                                                    named(QStringLiteral("Old"), QStringLiteral("b"))}
                                        << QString() << QStringList {QStringLiteral("New"), QStringLiteral("Old")}
                                        << QStringList {QStringLiteral("a"), QStringLiteral("b")};
        // The last a row is disabled, so a is left out although its earlier row is enabled.
        QTest::newRow("shadowing entry disabled") << Entries {entry(QStringLiteral("a")),
                                                              entry(QStringLiteral("a"), QString(), false),
                                                              entry(QStringLiteral("b"))}
                                                  << QString() << QStringList {QStringLiteral("B")} << QStringList {QStringLiteral("b")};
        // The earlier disabled a row keeps a out although the later row enables it and renames it.
        QTest::newRow("shadowed entry disabled") << Entries {disabled(named(QStringLiteral("Indexer"), QStringLiteral("a"))),
                                                             named(QStringLiteral("File indexer"), QStringLiteral("a")),
                                                             entry(QStringLiteral("b"))}
                                                 << QString() << QStringList {QStringLiteral("B")} << QStringList {QStringLiteral("b")};
        // An entry with an empty application is not offered.
        QTest::newRow("entry without file name ignored")
            << Entries {entry(QString()), entry(QStringLiteral("b"))} << QString() << QStringList {QStringLiteral("B")} << QStringList {QStringLiteral("b")};
    }

    // Collects each choice's label and application and compares both lists with the row's
    // expectations.
    void choices()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, self);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, apps);

        const RunAfterAnalysis analysis(entries);
        QStringList gotLabels;
        QStringList gotApps;
        // Each choice is a pair: first the label, second the application.
        const QList<AppNameData> choices = analysis.choices(self);
        for (const AppNameData &choice : choices) {
            gotLabels.append(choice.first);
            gotApps.append(choice.second);
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotApps, apps);
        // label() must return the same text the choices show, including any parenthesised suffix.
        for (int i = 0; i < apps.size(); ++i) {
            QCOMPARE(analysis.label(apps.at(i)), labels.at(i));
        }
    }

    // An application the analysis does not know has an empty label, and a default-constructed
    // analysis has neither labels nor choices.
    void labelOfUnknownApplicationIsEmpty()
    {
        const RunAfterAnalysis analysis({entry(QStringLiteral("a"))});
        QCOMPARE(analysis.label(QStringLiteral("b")), QString());
        QCOMPARE(RunAfterAnalysis().label(QStringLiteral("a")), QString());
        QVERIFY(RunAfterAnalysis().choices(QStringLiteral("a")).isEmpty());
    }
};

// The test needs no GUI application object.
QTEST_GUILESS_MAIN(RunAfterAnalysisTest)
#include "runafteranalysistest.moc"
