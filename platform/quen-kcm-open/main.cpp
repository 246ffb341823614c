/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    quen-kcm-open: the desktop's settings-module opener.
    "quen-kcm-open [--args TEXT] MODULE" shows the settings module MODULE in a window and
    returns when the window is closed. TEXT (words separated by blanks) goes to the module.
*/
#include <KCMultiDialog>
#include <KLocalizedString>
#include <KPluginMetaData>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {
// Where settings modules are installed, most specific first.
const char *const moduleNamespaces[] = {"plasma/kcms/systemsettings_qwidgets", "plasma/kcms/systemsettings", "kcms"};

// The plug-in folder of this installation, whatever its prefix: a prefix other than the
// toolkit's own is not on the toolkit's plug-in path.
void addOwnPluginDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(QUEN_KCM_OPEN_PLUGIN_DIR));
    if (QFileInfo(dir).isDir()) {
        QCoreApplication::addLibraryPath(QDir::cleanPath(dir));
    }
}

KPluginMetaData findModule(const QString &name)
{
    for (const char *ns : moduleNamespaces) {
        const KPluginMetaData module = KPluginMetaData::findPluginById(QString::fromLatin1(ns), name);
        if (module.isValid()) {
            return module;
        }
    }
    return KPluginMetaData();
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    KLocalizedString::setApplicationDomain("quen_kcm_open");

    QCommandLineParser parser;
    parser.setApplicationDescription(i18n("Opens a settings module in a window."));
    parser.addHelpOption();
    const QCommandLineOption argsOption(QStringLiteral("args"), i18n("arguments for the module, separated by blanks"), i18n("text"));
    parser.addOption(argsOption);
    parser.addPositionalArgument(QStringLiteral("module"), i18n("the module to open"));
    parser.process(app);

    if (parser.positionalArguments().size() != 1) {
        QTextStream(stderr) << "quen-kcm-open: " << i18n("name exactly one module") << Qt::endl;
        return 1;
    }
    const QString name = parser.positionalArguments().constFirst();
    addOwnPluginDir();
    const KPluginMetaData module = findModule(name);
    if (!module.isValid()) {
        QTextStream(stderr) << "quen-kcm-open: " << i18n("no settings module \"%1\" is installed", name) << Qt::endl;
        return 1;
    }

    KCMultiDialog dialog;
    dialog.addModule(module, parser.value(argsOption).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    dialog.setWindowTitle(module.name());
    dialog.show();
    return app.exec();
}
