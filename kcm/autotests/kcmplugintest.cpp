/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "kcmtestmain.h"

#include <KCModule>
#include <KCMultiDialog>
#include <KPluginFactory>
#include <KPluginMetaData>

#include <QJsonObject>
#include <QPluginLoader>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
const QString moduleNamespace = QStringLiteral("plasma/kcms/systemsettings_qwidgets");
const QString moduleId = QStringLiteral("velt_kcm_autostart");
} // namespace

/**
 * The plug-in as settings hosts load it: found by its id in the settings-module namespace
 * of the plug-in path (the build's plug-in folder, laid out as installed), made through
 * its factory, and shown in a multi-page settings dialog.
 */
class KcmPluginTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qgetenv("VELT_SANDBOX") == "1", "the page reads system paths: run it through ctest, which starts it in a private mount namespace");
    }

    void metadata()
    {
        const KPluginMetaData module = KPluginMetaData::findPluginById(moduleNamespace, moduleId);
        QVERIFY2(module.isValid(), qPrintable(QCoreApplication::libraryPaths().join(QLatin1Char(':'))));
        QCOMPARE(module.pluginId(), moduleId);
        QCOMPARE(module.name(), QStringLiteral("Autostart"));
        QVERIFY(!module.iconName().isEmpty());

        QPluginLoader loader(module.fileName());
        const QJsonObject entry = loader.metaData();
        QCOMPARE(entry.value(QStringLiteral("IID")).toString(), QStringLiteral("org.kde.KPluginFactory"));
        QCOMPARE(entry.value(QStringLiteral("className")).toString(), QStringLiteral("AutostartFactory"));
    }

    void factoryMakesThePage()
    {
        const KPluginMetaData module = KPluginMetaData::findPluginById(moduleNamespace, moduleId);
        const KPluginFactory::Result<KPluginFactory> factory = KPluginFactory::loadFactory(module);
        QVERIFY2(factory, qPrintable(factory.errorString));
        QCOMPARE(factory.plugin->metaObject()->className(), "AutostartFactory");
        // One factory for the process, however often it is asked for.
        QCOMPARE(KPluginFactory::loadFactory(module).plugin, factory.plugin);

        QWidget parent;
        const std::unique_ptr<KCModule> page(factory.plugin->create<KCModule>(&parent, QVariantList()));
        QVERIFY(page);
        QCOMPARE(page->metaObject()->className(), "AutostartModule");
        QCOMPARE(page->parentWidget(), &parent);
        QVERIFY(page->findChild<QTabWidget *>(QStringLiteral("tabWidget")));
    }

    void multiPageDialogShowsIt()
    {
        const KPluginMetaData module = KPluginMetaData::findPluginById(moduleNamespace, moduleId);
        KCMultiDialog dialog;
        dialog.addModule(module);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *page = dialog.findChild<KCModule *>();
        QVERIFY(page);
        QCOMPARE(page->metaObject()->className(), "AutostartModule");
        QCOMPARE(page->window(), &dialog);
        QTRY_VERIFY(page->findChild<QTreeWidget *>(QStringLiteral("listSystemWideCMD"))->topLevelItemCount() > 0);

        // The page has nothing to reset to: the dialog's Reset button stays away while it is shown.
        QPushButton *reset = dialog.button(QDialogButtonBox::Reset);
        QVERIFY(reset);
        QVERIFY(!reset->isVisible());
        reset->show();
        QVERIFY(!reset->isVisible());
        QVERIFY(dialog.button(QDialogButtonBox::Apply)->isVisible());
    }
};

VELT_KCM_TEST_MAIN(KcmPluginTest)

#include "kcmplugintest.moc"
