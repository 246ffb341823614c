/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The status cell of the settings page says why an entry does not start: the same
    reasons the terminal tool gives, and a warning for an entry that is ticked but whose
    program cannot be started.
*/
#include "kcmtestmain.h"
#include "scripteddialogpresenter.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttreewidget.h"
#include "checkableautostartitem.h"

#include <testfiles.h>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
// The tests write here and clear this directory, which is why initTestCase demands the sandbox.
const QString systemDesktopDir = QStringLiteral("/etc/xdg/autostart");

// Builds a minimal launchable desktop entry; the extra keys are appended after Exec and must end
// with their own newline.
QByteArray entry(const QByteArray &name, const QByteArray &extra = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}
} // namespace

class StartDecisionStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stops at once outside the sandbox, sets the desktop so the session name is VELT, and makes
    // the module read 1000 as the effective user id for all rows; cleanupTestCase clears the
    // reader again.
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "writes to system paths: run it through ctest, which starts it in a private mount namespace");
        qputenv("XDG_CURRENT_DESKTOP", "Velt:KDE");
        QCOMPARE(AutostartModel::currentSessionName(), QStringLiteral("VELT"));
        AutostartModule::setEffectiveUserIdReader([] {
            return uid_t(1000);
        });
    }

    void cleanupTestCase()
    {
        AutostartModule::setEffectiveUserIdReader(nullptr);
    }

    // Each row gives the directory scope of app.desktop, the extra keys, and the expected tick,
    // warning icon and reason lines.
    void statusCell_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QStringList>("reasons");

        const QString personalFile = QDir::homePath() + QStringLiteral("/.config/autostart/app.desktop");
        const QString systemFile = systemDesktopDir + QStringLiteral("/app.desktop");
        // With no extra keys the entry is ticked, shows no icon, and the tooltip holds only the
        // status line.
        QTest::newRow("starts") << int(PersonalUser) << QByteArray() << true << false << QStringList();
        // A ticked entry whose TryExec program is missing keeps its tick but gets a warning icon
        // and a reason naming the file.
        QTest::newRow("ticked, TryExec not installed")
            << int(PersonalUser) << QByteArray("TryExec=velt-no-such-program\n") << true << true
            << QStringList {QStringLiteral("TryExec=velt-no-such-program in %1: the program velt-no-such-program is not installed").arg(personalFile)};
        QTest::newRow("ticked, TryExec not installed, system-wide")
            << int(SystemWide) << QByteArray("TryExec=/opt/velt/no-such-program\n") << true << true
            << QStringList {QStringLiteral("TryExec=/opt/velt/no-such-program in %1: the program /opt/velt/no-such-program is not installed").arg(systemFile)};
        QTest::newRow("unticked, hidden") << int(PersonalUser) << QByteArray("Hidden=true\n") << false << false
                                          << QStringList {QStringLiteral("Hidden=true in %1").arg(personalFile)};
        // The X-VELT-Force-Hidden key unticks the entry and gives its own reason, not the Hidden
        // one.
        QTest::newRow("unticked, locked off")
            << int(SystemWide) << QByteArray("X-VELT-Force-Hidden=true\n") << false << false
            << QStringList {QStringLiteral("X-VELT-Force-Hidden=true in %1: the administrator keeps it from starting").arg(systemFile)};
        // X-VELT-Force-Hidden=false locks nothing, so only Hidden=true is reported.
        QTest::newRow("unticked, lock off but hidden") << int(SystemWide) << QByteArray("X-VELT-Force-Hidden=false\nHidden=true\n") << false << false
                                                       << QStringList {QStringLiteral("Hidden=true in %1").arg(systemFile)};
    }

    void statusCell()
    {
        QFETCH(int, scope);
        QFETCH(QByteArray, keys);
        QFETCH(bool, ticked);
        QFETCH(bool, warning);
        QFETCH(QStringList, reasons);

        // Both directories are emptied first, so each row sees only the one app.desktop it writes.
        TestFiles::clear(systemDesktopDir);
        TestFiles::clear(QDir::homePath() + QStringLiteral("/.config/autostart"));
        const QByteArray content = entry("App", keys);
        const QString dir = scope == SystemWide ? systemDesktopDir : QDir::homePath() + QStringLiteral("/.config/autostart");
        QVERIFY(TestFiles::write(dir + QStringLiteral("/app.desktop"), content));

        // A scripted presenter stands in for real dialogs, so nothing can block the load.
        AutostartModule module(nullptr, QVariantList());
        ScriptedDialogPresenter presenter;
        module.setDialogPresenter(&presenter);
        module.load();
        // Looks for the name in the tree of the row's scope only, at any depth; exactly one match
        // is required.
        const QList<QTreeWidgetItem *> found =
            module.treeWidget(static_cast<Scope>(scope))->findItems(QStringLiteral("App"), Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
        QCOMPARE(found.size(), 1);
        auto *item = dynamic_cast<CheckableAutoStartItem *>(found.constFirst());
        QVERIFY(item);
        QCOMPARE(item->isStatusChecked(), ticked);
        // A status icon is present exactly when a warning is expected.
        QCOMPARE(!item->icon(StatusColumn).isNull(), warning);
        // The session lists come first, as before; then what keeps the entry from starting.
        const QStringList lines = item->toolTip(StatusColumn).split(QLatin1Char('\n'));
        // The first tooltip line follows the tick: Enabled or Disabled.
        QCOMPARE(lines.constFirst(), ticked ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        // Every line after the first must be one of the expected reasons, in order.
        QCOMPARE(lines.mid(1), reasons);
    }
};

VELT_KCM_TEST_MAIN(StartDecisionStatusTest)

#include "startdecisionstatustest.moc"
