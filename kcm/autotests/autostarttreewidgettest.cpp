/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "kcmtestmain.h"
#include "scripteddialogpresenter.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostarttopitem.h"
#include "autostarttreewidget.h"
#include "chooseautostartitem.h"

#include <testfiles.h>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
// Builds a minimal application entry whose Name is the given bytes. The seeded personal entry and
// all three sources use it, so these files differ only in name.
QByteArray desktopEntry(const QByteArray &name)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n";
}

// The per-user autostart folder under the home directory. initTestCase seeds it with
// alpha.desktop, so a freshly loaded PersonalUser model starts with exactly one row, which the row
// counts below rely on.
QString personalAutostartDir()
{
    return QDir::homePath() + QStringLiteral("/.config/autostart");
}

/**
 * Sends a drag of @p data from another application onto the tree and drops it there, as
 * the windowing system would; true when the drop was taken.
 */
bool dropOn(AutostartTreeWidget &tree, const QMimeData &data)
{
    // The application delivers moves and drops only to the widget that took the enter.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter decides the whole drag. If the tree refuses it, no move or drop is sent and the
    // helper reports false, as a real drag session would.
    QCoreApplication::sendEvent(tree.viewport(), &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &move);
    // The drop's own accepted flag is the result. So a tree that takes the drag but rejects the
    // contents still reports false.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &drop);
    return drop.isAccepted();
}

// Wraps the URLs in a uri-list payload. The list order is the order the tree handles them in,
// which dropStopsAtTheFirstRefusedFile depends on.
bool dropUrls(AutostartTreeWidget &tree, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    return dropOn(tree, data);
}

// The caller owns the returned payload. The path need not exist, since only enter and move events
// are sent with it.
QMimeData *uriList()
{
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some.desktop"))});
    return data;
}
} // namespace

// Each test builds its own tree, model and presenter. Only the source files in m_sources are
// shared between tests.
class AutostartTreeWidgetTest : public QObject
{
    Q_OBJECT

private:
    // Holds the alpha, beta and gamma sources outside the autostart folder. It is removed when the
    // test object is destroyed.
    QTemporaryDir m_sources;

    QString source(const QString &fileName) const
    {
        return m_sources.filePath(fileName);
    }

