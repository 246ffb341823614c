/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Takes screenshots of the settings page for review: fills the autostart folders of a
    sandbox with a realistic set of entries of both scopes and startup-impact results,
    opens the installed-layout plug-in in a multi-page settings dialog, as the module
    opener does, and writes PNG files of what the screen shows.

    velt-kcm-screenshots OUTDIR

    Runs only inside the sandbox (velt-sandbox, with the system folders of the page on
    scratch file systems) and on an X server; take-screenshots.sh sets both up. Run as the
    administrator, it writes the fixtures and then takes the shots as an ordinary user,
    so that both tabs are there.
*/
#include "autostartcolumns.h"

#include <KCMultiDialog>
#include <KMessageWidget>
#include <KPluginMetaData>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <cstdio>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace AutostartColumns;

namespace {
const uid_t nobody = 65534;

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = QFile::Permissions())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        return false;
    }
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &icon, const QByteArray &extra = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nIcon=" + icon + "\n" + extra;
}

QByteArray result(qint64 ioBytes, uint cpuMilliseconds)
{
    return "[AnalyzeInfo]\nIOReadWriteBytes=" + QByteArray::number(ioBytes) + "\nCpuTimeMilliseconds=" + QByteArray::number(cpuMilliseconds) + "\n";
}

// What an ordinary desktop might hold: system-wide entries of the distribution, one locked
// by the administrator, login-manager entries, workspace scripts, and the user's own
// entries, some of them copies of system-wide ones, with a run-after loop and a choice of
// a disabled application among them.
bool writeFixtures(const QString &home, const QString &programs)
{
    const QString system = QStringLiteral("/etc/xdg/autostart/");
    const QString personal = home + QStringLiteral("/.config/autostart/");
    const QString results = home + QStringLiteral("/.cache/velt-admin-startup-impact/");
    const QList<QPair<QString, QByteArray>> files = {
        {system + QStringLiteral("velt-clipboard.desktop"), entry("Clipboard history", "velt-clipboard --daemon", "edit-paste")},
        {system + QStringLiteral("velt-network-applet.desktop"), entry("Network applet", "velt-network-applet", "network-wired", "X-KDE-autostart-phase=2\n")},
        {system + QStringLiteral("velt-updates.desktop"),
         entry("Update notifier", "velt-updates --tray", "system-software-update", "X-VELT-Force-Hidden=false\nX-KDE-autostart-after=velt-network-applet\n")},
        {system + QStringLiteral("velt-power.desktop"), entry("Power manager", "velt-power", "battery", "OnlyShowIn=VELT;KDE;\n")},
        {system + QStringLiteral("velt-print-applet.desktop"), entry("Print queue", "velt-print-applet", "printer", "Hidden=true\n")},
        {system + QStringLiteral("velt-bluetooth.desktop"), entry("Bluetooth", "velt-bluetooth", "bluetooth", "NotShowIn=GNOME;\n")},
        {system + QStringLiteral("backup-agent.desktop"), entry("Backup agent", "backup-agent --quiet", "document-save", "X-KDE-autostart-phase=2\n")},
        {QStringLiteral("/etc/xdg/plasma-workspace/env/set-proxy.sh"), "#!/bin/sh\nexport no_proxy=localhost\n"},
        {QStringLiteral("/etc/xdg/plasma-workspace/shutdown/flush-cache.sh"), "#!/bin/sh\nsync\n"},
        {QStringLiteral("/usr/share/velt-dm/preload/greeter/keyboard-layout.desktop"), entry("Keyboard layout", "velt-keyboard-layout", "input-keyboard")},
        {QStringLiteral("/usr/share/velt-dm/autostart/greeter/screen-keyboard.desktop"),
         entry("Screen keyboard", "velt-screen-keyboard", "input-keyboard", "Hidden=true\n")},
        // The user's own entries; the update notifier is locked system-wide, so this copy is ignored.
        {personal + QStringLiteral("velt-updates.desktop"), entry("Update notifier", "velt-updates", "system-software-update", "Hidden=true\n")},
        {personal + QStringLiteral("velt-clipboard.desktop"),
         entry("Clipboard history", "velt-clipboard --daemon --no-images", "edit-paste", "X-KDE-autostart-after=notes\n")},
        {personal + QStringLiteral("notes.desktop"), entry("Notes", "notes --minimized", "accessories-text-editor", "X-KDE-autostart-after=mail\n")},
        {personal + QStringLiteral("mail.desktop"), entry("Mail", "mail-client", "mail-client", "X-KDE-autostart-after=notes\nX-KDE-autostart-phase=2\n")},
        {personal + QStringLiteral("music.desktop"), entry("Music player", "music-player", "multimedia-player", "X-KDE-autostart-after=velt-print-applet\n")},
        {personal + QStringLiteral("chat.desktop"), entry("Chat", "chat-client --tray", "user-available", "OnlyShowIn=VELT;\n")},
        {personal + QStringLiteral("weather.desktop"), entry("Weather", "weather-widget", "weather-clear", "NotShowIn=Velt;\n")},
        {home + QStringLiteral("/.config/autostart-scripts/mount-shares.sh"), "#!/bin/sh\nmount-shares\n"},
        {results + QStringLiteral("velt-clipboard"), result(180 * 1024, 120)},
        {results + QStringLiteral("velt-network-applet"), result(2 * 1024 * 1024 + 300 * 1024, 410)},
        {results + QStringLiteral("backup-agent"), result(48 * 1024 * 1024, 2300)},
        {results + QStringLiteral("notes"), result(900 * 1024, 180)},
        {results + QStringLiteral("mail"), result(12 * 1024 * 1024, 1900)},
        {results + QStringLiteral("velt-updates"), result(64 * 1024, 40)},
    };
    for (const auto &file : files) {
        const bool script = file.first.endsWith(QLatin1String(".sh"));
        if (!writeFile(file.first, file.second, script ? QFile::Permissions(0x755) : QFile::Permissions())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.first));
            return false;
        }
    }
    // Entries the page cannot read, which it names above the tree of their tab: one only
    // the administrator may read, and one of the user's own that nobody may read.
    const QString rootOnly = system + QStringLiteral("vendor-telemetry.desktop");
    const QString unreadable = personal + QStringLiteral("old-sync.desktop");
    if (!writeFile(rootOnly, entry("Telemetry", "vendor-telemetry", "network-server"), QFile::ReadOwner | QFile::WriteOwner) ||
        !writeFile(unreadable, entry("Old sync", "old-sync", "folder-sync")) || ::chmod(QFile::encodeName(unreadable).constData(), 0) != 0) {
        std::fprintf(stderr, "cannot write the unreadable entries\n");
        return false;
    }
    for (const QString &dir : {QStringLiteral("/.config/plasma-workspace/env"), QStringLiteral("/.config/plasma-workspace/shutdown")}) {
        QDir().mkpath(home + dir);
    }
    // The programs the entries start, so that the page lists them.
    const QStringList commands = {QStringLiteral("velt-clipboard"),
                                  QStringLiteral("velt-network-applet"),
                                  QStringLiteral("velt-updates"),
                                  QStringLiteral("velt-power"),
                                  QStringLiteral("velt-print-applet"),
                                  QStringLiteral("velt-bluetooth"),
                                  QStringLiteral("backup-agent"),
                                  QStringLiteral("velt-keyboard-layout"),
                                  QStringLiteral("velt-screen-keyboard"),
                                  QStringLiteral("notes"),
                                  QStringLiteral("mail-client"),
                                  QStringLiteral("music-player"),
                                  QStringLiteral("chat-client"),
                                  QStringLiteral("weather-widget")};
    for (const QString &command : commands) {
        if (!writeFile(programs + QLatin1Char('/') + command, "#!/bin/sh\n", QFile::Permissions(0x755))) {
            return false;
        }
    }
    return true;
}

int chownEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::lchown(path, nobody, nobody);
}

// The page shows an ordinary user both tabs; the administrator gets the system-wide one
// only. In a user namespace of an ordinary user there is no other user to become.
void becomeOrdinaryUser(const QString &home)
{
    if (::geteuid() != 0) {
        return;
    }
    if (::nftw(QFile::encodeName(home).constData(), chownEntry, 16, FTW_PHYS) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
        ::setuid(nobody) != 0) {
        std::fprintf(stderr, "velt-kcm-screenshots: cannot become an ordinary user; the shots show the administrator's page\n");
    }
}

void settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool shoot(const QString &path, QWidget *window)
{
    settle();
    // Every window by itself, laid over the dialog where it stands on the screen: the X
    // server keeps no reliable picture of windows of another depth (translucent tool
    // tips and pop-ups) in the screen's own image.
    const QRect area = window->frameGeometry().adjusted(-10, -10, 240, 120).intersected(window->screen()->geometry());
    QPixmap shot(area.size());
    shot.fill(Qt::white);
    QPainter painter(&shot);
    painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *other : windows) {
        if (other != window && other->isVisible()) {
            painter.drawPixmap(other->geometry().topLeft() - area.topLeft(), other->grab());
        }
    }
    painter.end();
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void showToolTip(QTreeWidget *tree, QTreeWidgetItem *item, int column)
{
    tree->scrollToItem(item);
    const QRect cell = tree->visualItemRect(item).intersected(QRect(tree->header()->sectionViewportPosition(column), 0, tree->columnWidth(column), 100000));
    QToolTip::showText(tree->viewport()->mapToGlobal(cell.center()), item->toolTip(column), tree->viewport(), cell);
}

