/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Times the settings page's model in TemporaryEditMode, on the personal scope of a
    scratch home: load() over 1,000 desktop entries and 200 scripts, one setData() of
    each editable role, and copyChanges() of 10 changed files beside 1,000 and 10,000
    unchanged ones. Prints figures; asserts nothing.

    velt-bench-model [RUNS]
*/
#include "autostartmodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Autostart;

namespace {
// Exits the whole benchmark with status 1 when the file cannot be opened or the write comes up
// short, so no figures are printed over a partial fixture.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Removes the scratch home's whole .config before writing. A second call, such as the
// copyChanges() loop's 1,010 and then 10,010 entries, therefore starts from an empty folder. Every
// fifth entry (app0, app5, app10, …) is written with Hidden=true.
void fill(const QString &home, int entries, int scripts)
{
    const QString desktop = home + QStringLiteral("/.config/autostart");
    const QString scriptDir = home + QStringLiteral("/.config/autostart-scripts");
    QDir(home + QStringLiteral("/.config")).removeRecursively();
    QDir().mkpath(desktop);
    QDir().mkpath(scriptDir);
    // Created empty: no script is written under shutdown.
    QDir().mkpath(home + QStringLiteral("/.config/plasma-workspace/shutdown"));
    for (int i = 0; i < entries; ++i) {
        write(desktop + QStringLiteral("/app%1.desktop").arg(i),
              "[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i) + "\nName[de]=Anw " + QByteArray::number(i) +
                  "\nComment=Benchmark entry\nExec=true --" + QByteArray::number(i) + (i % 5 == 0 ? "\nHidden=true\n" : "\n"));
    }
    for (int i = 0; i < scripts; ++i) {
        write(scriptDir + QStringLiteral("/script%1.sh").arg(i), "#!/bin/sh\ntrue\n");
    }
}

// Only work() is timed, with prepare() run untimed before each try. The result is the smallest of
// the runs in milliseconds. It starts at 1e300 so the first measurement always replaces it, and
// main() keeps runs at 1 or more.
double bestMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Changes ten entries in the working copy, each through the model.
void changeTen(AutostartModel &model)
{
    // Counts only calls that succeed on desktop-file rows, so script rows and refused edits don't
    // count. It stops early at the last row if fewer than ten desktop rows accept the change.
    for (int row = 0, changed = 0; row < model.rowCount() && changed < 10; ++row) {
        const QModelIndex index = model.index(row);
        if (index.data(AutostartModel::TypeRole).toInt() == DesktopFile &&
            model.setData(index, !index.data(AutostartModel::EnableRole).toBool(), AutostartModel::EnableRole)) {
            ++changed;
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A missing argument gives 5 runs. A zero, negative or non-numeric one (atoi gives 0) is
    // raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir home;
    // Set before any model is built, so the personal scope resolves inside the temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("PATH", "/usr/bin:/bin");

    fill(home.path(), 1000, 200);
    {
        AutostartModel model(PersonalUser, TemporaryEditMode, nullptr);
        // The same model reloads the same files on every run, with nothing to prepare.
        const double load = bestMs(
            runs,
            [] {},
            [&] {
                model.load();
            });
        std::printf("load() of 1,000 entries and 200 scripts: %.1f ms (target: under 150 ms), %d rows\n", load, model.rowCount());

        // Each value is derived from the row's current value, so every timed setData() changes
        // something. Booleans are negated, phase goes through 1 - x (0 becomes 1 and back), and
        // strings gain one 'x' per run: with 5 runs a name ends in five extra x's.
        const struct
        {
            const char *name;
            int role;
            std::function<QVariant(const QModelIndex &)> value;
        } roles[] = {
            {"enable",
             AutostartModel::EnableRole,
             [](const QModelIndex &i) {
                 return QVariant(!i.data(AutostartModel::EnableRole).toBool());
             }},
            {"onlyInPlasma",
             AutostartModel::OnlyInPlasmaRole,
             [](const QModelIndex &i) {
                 return QVariant(!i.data(AutostartModel::OnlyInPlasmaRole).toBool());
             }},
            {"phase",
             AutostartModel::PhaseRole,
             [](const QModelIndex &i) {
                 return QVariant(1 - i.data(AutostartModel::PhaseRole).toInt());
             }},
            {"appAfterName",
             AutostartModel::AppAfterNameRole,
             [](const QModelIndex &i) {
                 return QVariant(i.data(AutostartModel::AppAfterNameRole).toString() + QLatin1Char('x'));
             }},
            {"notDeactivatable",
             AutostartModel::NotDeactivatableRole,
             [](const QModelIndex &i) {
                 return QVariant(!i.data(AutostartModel::NotDeactivatableRole).toBool());
             }},
            {"name (memory)",
             Qt::EditRole,
             [](const QModelIndex &i) {
                 return QVariant(i.data().toString() + QLatin1Char('x'));
             }},
            {"command (memory)",
             AutostartModel::CommandRole,
             [](const QModelIndex &i) {
                 return QVariant(i.data(AutostartModel::CommandRole).toString() + QLatin1Char('x'));
             }},
        };
        // The first desktop-file row, or an invalid index when there is none.
        const QModelIndex desktopRow = [&] {
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.index(row).data(AutostartModel::TypeRole).toInt() == DesktopFile) {
                    return model.index(row);
                }
            }
            return QModelIndex();
        }();
        for (const auto &role : roles) {
            const double took = bestMs(
                runs,
                [] {},
                [&] {
                    // The whole table is run against that one row, one role after another, so each
                    // role starts from the values the earlier ones left.
                    if (!model.setData(desktopRow, role.value(desktopRow), role.role)) {
                        std::fprintf(stderr, "setData(%s) failed\n", role.name);
                    }
                });
            std::printf("setData(%s): %.3f ms\n", role.name, took);
        }
        QModelIndex scriptRow;
        // Stops at the first script row; stays invalid if the folder holds no scripts.
        for (int row = 0; row < model.rowCount() && !scriptRow.isValid(); ++row) {
            if (model.index(row).data(AutostartModel::TypeRole).toInt() == ScriptFile) {
                scriptRow = model.index(row);
            }
        }
        const double move = bestMs(
            runs,
            [] {},
            [&] {
                // Alternates between Startup and Logout on each run; any other trigger value moves
                // to Startup.
                const int trigger = scriptRow.data(AutostartModel::TriggerRole).toInt() == Startup ? Logout : Startup;
                if (!model.setData(scriptRow, trigger, AutostartModel::TriggerRole)) {
                    std::fprintf(stderr, "setData(trigger) failed\n");
                }
            });
        // The row's script is moved to another folder by this setData(), so this figure includes
        // that move.
        std::printf("setData(trigger, a script moved between folders): %.3f ms\n", move);
    }

    for (const int unchanged : {1000, 10000}) {
        // Ten more entries than the unchanged count, with no scripts. changeTen() edits ten of
        // them, so the rest stay unchanged.
        fill(home.path(), unchanged + 10, 0);
        AutostartModel model(PersonalUser, TemporaryEditMode, nullptr);
        model.load();
        // The ten edits are made untimed before each try, so copyChanges() always has ten changed
        // files to write.
        const double copy = bestMs(
            runs,
            [&] {
                changeTen(model);
            },
            [&] {
                if (!model.copyChanges()) {
                    std::fprintf(stderr, "copyChanges() failed\n");
                }
            });
        std::printf("copyChanges() of 10 changed files beside %d unchanged: %.1f ms\n", unchanged, copy);
    }
    return 0;
}
