/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The page's half of the end-to-end test of the system-wide tab: the page, with the
    privileged helper reached through the authorization framework on the system bus. Run
    by pageendtoend.sh, which sets up the bus, polkitd and the system folders and checks
    the files; each function is one step, run by name:

        pageendtoendtest applyAllowed | applyRefused | analysisForNewUsers | analysisRefused
                         | personalApplyKeepsUnreadable

    The message boxes are answered through the page's dialog presenter. The personal
    step runs in the home the script fills (VELT_TEST_HOME).
*/
#include "kcmtestmain.h"
#include "scripteddialogpresenter.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttreewidget.h"

#include <KMessageWidget>

#include <QRegularExpression>

#include <unistd.h>

using namespace Autostart;
using namespace AutostartColumns;

class PageEndToEndTest : public QObject
{
    Q_OBJECT

private:
    ScriptedDialogPresenter m_presenter;
    std::unique_ptr<AutostartModule> m_module;

    QTreeWidgetItem *systemWideItem(const QString &name) const
    {
        const QList<QTreeWidgetItem *> found = m_module->treeWidget(SystemWide)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
        return found.size() == 1 ? found.constFirst() : nullptr;
    }

    // Unticks the status box of a system-wide entry as a click does.
    void untick(const QString &name)
    {
        m_module->setCurrentScope(SystemWide);
        QTreeWidgetItem *item = systemWideItem(name);
        QVERIFY(item);
        item->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT m_module->treeWidget(SystemWide)->itemClicked(item, StatusColumn);
        QCOMPARE(item->text(StatusColumn), QStringLiteral("Disabled"));
        QVERIFY(m_module->isModified());
    }

    // Applies the system-wide tab as the host does: it calls save(), then takes the mark away.
    void apply()
    {
        m_module->save();
        m_module->unmodified();
    }

    static QRegularExpression refusal()
    {
        // The framework's own answer to a refused authorization.
        return QRegularExpression(QStringLiteral("^Error code 4, text: \".*\"!$"));
    }

    KMessageWidget *banner(const char *name) const
    {
        return m_module->findChild<KMessageWidget *>(QLatin1String(name));
    }

    QTreeWidgetItem *personalItem(const QString &name) const
    {
        const QList<QTreeWidgetItem *> found = m_module->treeWidget(PersonalUser)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
        return found.size() == 1 ? found.constFirst() : nullptr;
    }

    static QString unreadableText(const QString &path)
    {
        return QStringLiteral("<p>This entry could not be read, so the page does not show it. Apply leaves it as it is:</p><p>%1: Permission denied</p>")
            .arg(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "run by pageendtoend.sh, inside the sandbox");
        QVERIFY2(::geteuid() != 0, "the page runs as an ordinary user");
    }

    void init()
    {
        m_presenter = ScriptedDialogPresenter();
        m_module = std::make_unique<AutostartModule>(nullptr, QVariantList());
        m_module->setDialogPresenter(&m_presenter);
        m_module->load();
        // The root-only entry sorts first; the entries after it are read all the same.
        QVERIFY(systemWideItem(QStringLiteral("Backup")));
        QVERIFY(systemWideItem(QStringLiteral("Clipboard")));
        QVERIFY(!systemWideItem(QStringLiteral("Private")));
        QCOMPARE(banner("kSystemWideUncopiedMessageWidget")->text(), unreadableText(QStringLiteral("/etc/xdg/autostart/0-private.desktop")));
        QVERIFY(!banner("kSystemWideUncopiedMessageWidget")->isHidden());
        QVERIFY(!banner("kRootMessageWidget")->isHidden());
    }

    void cleanup()
    {
        m_module.reset();
    }

    void applyAllowed()
    {
        untick(QStringLiteral("Backup"));
        apply();
        QCOMPARE(m_presenter.texts(), QStringList());
        QVERIFY(banner("kRootMessageWidget")->isHidden());
        QCoreApplication::processEvents();
        QVERIFY(!m_module->isModified());
    }

    void applyRefused()
    {
        untick(QStringLiteral("Clipboard"));
        QTest::ignoreMessage(QtCriticalMsg, refusal());
        apply();
        QCOMPARE(m_presenter.texts(), QStringList {QStringLiteral("Failed to apply changes!")});
        // Still on screen, and offered again.
        QTRY_VERIFY(m_module->isModified());
        QTreeWidgetItem *clipboard = systemWideItem(QStringLiteral("Clipboard"));
        QCOMPARE(clipboard->text(StatusColumn), QStringLiteral("Disabled"));
        const QModelIndex index = m_module->indexFromItem(clipboard);
        QVERIFY(!index.data(AutostartModel::EnableRole).toBool());
        QVERIFY(m_module->model(SystemWide)->getChangedFilePaths().contains(index.data(AutostartModel::FilePathRole).toString()));
        QVERIFY(!banner("kRootMessageWidget")->isHidden());
    }

    void personalApplyKeepsUnreadable()
    {
        QVERIFY(personalItem(QStringLiteral("Alpha")));
        QVERIFY(personalItem(QStringLiteral("Gamma")));
        QVERIFY(personalItem(QStringLiteral("Delta")));
        QVERIFY(!personalItem(QStringLiteral("Beta")));
        KMessageWidget *message = banner("kPersonalUserUncopiedMessageWidget");
        const QString text = unreadableText(QDir::homePath() + QStringLiteral("/.config/autostart/beta.desktop"));
        QCOMPARE(message->text(), text);
        QVERIFY(!message->isHidden());

        QCOMPARE(m_module->currentScope(), PersonalUser);
        QTreeWidgetItem *alpha = personalItem(QStringLiteral("Alpha"));
        alpha->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT m_module->treeWidget(PersonalUser)->itemClicked(alpha, StatusColumn);
        QVERIFY(m_module->isModified());
        apply();
        QCOMPARE(m_presenter.texts(), QStringList());
        QCoreApplication::processEvents();
        QVERIFY(!m_module->isModified());
        QCOMPARE(message->text(), text);
        QVERIFY(!message->isHidden());
    }

    void analysisForNewUsers()
    {
        QVERIFY(!banner("kAnalyzeEnableMessageWidget")->isHidden());
        m_presenter.answers = {0};
        Q_EMIT banner("kAnalyzeEnableMessageWidget")->linkActivated(QStringLiteral("Enable the option"));
        QCOMPARE(m_presenter.messages.size(), 1);
        QCOMPARE(m_presenter.messages.constFirst().customButtons.constFirst(), QStringLiteral("For new users"));
        // This user's own switch is still off.
        QVERIFY(!banner("kAnalyzeEnableMessageWidget")->isHidden());
    }

    void analysisRefused()
    {
        m_presenter.answers = {0};
        QTest::ignoreMessage(QtCriticalMsg, refusal());
        Q_EMIT banner("kAnalyzeEnableMessageWidget")->linkActivated(QStringLiteral("Enable the option"));
        QCOMPARE(QStringList(m_presenter.texts().mid(1)), QStringList {QStringLiteral("Failed to enable analysis on new users!")});
        QVERIFY(!banner("kAnalyzeEnableMessageWidget")->isHidden());
    }
};

VELT_KCM_TEST_MAIN(PageEndToEndTest)

#include "pageendtoendtest.moc"
