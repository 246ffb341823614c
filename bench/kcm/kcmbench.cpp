/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Times the settings page as a host opens it: construction, show and load() of the page,
    up to the point where the deferred refresh of the run-after column has run, with 200
    and with 1,000 desktop entries (254 and 1,054 rows) (half system-wide, half personal, a tenth of those
    personal copies of system-wide ones, many running after another) plus 50 scripts and
    4 login-manager entries. Beside it, the same two models built and loaded alone, so
    that the figures split into model, tree and run-after column. Prints figures; asserts
    nothing.

    velt-bench-kcm [RUNS]

    Writes system folders, so it runs only inside the sandbox; velt-kcm-bench sets that up.
*/
#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostartmodule.h"
#include "autostarttreewidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace Autostart;

namespace {
uid_t ordinaryUser()
{
    return 1000;
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

void clear(const QString &dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

QByteArray entry(int i, const QByteArray &name)
{
    QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=" + name +
        " (de)\nComment=Benchmark entry\nIcon=system-run\nExec=true --" + QByteArray::number(i) + "\n";
    if (i % 3 == 1) {
        text += "X-KDE-autostart-after=app" + QByteArray::number(i - 1) + "\n";
    }
    if (i % 7 == 0) {
        text += "X-KDE-autostart-phase=2\n";
    }
    if (i % 5 == 0) {
        text += "Hidden=true\n";
    }
    if (i % 11 == 0) {
        text += "OnlyShowIn=Velt;KDE;\n";
    }
    return text;
}

void fill(const QString &home, int entries)
{
    const QString personal = home + QStringLiteral("/.config/autostart/");
    const QString system = QStringLiteral("/etc/xdg/autostart/");
    const QString results = home + QStringLiteral("/.cache/velt-admin-startup-impact/");
    const QStringList dirs = {QStringLiteral("/etc/xdg/autostart"),
                              QStringLiteral("/etc/xdg/plasma-workspace/env"),
                              QStringLiteral("/etc/xdg/plasma-workspace/shutdown"),
                              QStringLiteral("/usr/share/velt-dm/preload/greeter"),
                              QStringLiteral("/usr/share/velt-dm/autostart/greeter"),
                              home + QStringLiteral("/.config"),
                              home + QStringLiteral("/.cache")};
    for (const QString &dir : dirs) {
        clear(dir);
    }
    const int half = entries / 2;
    for (int i = 0; i < half; ++i) {
        write(system + QStringLiteral("app%1.desktop").arg(i), entry(i, "System app " + QByteArray::number(i)));
    }
    // The last tenth of the system-wide names come back as personal copies.
    for (int i = half - half / 10; i < entries - half / 10; ++i) {
        write(personal + QStringLiteral("app%1.desktop").arg(i), entry(i, "Personal app " + QByteArray::number(i)));
    }
    for (int i = 0; i < entries; i += 3) {
        write(results + QStringLiteral("app%1").arg(i),
              "[AnalyzeInfo]\nIOReadWriteBytes=" + QByteArray::number(1000 * i) + "\nCpuTimeMilliseconds=" + QByteArray::number(i) + "\n");
    }
    for (int i = 0; i < 50; ++i) {
        const QString dir = i < 20 ? home + QStringLiteral("/.config/autostart-scripts/")
            : i < 30               ? home + QStringLiteral("/.config/plasma-workspace/env/")
            : i < 40               ? QStringLiteral("/etc/xdg/plasma-workspace/env/")
                                   : QStringLiteral("/etc/xdg/plasma-workspace/shutdown/");
        write(dir + QStringLiteral("script%1.sh").arg(i), "#!/bin/sh\ntrue\n");
    }
    QDir().mkpath(home + QStringLiteral("/.config/plasma-workspace/shutdown"));
    for (int i = 0; i < 4; ++i) {
        const QString dir = i % 2 ? QStringLiteral("/usr/share/velt-dm/preload/greeter/") : QStringLiteral("/usr/share/velt-dm/autostart/greeter/");
        write(dir + QStringLiteral("greeter%1.desktop").arg(i), entry(i, "Greeter " + QByteArray::number(i)));
    }
}

double milliseconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The processor time this process used: on a machine shared with other work, it shows
// what the page costs without the waits for a processor.
double cpuMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool appAfterColumnFilled(AutostartModule &page)
{
    QTreeWidget *tree = page.treeWidget(PersonalUser);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (top->childCount() > 0 && tree->itemWidget(top->child(0), AutostartColumns::AppAfterColumn)) {
            return true;
        }
    }
    return false;
}

struct Figures
{
    double construct = 1e300;
    double load = 1e300;
    double refresh = 1e300;
    double total = 1e300;
    double models = 1e300;
    double cpuConstruct = 1e300;
    double cpuLoad = 1e300;
    double cpuRefresh = 1e300;
};
} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("VELT_SANDBOX") != "1") {
        std::fprintf(stderr, "velt-bench-kcm writes system folders: run it through velt-kcm-bench\n");
        return 2;
    }
    qputenv("XDG_CURRENT_DESKTOP", "Velt");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    AutostartModule::setEffectiveUserIdReader(ordinaryUser);
    const QString home = QDir::homePath();

    std::printf("settings page, best of %d runs; the targets count construction to the end of the run-after refresh\n", runs);
    QList<Figures> figures;
    for (const int entries : {200, 1000}) {
        fill(home, entries);
        Figures best;
        int rows = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuMilliseconds();
            auto page = std::make_unique<AutostartModule>(nullptr, QVariantList());
            const double construct = milliseconds(timer);
            const double cpuConstructed = cpuMilliseconds();
            double cpuLoaded = 0;
            // As a host does: the page loads itself once it is first shown.
            page->resize(1180, 600);
            page->show();
            double load = 0;
            while (!appAfterColumnFilled(*page)) {
                QCoreApplication::processEvents();
                if (load == 0 && page->model(SystemWide)->rowCount() > 0) {
                    load = milliseconds(timer) - construct;
                    cpuLoaded = cpuMilliseconds();
                }
            }
            QCoreApplication::processEvents();
            const double total = milliseconds(timer);
            const double cpuEnd = cpuMilliseconds();
            best.cpuConstruct = std::min(best.cpuConstruct, cpuConstructed - cpuStart);
            best.cpuLoad = std::min(best.cpuLoad, cpuLoaded - cpuConstructed);
            best.cpuRefresh = std::min(best.cpuRefresh, cpuEnd - cpuLoaded);
            best.construct = std::min(best.construct, construct);
            best.load = std::min(best.load, load);
            best.refresh = std::min(best.refresh, total - construct - load);
            best.total = std::min(best.total, total);
            rows = page->model(SystemWide)->rowCount() + page->model(PersonalUser)->rowCount();
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            timer.restart();
            AutostartModel system(SystemWide, TemporaryEditMode, nullptr);
            AutostartModel personal(PersonalUser, TemporaryEditMode, nullptr);
            system.load();
            personal.load();
            best.models = std::min(best.models, milliseconds(timer));
        }
        std::printf("== %d desktop entries, 50 scripts, 4 login-manager entries: %d rows\n", entries, rows);
        std::printf("  page, construction to refreshed: %8.1f ms%s\n", best.total, entries == 1000 ? " (target: under 300 ms)" : "");
        std::printf("    construction                   %8.1f ms\n", best.construct);
        std::printf("    show and load()                %8.1f ms\n", best.load);
        std::printf("    deferred run-after refresh     %8.1f ms\n", best.refresh);
        std::printf("  of that, the two models alone    %8.1f ms (built and loaded as the page does)\n", best.models);
        std::printf("  the trees (page less models and refresh): %.1f ms\n", best.total - best.refresh - best.models);
        std::printf(
            "  processor time: construction %.1f ms, show and load() %.1f ms, run-after refresh %.1f ms\n", best.cpuConstruct, best.cpuLoad, best.cpuRefresh);
        figures.append(best);
    }
    // The cost per row must not grow with the rows: every phase at most five times the
    // smaller page's for about four times the rows.
    const Figures &small = figures.constFirst();
    const Figures &large = figures.constLast();
    std::printf("== growth from the smaller to the larger page (target: at most 5x in every phase)\n");
    std::printf("  construction %.1fx, show and load() %.1fx, run-after refresh %.1fx, whole %.1fx\n",
                large.construct / small.construct,
                large.load / small.load,
                large.refresh / small.refresh,
                large.total / small.total);
    return 0;
}