// Once the next message box shows: a shot of it over @p window, then @p key closes it.
void shootNextBox(const QString &path, QWidget *window, Qt::Key key, bool *ok)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, path, window, key, ok] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        *ok = shoot(path, window) && *ok;
        QTest::keyClick(box, key);
    });
    timer->start();
}

QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
    return found.isEmpty() ? nullptr : found.constFirst();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || qgetenv("VELT_SANDBOX") != "1") {
        std::fprintf(stderr, "usage: velt-kcm-screenshots OUTDIR (inside velt-sandbox, on an X server)\n");
        return 2;
    }
    const QString outDir = QFile::decodeName(argv[1]);
    const QString home = QFile::decodeName(qgetenv("HOME"));
    const QString programs = home + QStringLiteral("/.local/bin");
    if (!writeFixtures(home, programs)) {
        return 1;
    }
    qputenv("PATH", QFile::encodeName(programs) + ':' + qgetenv("PATH"));
    qputenv("XDG_CURRENT_DESKTOP", "Velt");
    becomeOrdinaryUser(home);
    // The working copies of the page's models stay in the sandbox.
    qputenv("TMPDIR", QFile::encodeName(home) + "/.cache");

    // No system bus: an Apply of the system-wide tab finds no helper, and says so.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    QApplication app(argc, argv);
    // A shot is taken at once; a fading tool tip or an unrolling pop-up would still be clear.
    for (Qt::UIEffect effect : {Qt::UI_FadeTooltip, Qt::UI_AnimateTooltip, Qt::UI_AnimateCombo, Qt::UI_FadeMenu, Qt::UI_AnimateMenu}) {
        QApplication::setEffectEnabled(effect, false);
    }
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    const KPluginMetaData module = KPluginMetaData::findPluginById(QStringLiteral("plasma/kcms/systemsettings_qwidgets"), QStringLiteral("velt_kcm_autostart"));
    if (!module.isValid()) {
        std::fprintf(stderr, "the plug-in velt_kcm_autostart is not on the plug-in path\n");
        return 1;
    }

    KCMultiDialog dialog;
    dialog.addModule(module);
    dialog.setWindowTitle(module.name());
    dialog.show();
    settle(500);

    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *personal = dialog.findChild<QTreeWidget *>(QStringLiteral("listPersonalUserCMD"));
    auto *system = dialog.findChild<QTreeWidget *>(QStringLiteral("listSystemWideCMD"));
    if (!tabs || !personal || !system) {
        std::fprintf(stderr, "the dialog shows no autostart page\n");
        return 1;
    }
    QDir().mkpath(outDir);
    bool ok = true;

    // The size the dialog takes from the page, as the module opener shows it.
    dialog.move(10, 10);
    settle(300);
    tabs->setCurrentWidget(personal->parentWidget());
    std::printf("default size: %dx%d\n", dialog.width(), dialog.height());
    ok = shoot(outDir + QStringLiteral("/personal-default.png"), &dialog) && ok;
    tabs->setCurrentWidget(system->parentWidget());
    ok = shoot(outDir + QStringLiteral("/system-default.png"), &dialog) && ok;

    dialog.setGeometry(10, 10, 1180, 600);
    settle(500);
    tabs->setCurrentWidget(personal->parentWidget());
    ok = shoot(outDir + QStringLiteral("/personal.png"), &dialog) && ok;

    if (QTreeWidgetItem *ignored = findItem(personal, QStringLiteral("Update notifier"))) {
        showToolTip(personal, ignored, StatusColumn);
        ok = shoot(outDir + QStringLiteral("/personal-ignored.png"), &dialog) && ok;
        QToolTip::hideText();
    }

    if (QTreeWidgetItem *music = findItem(personal, QStringLiteral("Music player"))) {
        if (auto *combo = qobject_cast<QComboBox *>(personal->itemWidget(music, AppAfterColumn))) {
            QToolTip::showText(combo->mapToGlobal(combo->rect().center()), combo->toolTip(), combo);
            ok = shoot(outDir + QStringLiteral("/personal-runafter-disabled.png"), &dialog) && ok;
            QToolTip::hideText();
        }
    }
    if (QTreeWidgetItem *notes = findItem(personal, QStringLiteral("Notes"))) {
        if (auto *combo = qobject_cast<QComboBox *>(personal->itemWidget(notes, AppAfterColumn))) {
            QToolTip::showText(combo->mapToGlobal(combo->rect().center()), combo->toolTip(), combo);
            ok = shoot(outDir + QStringLiteral("/personal-runafter-loop.png"), &dialog) && ok;
            QToolTip::hideText();
            // Last on this tab: a tool tip does not show while a pop-up is open or closing.
            combo->showPopup();
            ok = shoot(outDir + QStringLiteral("/personal-runafter-choices.png"), &dialog) && ok;
            combo->hidePopup();
        }
    }

    // The question of the analysis banner; Escape leaves everything as it was.
    if (auto *banner = dialog.findChild<KMessageWidget *>(QStringLiteral("kAnalyzeEnableMessageWidget")); banner && banner->isVisible()) {
        shootNextBox(outDir + QStringLiteral("/analysis-question.png"), &dialog, Qt::Key_Escape, &ok);
        Q_EMIT banner->linkActivated(QStringLiteral("Enable the option"));
    }

    tabs->setCurrentWidget(system->parentWidget());
    ok = shoot(outDir + QStringLiteral("/system.png"), &dialog) && ok;
    if (auto *unread = dialog.findChild<QWidget *>(QStringLiteral("kSystemWideUncopiedMessageWidget")); unread && unread->isVisible()) {
        QToolTip::showText(unread->mapToGlobal(unread->rect().center()), unread->toolTip(), unread);
        ok = shoot(outDir + QStringLiteral("/system-unreadable.png"), &dialog) && ok;
        QToolTip::hideText();
    }
    if (QTreeWidgetItem *backup = findItem(system, QStringLiteral("Backup agent"))) {
        showToolTip(system, backup, StartUpImpactColumn);
        ok = shoot(outDir + QStringLiteral("/system-impact.png"), &dialog) && ok;
        QToolTip::hideText();
    }
    if (QTreeWidgetItem *locked = findItem(system, QStringLiteral("Update notifier"))) {
        showToolTip(system, locked, DeactivatableColumn);
        ok = shoot(outDir + QStringLiteral("/system-locked.png"), &dialog) && ok;
        QToolTip::hideText();
    }

    // Apply without the privileged helper, which this sandbox does not have: the warning
    // says why. The change is then dropped, for the shots that follow.
    if (QTreeWidgetItem *backup = findItem(system, QStringLiteral("Backup agent"))) {
        tabs->setCurrentWidget(system->parentWidget());
        backup->setCheckState(StatusColumn, Qt::Unchecked);
        Q_EMIT system->itemClicked(backup, StatusColumn);
        if (QPushButton *apply = dialog.button(QDialogButtonBox::Apply); apply && apply->isEnabled()) {
            shootNextBox(outDir + QStringLiteral("/system-apply-failed.png"), &dialog, Qt::Key_Return, &ok);
            apply->click();
            settle();
        } else {
            std::fprintf(stderr, "Apply is not offered after a change\n");
            ok = false;
        }
        if (QPushButton *reset = dialog.button(QDialogButtonBox::Reset); reset && reset->isEnabled()) {
            reset->click();
        }
    }

    // Both tabs at a small and a common window size, where warnings must wrap, not clip.
    for (const QSize &size : {QSize(800, 600), QSize(1280, 800)}) {
        dialog.setGeometry(QRect(QPoint(10, 10), size));
        settle(300);
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        for (QTreeWidget *tree : {personal, system}) {
            tabs->setCurrentWidget(tree->parentWidget());
            ok = shoot(outDir + (tree == personal ? QStringLiteral("/personal") : QStringLiteral("/system")) + suffix, &dialog) && ok;
        }
    }

    dialog.hide();
    return ok ? 0 : 1;
}