    // Calls the tree's drop handler directly with no target item and index 0, skipping drag
    // events. This lets a null payload and a tree without a model be tried.
    static bool dropMimeData(AutostartTreeWidget &tree, const QMimeData *data)
    {
        return tree.dropMimeData(nullptr, 0, data, Qt::CopyAction);
    }

private Q_SLOTS:
    // The alpha source shares its file name with the seeded personal alpha, which gives
    // dropStopsAtTheFirstRefusedFile its collision.
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QVERIFY(QDir().mkpath(personalAutostartDir()));
        QVERIFY(TestFiles::write(personalAutostartDir() + QStringLiteral("/alpha.desktop"), desktopEntry("Alpha")));
        for (const char *name : {"alpha", "beta", "gamma"}) {
            QVERIFY(TestFiles::write(source(QLatin1String(name) + QStringLiteral(".desktop")), desktopEntry(name)));
        }
    }

    void dropStopsAtTheFirstRefusedFile()
    {
        AutostartModel model(PersonalUser, TemporaryEditMode, nullptr);
        model.load();
        QCOMPARE(model.rowCount(), 1);
        AutostartTreeWidget tree;
        ScriptedDialogPresenter presenter;
        tree.setDialogPresenter(&presenter);
        tree.setAutostartModel(&model);

        // The personal folder already has an alpha: the model refuses it, and beta is not tried.
        QVERIFY(!dropUrls(tree, {QUrl::fromLocalFile(source(QStringLiteral("alpha.desktop"))), QUrl::fromLocalFile(source(QStringLiteral("beta.desktop")))}));

        // Exactly one message appears and it names the full source path of the refused file. Beta
        // therefore produced no second prompt.
        QCOMPARE(presenter.texts(), QStringList {QStringLiteral("Unable to add \"%1\" to autostart!").arg(source(QStringLiteral("alpha.desktop")))});
        const DialogPresenter::Message &warning = presenter.messages.constFirst();
        QCOMPARE(warning.title, QStringLiteral("Warning"));
        QCOMPARE(warning.parent, &tree);
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Still one row and no beta copy in the startup folder: the drop stopped at alpha instead
        // of skipping past it.
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!QFile::exists(model.dirPath(DesktopFile, Startup) + QStringLiteral("/beta.desktop")));
    }

    void nonLocalUrlIsReportedAndSkipped()
    {
        AutostartModel model(PersonalUser, TemporaryEditMode, nullptr);
        model.load();
        AutostartTreeWidget tree;
        ScriptedDialogPresenter presenter;
        tree.setDialogPresenter(&presenter);
        tree.setAutostartModel(&model);

        // Unlike a refused file, a non-local URL only raises a warning and the loop goes on. Gamma
        // is still added and the drop counts as accepted.
        QVERIFY(dropUrls(tree, {QUrl(QStringLiteral("https://example.org/app.desktop")), QUrl::fromLocalFile(source(QStringLiteral("gamma.desktop")))}));

        QCOMPARE(presenter.texts(), QStringList {QStringLiteral("Unable to process item!")});
        QCOMPARE(presenter.messages.constFirst().title, QStringLiteral("Warning"));
        QCOMPARE(presenter.messages.constFirst().parent, &tree);
        QCOMPARE(model.rowCount(), 2);
        // Gamma lands at row 1, after the seeded alpha at row 0.
        QCOMPARE(model.row(model.dirPath(DesktopFile, Startup) + QStringLiteral("/gamma.desktop")), 1);
    }

    void dropWithoutModelOrUrls()
    {
        AutostartTreeWidget tree;
        ScriptedDialogPresenter presenter;
        tree.setDialogPresenter(&presenter);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(source(QStringLiteral("beta.desktop")))});
        // Without a model the drop is refused silently, even though the payload holds a valid
        // local file.
        QVERIFY(!dropMimeData(tree, &files));

        AutostartModel model(PersonalUser, TemporaryEditMode, nullptr);
        model.load();
        tree.setAutostartModel(&model);
        QMimeData text;
        text.setText(QStringLiteral("beta.desktop"));
        // Plain text without URLs is refused too, and so is a null payload, again with no warning.
        QVERIFY(!dropMimeData(tree, &text));
        QVERIFY(!dropMimeData(tree, nullptr));

        // None of the three refusals reached the presenter, and the model is unchanged.
        QVERIFY(presenter.messages.isEmpty());
        QCOMPARE(model.rowCount(), 1);
    }

    void dragsFromOtherApplicationsAreAccepted()
    {
        AutostartTreeWidget tree;
        // Only copying is offered, and only uri-lists are advertised.
        QCOMPARE(tree.supportedDropActions(), Qt::DropActions(Qt::CopyAction));
        QCOMPARE(tree.mimeTypes(), QStringList {QStringLiteral("text/uri-list")});

        const std::unique_ptr<QMimeData> files(uriList());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        // The enter is taken with the proposed action left as it was, even though copy and move
        // were both offered.
        QCOMPARE(enter.dropAction(), enter.proposedAction());

        QMimeData text;
        text.setText(QStringLiteral("/tmp/some.desktop"));
        QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enterText);
        QVERIFY(!enterText.isAccepted());

        // Each move is judged on its own payload, not on the last enter. The uri-list move is
        // taken although the text enter just before it was refused.
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &move);
        QVERIFY(move.isAccepted());
        QDragMoveEvent moveText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &moveText);
        QVERIFY(!moveText.isAccepted());
    }

    void dragOutGivesTheFileOfOneEntry()
    {
        AutostartTreeWidget tree;
        tree.setColumnCount(ColumnCount);
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // A top item only groups entries of one type and has no file of its own.
        auto *top = new AutostartTopItem(&tree, DesktopFile);
        const QString path = QStringLiteral("/tmp/with blank/ä.desktop");
        auto *first = new CheckableAutoStartItem(path, top);
        auto *second = new ChooseAutoStartItem(QStringLiteral("/tmp/other.desktop"), top);
        second->setComboBoxExist(PhaseColumn, true);

        // The view hands over one index per column of each selected row.
        first->setSelected(true);
        // One selected row yields one index per column, yet a single URL comes out, so indexes are
        // folded by row. The blank and the non-ASCII letter in the path check that the URL
        // round-trips the local file path.
        std::unique_ptr<QMimeData> data(tree.model()->mimeData(tree.selectionModel()->selectedIndexes()));
        QVERIFY(data);
        QCOMPARE(data->formats(), QStringList {QStringLiteral("text/uri-list")});
        QCOMPARE(data->urls(), QList<QUrl> {QUrl::fromLocalFile(path)});

        second->setSelected(true);
        QCOMPARE(tree.selectedItems().size(), 2);
        data.reset(tree.model()->mimeData(tree.selectionModel()->selectedIndexes()));
        // Two selected rows give no payload at all, not a two-URL list.
        QVERIFY(!data);

        // A top item on its own gives nothing either.
        data.reset(tree.model()->mimeData({tree.indexFromItem(top)}));
        QVERIFY(!data);
    }

    void focusChainIsRebuiltOncePerBurst()
    {
        QWidget window;
        auto *next = new QPushButton(QStringLiteral("Next"), &window);
        auto *start = new QLineEdit(&window);
        auto *tree = new AutostartTreeWidget(&window);
        tree->setColumnCount(ColumnCount);
        tree->setStartFocusWidget(start);
        tree->setNextFocusWidget(next);
        QSignalSpy rebuilt(tree, &AutostartTreeWidget::tabOrderUpdated);

        QList<ChooseAutoStartItem *> items;
        for (EntryType type : {VeltDMFile, DesktopFile}) {
            auto *top = new AutostartTopItem(tree, type);
            for (int i = 0; i < 2; ++i) {
                items.append(new ChooseAutoStartItem(QStringLiteral("/x/%1").arg(i), top));
            }
        }
        // Inserted at 2 so that items follows the tree order: V0, V1, the nested child of V1, then
        // the two DesktopFile items.
        items.insert(2, new ChooseAutoStartItem(QStringLiteral("/x/nested"), items.at(1)));
        // Only the first group is expanded. The collapsed group's boxes are still counted and
        // checked below.
        tree->topLevelItem(0)->setExpanded(true);
        // Created against the order of the tree, so that only the rebuild puts them in line.
        for (int i = items.size() - 1; i >= 0; --i) {
            items.at(i)->setComboBoxExist(PhaseColumn, true);
            items.at(i)->setComboBoxExist(TriggerColumn, true);
        }
        // Ten box creations cause no synchronous rebuild.
        QCOMPARE(rebuilt.count(), 0);
        QCoreApplication::processEvents();
        // Exactly one rebuild happens once the event loop runs, so the whole burst is coalesced.
        QCOMPARE(rebuilt.count(), 1);

        // The tree is one stop between the two: its cell boxes open from its current row.
        QList<QWidget *> cellBoxes;
        for (ChooseAutoStartItem *item : items) {
            cellBoxes << item->findComboBox(TriggerColumn) << item->findComboBox(PhaseColumn);
        }
        // Five items times two columns.
        QCOMPARE(cellBoxes.size(), 10);
        for (QWidget *box : qAsConst(cellBoxes)) {
            // Cell boxes never take focus, so Tab cannot land inside a row.
            QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        }
        // Walks nextInFocusChain from the line edit and keeps only Tab stops among the tree, the
        // button and the boxes. It ends at the button or back at the line edit.
        auto chainFromStart = [&] {
            QList<QWidget *> chain;
            QWidget *widget = start;
            do {
                widget = widget->nextInFocusChain();
                // Where Tab stops: a widget in the chain that takes focus by Tab.
                if ((widget->focusPolicy() & Qt::TabFocus) && (cellBoxes.contains(widget) || widget == tree || widget == next)) {
                    chain.append(widget);
                }
            } while (widget != start && widget != next);
            return chain;
        };
        const QList<QWidget *> expected {tree, next};
        // Tab goes from the line edit to the tree, then straight to the button, and no box appears
        // in between.
        QCOMPARE(chainFromStart(), expected);

        // Removing a single box triggers one more rebuild and leaves the chain as it was.
        items.at(2)->setComboBoxExist(TriggerColumn, false);
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.count(), 2);
        QCOMPARE(chainFromStart(), expected);
    }

    void collapsedRowsCountForColumnWidths()
    {
        AutostartTreeWidget tree;
        tree.setColumnCount(ColumnCount);
        tree.resize(600, 300);
        tree.show();
        auto *top = new AutostartTopItem(&tree, DesktopFile);
        auto *item = new ChooseAutoStartItem(QStringLiteral("/x/a.desktop"), top);
        auto *nested = new ChooseAutoStartItem(QStringLiteral("/x/b.desktop"), item);
        // The top item was never expanded, so both boxes sit in hidden rows.
        QVERIFY(!top->isExpanded());
        item->setComboBoxExist(PhaseColumn, true);
        item->setItems(item->findComboBox(PhaseColumn), {{QStringLiteral("A phase with a rather long label"), 0}});
        nested->setComboBoxExist(AppAfterColumn, true);
        nested->setItems(nested->findComboBox(AppAfterColumn), {{QStringLiteral("An application with an even longer label than that"), QString()}});

        const int phaseWidth = item->findComboBox(PhaseColumn)->sizeHint().width();
        const int appAfterWidth = nested->findComboBox(AppAfterColumn)->sizeHint().width();
        // The phase box is wider than the header's own hint. Passing the next check therefore
        // needs the box widths to be counted.
        QVERIFY(phaseWidth > tree.header()->sectionSizeHint(PhaseColumn));
        tree.resizeColumnToContents(PhaseColumn);
        tree.resizeColumnToContents(AppAfterColumn);
        // resizeColumnToContents still reaches boxes in collapsed rows, down to the nested
        // app-after box.
        QVERIFY2(tree.columnWidth(PhaseColumn) >= phaseWidth, qPrintable(QString::number(tree.columnWidth(PhaseColumn))));
        QVERIFY2(tree.columnWidth(AppAfterColumn) >= appAfterWidth, qPrintable(QString::number(tree.columnWidth(AppAfterColumn))));

        // From the root the phase column measures 0, although a row below holds a phase box. From
        // the top item, the app-after measure reaches the nested box two levels down.
        QCOMPARE(tree.sizeHintForColumnByParent(QModelIndex(), PhaseColumn), 0);
        QVERIFY(tree.sizeHintForColumnByParent(tree.indexFromItem(top), AppAfterColumn) >= appAfterWidth);
    }
};

VELT_KCM_TEST_MAIN(AutostartTreeWidgetTest)

#include "autostarttreewidgettest.moc"
