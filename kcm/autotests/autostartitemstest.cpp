/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "kcmtestmain.h"

#include "appnamedata.h"
#include "autostartcolumns.h"
#include "autostarttopitem.h"
#include "autostarttreewidget.h"
#include "autostartusernames.h"
#include "chooseautostartitem.h"

#include <QComboBox>
#include <QStyle>

using namespace Autostart;
using namespace AutostartColumns;

namespace {
/**
 * Records askChange() through a direct connection. The item's QObject is its second base,
 * so the item pointer must not travel through a QVariant, as QSignalSpy would carry it.
 */
struct AskChangeRecorder
{
    struct Call
    {
        ChooseAutoStartItem *item;
        int column;
        QVariant data;
    };
    // The item is both the sender and the context object, so the lambda runs in the emitting
    // thread before the emitting call returns, and `calls` is filled by the time the test reads
    // it.
    explicit AskChangeRecorder(ChooseAutoStartItem *item)
    {
        QObject::connect(item, &ChooseAutoStartItem::askChange, item, [this](ChooseAutoStartItem *sender, int column, const QVariant &data) {
            calls.append({sender, column, data});
        });
    }
    QList<Call> calls;
};

// Returns the shown texts in index order, so a comparison checks both which entries a box holds
// and where each one sits.
QStringList comboTexts(const QComboBox *comboBox)
{
    QStringList texts;
    for (int i = 0; i < comboBox->count(); ++i) {
        texts.append(comboBox->itemText(i));
    }
    return texts;
}

// Returns the header names in row order, so a test can check whether sorting moved any group
// header.
QStringList topItemTexts(const QTreeWidget &tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        texts.append(tree.topLevelItem(i)->text(NameColumn));
    }
    return texts;
}

// Every child is cast to AutostartItem, so this helper is only used on groups that hold entry
// items. The tests pick paths that read as labels, so the returned list shows the order of the
// children after sorting.
QStringList childPaths(const QTreeWidgetItem *parent)
{
    QStringList paths;
    for (int i = 0; i < parent->childCount(); ++i) {
        paths.append(static_cast<const AutostartItem *>(parent->child(i))->filePath());
    }
    return paths;
}
} // namespace

// Every slot works on the shared `m_tree`. `init()` replaces its contents before each slot, so a
// test sees only the items it creates itself.
class AutostartItemsTest : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test run; `clear()` removes items between slots but leaves the column
    // setup in place.
    AutostartTreeWidget m_tree;
    // Recreated by `init()` before each slot and owned by `m_tree`, so nothing here deletes it.
    AutostartTopItem *m_top = nullptr;

    // The new item is owned by the tree through `m_top`; the default path is used wherever the
    // path itself does not matter.
    ChooseAutoStartItem *newChooseItem(const QString &path = QStringLiteral("/x/app.desktop"))
    {
        return new ChooseAutoStartItem(path, m_top);
    }

private Q_SLOTS:
    // QtTest calls this once before the first slot, so every tree item is created with all columns
    // present.
    void initTestCase()
    {
        m_tree.setColumnCount(ColumnCount);
    }

    // QtTest calls this before each slot. Clearing deletes every item left by the previous slot,
    // together with any combo boxes those items own, and then adds one Desktop File group.
    void init()
    {
        m_tree.clear();
        m_top = new AutostartTopItem(&m_tree, DesktopFile);
    }

    // Each enum value maps to a fixed label. Values cast from outside the enum's range are
    // expected to give an empty string.
    void userNames()
    {
        QCOMPARE(AutostartUserNames::typeUserName(VeltDMFile), QStringLiteral("Velt login manager"));
        QCOMPARE(AutostartUserNames::triggerUserName(BeforeShowLoginDialog), QStringLiteral("Before show login dialog"));
        QCOMPARE(AutostartUserNames::phaseUserName(SecondPhase), QStringLiteral("Second"));
        QCOMPARE(AutostartUserNames::startUpImpactCategoryUserName(StartUpImpact::Unknown), QStringLiteral("Unknow"));
        QCOMPARE(AutostartUserNames::startUpImpactCategoryUserName(StartUpImpact::High), QStringLiteral("High"));
        // Values from a damaged role show as nothing, not as a number.
        QCOMPARE(AutostartUserNames::typeUserName(EntryType(3)), QString());
        // A negative value is also out of range and must give an empty string.
        QCOMPARE(AutostartUserNames::triggerUserName(EntryTrigger(-1)), QString());
        QCOMPARE(AutostartUserNames::phaseUserName(EntryPhase(2)), QString());
        QCOMPARE(AutostartUserNames::startUpImpactCategoryUserName(StartUpImpact::Category(4)), QString());
    }

    // A header is typed TopItemType so that code can tell it from entry items. It stays enabled
    // but cannot be selected.
    void topItem()
    {
        QCOMPARE(m_top->type(), int(TopItemType));
        QCOMPARE(m_top->entryType(), DesktopFile);
        QCOMPARE(m_top->text(NameColumn), QStringLiteral("Desktop File"));
        QVERIFY(!(m_top->flags() & Qt::ItemIsSelectable));
        QVERIFY(m_top->flags() & Qt::ItemIsEnabled);
    }

    // Two rows for every column, one per sort direction, which gives ColumnCount times two rows in
    // all.
    void sortingKeepsGroupHeaders_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        for (int column = 0; column < ColumnCount; ++column) {
            QTest::addRow("column %d ascending", column) << column << Qt::AscendingOrder;
            QTest::addRow("column %d descending", column) << column << Qt::DescendingOrder;
        }
    }

    void sortingKeepsGroupHeaders()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);

        // Created against the alphabet, so that an ordinary comparison would reorder them.
        m_tree.clear();
        // Headers are created in the order login, desktop, script, which is not their alphabetical
        // order.
        auto *login = new AutostartTopItem(&m_tree, VeltDMFile);
        auto *desktop = new AutostartTopItem(&m_tree, DesktopFile);
        new AutostartTopItem(&m_tree, ScriptFile);
        // Captures the creation order of the headers; both sorts below must leave it unchanged.
        const QStringList headers = topItemTexts(m_tree);
        // The script group gets no children, so an empty group takes part in the sort as well.
        for (AutostartTopItem *top : {login, desktop}) {
            for (int i = 0; i < 3; ++i) {
                // Item i gets the text 2 - i in the sorted column: i = 0 gets "2" and i = 2 gets
                // "0". An ascending sort therefore has to reverse the children, while the headers
                // must not move.
                auto *item = new ChooseAutoStartItem(QStringLiteral("/x/%1").arg(i), top);
                item->setText(column, QString::number(2 - i));
                // Every item also gets a phase box, so when the sorted column is PhaseColumn the
                // comparison runs on box data: i = 0 and i = 2 are FirstPhase, and i = 1 is
                // SecondPhase.
                item->setComboBoxExist(PhaseColumn, true);
                item->setStandartPhases();
                item->setCurrentPhase(i % 2 ? SecondPhase : FirstPhase);
            }
            // A plain checkable item is mixed into each group, so items of different types are
            // compared with each other.
            new CheckableAutoStartItem(QStringLiteral("/x/plain"), top);
        }

        // Sorting one way and then the other shows that the headers keep their order in both
        // directions.
        m_tree.sortItems(column, order);
        QCOMPARE(topItemTexts(m_tree), headers);
        m_tree.sortItems(column, order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(topItemTexts(m_tree), headers);
    }

    void sortingUsesComboBoxData()
    {
        // By label the order would be "Before...", "Logout", "Startup"; by value it is 0, 1, 2.
        const QList<EntryTrigger> triggers = {Logout, Startup, BeforeSessionStartup};
        // Each path is the trigger's own label, so `childPaths` reads out the resulting order as
        // labels.
        for (EntryTrigger trigger : triggers) {
            ChooseAutoStartItem *item = newChooseItem(AutostartUserNames::triggerUserName(trigger));
            item->setComboBoxExist(TriggerColumn, true);
            // Every item gets the same list, so box indexes and trigger values line up across the
            // items.
            item->setTriggers({BeforeSessionStartup, Startup, Logout});
            item->setCurrentTrigger(trigger);
        }
        // Ascending follows the enum values 0, 1, 2, and descending reverses that order.
        m_tree.sortItems(TriggerColumn, Qt::AscendingOrder);
        QCOMPARE(childPaths(m_top), QStringList({QStringLiteral("Before session startup"), QStringLiteral("Startup"), QStringLiteral("Logout")}));
        m_tree.sortItems(TriggerColumn, Qt::DescendingOrder);
        QCOMPARE(childPaths(m_top), QStringList({QStringLiteral("Logout"), QStringLiteral("Startup"), QStringLiteral("Before session startup")}));
    }

    void variantLessThan_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("less");
        QTest::newRow("ints") << QVariant(2) << QVariant(10) << true;
        QTest::newRow("ints reversed") << QVariant(10) << QVariant(2) << false;
        QTest::newRow("equal ints") << QVariant(3) << QVariant(3) << false;
        // Compared as text, "10" comes first because its first character '1' sorts before '9'.
        QTest::newRow("strings by collation, not by number") << QVariant(QStringLiteral("10")) << QVariant(QStringLiteral("9")) << true;
        // Numbers of different types are compared by value: 1 < 1.5.
        QTest::newRow("int and double") << QVariant(1) << QVariant(1.5) << true;
        QTest::newRow("double and int") << QVariant(2.5) << QVariant(2) << false;
        QTest::newRow("float and double") << QVariant(0.5f) << QVariant(0.75) << true;
        // A negative signed value stays below an unsigned one: -5 < 3.
        QTest::newRow("negative long long and unsigned") << QVariant(qlonglong(-5)) << QVariant(uint(3)) << true;
        // The character is compared by its code: 'a' is 97, and 97 < 98.
        QTest::newRow("char and int") << QVariant(QChar(QLatin1Char('a'))) << QVariant(98) << true;
        // true counts as 1, and 1 < 0 is false.
        QTest::newRow("bool and int") << QVariant(true) << QVariant(0) << false;
    }

    void variantLessThan()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, less);
        QCOMPARE(ChooseAutoStartItem::variantLessThan(a, b), less);
    }

    // Existing entries are removed first, so "old" does not survive the call.
    void setItemsPlacesIntDataByIndex()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setComboBoxExist(PhaseColumn, true);
        QComboBox *comboBox = item->findComboBox(PhaseColumn);
        QVERIFY(comboBox);
        comboBox->addItem(QStringLiteral("old"));

        // Entries with int data 0, 1 and 2 end up at those indexes. "text" has no int value and
        // "far" has no index 40 to go to, so both follow in the order given.
        item->setItems(comboBox,
                       {{QStringLiteral("one"), 1},
                        {QStringLiteral("zero"), 0},
                        {QStringLiteral("text"), QStringLiteral("t")},
                        {QStringLiteral("two"), 2},
                        {QStringLiteral("far"), 40}});
        QCOMPARE(comboTexts(comboBox),
                 QStringList({QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("text"), QStringLiteral("far")}));
        // Each entry's data travels with its text to the new position.
        QCOMPARE(comboBox->itemData(0, Qt::UserRole), QVariant(0));
        QCOMPARE(comboBox->itemData(3, Qt::UserRole), QVariant(QStringLiteral("t")));

        // A null box must simply be accepted; there is nothing to check afterwards.
        item->setItems(nullptr, {{QStringLiteral("ignored"), 0}});
    }

    void missingCurrentValueIsAddedAtTheTop()
    {
        ChooseAutoStartItem *item = newChooseItem();
        AskChangeRecorder asked(item);
        item->setComboBoxExist(TriggerColumn, true);
        item->setComboBoxExist(AppAfterColumn, true);

        // AfterShowLoginDialog is not in the list, so it is put in at index 0 under its label and
        // becomes the current entry.
        item->setTriggers({Startup, Logout});
        item->setCurrentTrigger(AfterShowLoginDialog);
        QComboBox *triggers = item->findComboBox(TriggerColumn);
        QCOMPARE(comboTexts(triggers), QStringList({QStringLiteral("After show login dialog"), QStringLiteral("Startup"), QStringLiteral("Logout")}));
        QCOMPARE(triggers->currentIndex(), 0);
        QCOMPARE(item->currentTrigger(), AfterShowLoginDialog);
        // Choosing a value the list offers leaves the inserted entry where it is: the count stays
        // 3.
        item->setCurrentTrigger(Logout);
        QCOMPARE(triggers->count(), 3);
        QCOMPARE(item->currentTrigger(), Logout);

        // The box gets a "(Not set)" entry at the top whose name is empty, and that entry is
        // current until something else is chosen.
        item->setAppAfterNames({{QStringLiteral("Editor"), QStringLiteral("editor")}});
        QCOMPARE(comboTexts(item->findComboBox(AppAfterColumn)), QStringList({QStringLiteral("(Not set)"), QStringLiteral("Editor")}));
        QCOMPARE(item->currentAppAfterName(), QString());
        // "Editor" is only the shown text; the data is "editor". The value is therefore missing
        // and gets added at the top, which makes three entries.
        item->setCurrentAppAfterName(QStringLiteral("Editor"));
        // Data is matched exactly: the shown text is no application name.
        QCOMPARE(comboTexts(item->findComboBox(AppAfterColumn)),
                 QStringList({QStringLiteral("Editor"), QStringLiteral("(Not set)"), QStringLiteral("Editor")}));
        QCOMPARE(item->currentAppAfterName(), QStringLiteral("Editor"));
        // The lower-case name matches the data of the listed entry at index 2, so no new entry is
        // added.
        item->setCurrentAppAfterName(QStringLiteral("editor"));
        QCOMPARE(item->findComboBox(AppAfterColumn)->currentIndex(), 2);

        // Filling a box and setting its current value from code must never emit askChange.
        QCOMPARE(asked.calls.size(), 0);
    }

    void askChangeOnlyForTheUsersChoice()
    {
        ChooseAutoStartItem *item = newChooseItem();
        AskChangeRecorder asked(item);
        item->setComboBoxExist(TriggerColumn, true);
        item->setComboBoxExist(PhaseColumn, true);
        item->setTriggers({BeforeSessionStartup, Startup, Logout});
        item->setCurrentTrigger(Startup);
        item->setStandartPhases();
        item->setCurrentPhase(FirstPhase);
        // Refilling the trigger box after a value was chosen, and then setting a value through
        // `setCurrentData`, both count as changes made from code.
        item->setTriggers({BeforeSessionStartup, Startup, Logout});
        item->setCurrentData(item->findComboBox(TriggerColumn), int(Logout), QString());
        QCOMPARE(asked.calls.size(), 0);

        // A key press is a choice made by the user: Down moves the box from FirstPhase to
        // SecondPhase, and the item emits askChange once with itself, the column and the new data.
        QTest::keyClick(item->findComboBox(PhaseColumn), Qt::Key_Down);
        QCOMPARE(asked.calls.size(), 1);
        QCOMPARE(asked.calls.at(0).item, item);
        QCOMPARE(asked.calls.at(0).column, int(PhaseColumn));
        QCOMPARE(asked.calls.at(0).data, QVariant(int(SecondPhase)));
        QCOMPARE(item->currentPhase(), SecondPhase);

        // Filling again after a choice asks nothing.
        item->setStandartPhases();
        // Setting the same phase again from code adds no call.
        item->setCurrentPhase(SecondPhase);
        QCOMPARE(asked.calls.size(), 1);
    }

    // Without any combo box the getters return fixed defaults, and the setters do nothing; in
    // particular they create no box.
    void currentValuesWithoutComboBoxes()
    {
        ChooseAutoStartItem *item = newChooseItem();
        QCOMPARE(item->currentTrigger(), BeforeSessionStartup);
        QCOMPARE(item->currentPhase(), FirstPhase);
        QCOMPARE(item->currentAppAfterName(), QString());
        // A null box gives a null QVariant instead of failing.
        QVERIFY(item->getCurrentData(nullptr).isNull());
        QVERIFY(!item->isComboBoxEnabled(TriggerColumn));
        item->setCurrentTrigger(Logout);
        item->setWarningForCurrentAppAfterName(QStringLiteral("ignored"));
        QVERIFY(!item->isComboBoxExist(TriggerColumn));
    }

    // A new box starts enabled. `setComboBoxEnable` reaches the widget itself, not only the state
    // the item reports.
    void comboBoxEnabledState()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setComboBoxExist(PhaseColumn, true);
        QVERIFY(item->isComboBoxEnabled(PhaseColumn));
        item->setComboBoxEnable(PhaseColumn, false);
        QVERIFY(!item->isComboBoxEnabled(PhaseColumn));
        QVERIFY(!item->findComboBox(PhaseColumn)->isEnabled());
    }

    // A new checkable item has an unticked status box and no deactivatable box.
    void checkBoxes()
    {
        auto *item = new CheckableAutoStartItem(QStringLiteral("/x/a.desktop"), m_top);
        QCOMPARE(item->type(), int(CheckableItemType));
        QVERIFY(item->isStatusCheckable());
        QVERIFY(!item->isStatusChecked());
        QVERIFY(!item->isDeactivatableCheckable());

        item->setDeactivatableCheckable(true);
        item->setDeactivatableChecked(true);
        QVERIFY(item->isDeactivatableChecked());
        // The checked state is exposed through CheckStateRole as an int.
        QCOMPARE(item->data(DeactivatableColumn, Qt::CheckStateRole), QVariant(int(Qt::Checked)));

        // Without the status box nothing is ticked or unticked, in any column.
        item->setStatusCheckable(false);
        QVERIFY(item->data(StatusColumn, Qt::CheckStateRole).isNull());
        item->setDeactivatableChecked(false);
        QVERIFY(item->isDeactivatableChecked());
        item->setStatusChecked(true);
        QVERIFY(!item->isStatusChecked());
        QVERIFY(!item->isStatusCheckable());

        // Once the status box is back, ticking works again.
        item->setStatusCheckable(true);
        item->setStatusChecked(true);
        QVERIFY(item->isStatusChecked());
        QCOMPARE(item->checkState(StatusColumn), Qt::Checked);
    }

    // Each side is an AppNameData made of a shown text and a name. Texts are compared ignoring
    // case first; "abc" sorts before "Abd" because c < d.
    void appNameOrder_data()
    {
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<QString>("leftName");
        QTest::addColumn<QString>("rightText");
        QTest::addColumn<QString>("rightName");
        QTest::addColumn<bool>("less");
        QTest::newRow("case of the text is ignored") << "abc"
                                                     << "z"
                                                     << "Abd"
                                                     << "a" << true;
        QTest::newRow("reversed") << "Abd"
                                  << "a"
                                  << "abc"
                                  << "z" << false;
        // With identical texts the name decides, also ignoring case: "alpha" sorts before "Beta".
        QTest::newRow("same text, by name ignoring case") << "Same"
                                                          << "alpha"
                                                          << "Same"
                                                          << "Beta" << true;
        QTest::newRow("same text, reversed") << "Same"
                                             << "Beta"
                                             << "Same"
                                             << "alpha" << false;
        // Texts that differ only in case are not the same text; lower-cased they are equal.
        QTest::newRow("texts equal but for case") << "abc"
                                                  << "a"
                                                  << "ABC"
                                                  << "b" << false;
        // Here neither side is less in either direction, even though the names "a" and "b" differ.
        QTest::newRow("texts equal but for case, reversed") << "ABC"
                                                            << "b"
                                                            << "abc"
                                                            << "a" << false;
    }

    void appNameOrder()
    {
        QFETCH(QString, leftText);
        QFETCH(QString, leftName);
        QFETCH(QString, rightText);
        QFETCH(QString, rightName);
        QFETCH(bool, less);
        // The braces build an AppNameData from each text and name pair.
        QCOMPARE(appNameLessThan({leftText, leftName}, {rightText, rightName}), less);
    }

    // A warning sets the tooltip and the style's warning icon on the status cell.
    void statusWarning()
    {
        auto *item = new CheckableAutoStartItem(QStringLiteral("/x/a.desktop"), m_top);
        item->setWarningForStatusCoulmn(QStringLiteral("Careful"));
        QCOMPARE(item->toolTip(StatusColumn), QStringLiteral("Careful"));
        QVERIFY(!item->icon(StatusColumn).isNull());
        // QIcon has no equality check, so both icons are rendered at 16 pixels and the images are
        // compared.
        QCOMPARE(item->icon(StatusColumn).pixmap(16).toImage(), m_tree.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16).toImage());

        // An empty text removes both the tooltip and the icon.
        item->setWarningForStatusCoulmn(QString());
        QCOMPARE(item->toolTip(StatusColumn), QString());
        QVERIFY(item->icon(StatusColumn).isNull());

        item->setWarningForStatusCoulmn(QStringLiteral("Again"));
        // Resetting has the same effect as setting an empty text.
        item->resetWarningForStatusColumn();
        QCOMPARE(item->toolTip(StatusColumn), QString());
        QVERIFY(item->icon(StatusColumn).isNull());

        // Outside a tree there is no style to take the icon from; the text still shows.
        CheckableAutoStartItem loose(QStringLiteral("/x/b.desktop"), nullptr);
        loose.setWarningForStatusCoulmn(QStringLiteral("Careful"));
        QCOMPARE(loose.toolTip(StatusColumn), QStringLiteral("Careful"));
        QVERIFY(loose.icon(StatusColumn).isNull());
    }

    void appAfterWarning()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setComboBoxExist(AppAfterColumn, true);
        // The box reads "(Not set)", "Editor", "Player", so "player" is current at index 2.
        item->setAppAfterNames({{QStringLiteral("Editor"), QStringLiteral("editor")}, {QStringLiteral("Player"), QStringLiteral("player")}});
        item->setCurrentAppAfterName(QStringLiteral("player"));
        QComboBox *comboBox = item->findComboBox(AppAfterColumn);

        item->setWarningForCurrentAppAfterName(QStringLiteral("Loop"));
        QCOMPARE(comboBox->toolTip(), QStringLiteral("Loop"));
        // Only the current entry gets the warning icon; the other entries keep no icon.
        QVERIFY(!comboBox->itemIcon(2).isNull());
        QVERIFY(comboBox->itemIcon(1).isNull());

        item->setWarningForCurrentAppAfterName(QString());
        QCOMPARE(comboBox->toolTip(), QString());
        QVERIFY(comboBox->itemIcon(2).isNull());

        // Choosing again clears the warning, and so does a new list.
        item->setWarningForCurrentAppAfterName(QStringLiteral("Loop"));
        item->setCurrentAppAfterName(QStringLiteral("editor"));
        QCOMPARE(comboBox->toolTip(), QString());
        QVERIFY(comboBox->itemIcon(2).isNull());
        item->setWarningForCurrentAppAfterName(QStringLiteral("Loop"));
        // An empty list still resets the warning.
        item->setAppAfterNames({});
        QCOMPARE(comboBox->toolTip(), QString());
    }

    // hidden is the name each box leaves out, current and label are what is chosen, and texts and
    // currentIndex describe the box that results.
    void sharedRunAfterChoices_data()
    {
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("currentIndex");

        const QString notSet = QStringLiteral("(Not set)");
        // "player" is left out, so "Viewer" moves to index 2.
        QTest::newRow("own entry left out") << QStringLiteral("player") << QStringLiteral("viewer") << QString()
                                            << QStringList {notSet, QStringLiteral("Editor"), QStringLiteral("Viewer")} << 2;
        // Leaving out the first name shifts "Player" up to index 1.
        QTest::newRow("first entry left out") << QStringLiteral("editor") << QStringLiteral("player") << QString()
                                              << QStringList {notSet, QStringLiteral("Player"), QStringLiteral("Viewer")} << 1;
        // No listed name matches "other", so nothing is left out, and an empty current value
        // selects "(Not set)" at 0.
        QTest::newRow("nothing left out, not set") << QStringLiteral("other") << QString() << QString()
                                                   << QStringList {notSet, QStringLiteral("Editor"), QStringLiteral("Player"), QStringLiteral("Viewer")} << 0;
        // "indexer" is not offered, so it is put at the top under the label the caller passes.
        QTest::newRow("choice not offered, by label")
            << QStringLiteral("player") << QStringLiteral("indexer") << QStringLiteral("File indexer")
            << QStringList {QStringLiteral("File indexer"), notSet, QStringLiteral("Editor"), QStringLiteral("Viewer")} << 0;
        // The hidden entry itself is chosen. It is missing from the list, and without a label its
        // name is shown as the text.
        QTest::newRow("own entry chosen, by name") << QStringLiteral("player") << QStringLiteral("player") << QString()
                                                   << QStringList {QStringLiteral("player"), notSet, QStringLiteral("Editor"), QStringLiteral("Viewer")} << 0;
    }

    // The run-after boxes of a tab show one list; each leaves out its own application and
    // may show a choice the list does not offer.
    void sharedRunAfterChoices()
    {
        QFETCH(QString, hidden);
        QFETCH(QString, current);
        QFETCH(QString, label);
        QFETCH(QStringList, texts);
        QFETCH(int, currentIndex);

        // One list is built and handed to both boxes.
        const SharedRunAfterChoices choices = SharedRunAfterChoices::create(QList<AppNameData> {{QStringLiteral("Editor"), QStringLiteral("editor")},
                                                                                                {QStringLiteral("Player"), QStringLiteral("player")},
                                                                                                {QStringLiteral("Viewer"), QStringLiteral("viewer")}});
        ChooseAutoStartItem *item = newChooseItem();
        ChooseAutoStartItem *other = newChooseItem(QStringLiteral("/x/other.desktop"));
        AskChangeRecorder asked(item);
        // Both boxes get the same list and the same hidden name; only `item` then shows a choice
        // of its own.
        for (ChooseAutoStartItem *each : {item, other}) {
            each->setComboBoxExist(AppAfterColumn, true);
            each->setAppAfterChoices(choices, hidden);
        }
        item->setCurrentAppAfterName(current, label);
        QComboBox *comboBox = item->findComboBox(AppAfterColumn);
        QCOMPARE(comboTexts(comboBox), texts);
        QCOMPARE(comboBox->currentIndex(), currentIndex);
        QCOMPARE(item->currentAppAfterName(), current);
        // The other box is not touched by what this one shows.
        QCOMPARE(comboTexts(other->findComboBox(AppAfterColumn)).size(), hidden == QLatin1String("other") ? 4 : 3);

        // The warning icon goes on the current entry only, wherever that entry sits.
        item->setWarningForCurrentAppAfterName(QStringLiteral("Loop"));
        for (int i = 0; i < comboBox->count(); ++i) {
            QCOMPARE(comboBox->itemIcon(i).isNull(), i != currentIndex);
        }

        // A new list drops what was added to the old one; the box's own list comes back on demand.
        item->setAppAfterChoices(choices, hidden);
        // Setting the list again also removes the warning, and the count returns to the size of
        // the shared list.
        QCOMPARE(comboBox->toolTip(), QString());
        QCOMPARE(comboBox->count(), hidden == QLatin1String("other") ? 4 : 3);
        // A list of the box's own replaces the shared one, again with "(Not set)" first.
        item->setAppAfterNames({{QStringLiteral("Mail"), QStringLiteral("mail")}});
        QCOMPARE(comboTexts(comboBox), QStringList({QStringLiteral("(Not set)"), QStringLiteral("Mail")}));
        // "gone" is not in that list, so it is added at the top with its name as the text.
        item->setCurrentAppAfterName(QStringLiteral("gone"));
        QCOMPARE(comboTexts(comboBox), QStringList({QStringLiteral("gone"), QStringLiteral("(Not set)"), QStringLiteral("Mail")}));
        // None of these calls from code asked for a change.
        QCOMPARE(asked.calls.size(), 0);
    }

    // While a column has a box, its cell reports no display text and uses the box's size hint, and
    // the box is set as the tree's item widget for that cell. Columns without a box keep their
    // text and have no hint.
    void comboBoxCellData()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setText(PhaseColumn, QStringLiteral("under the box"));
        item->setText(CommandColumn, QStringLiteral("app --run"));
        item->setComboBoxExist(PhaseColumn, true);
        item->setStandartPhases();

        QVERIFY(item->data(PhaseColumn, Qt::DisplayRole).isNull());
        QCOMPARE(item->data(PhaseColumn, Qt::SizeHintRole), QVariant(item->findComboBox(PhaseColumn)->sizeHint()));
        QCOMPARE(item->text(CommandColumn), QStringLiteral("app --run"));
        QVERIFY(item->data(CommandColumn, Qt::SizeHintRole).isNull());
        QCOMPARE(m_tree.itemWidget(item, PhaseColumn), item->findComboBox(PhaseColumn));

        // Removing the box brings back the text stored under it and takes the widget out of the
        // tree.
        item->setComboBoxExist(PhaseColumn, false);
        QCOMPARE(item->text(PhaseColumn), QStringLiteral("under the box"));
        QVERIFY(!m_tree.itemWidget(item, PhaseColumn));
    }

    void comboBoxReadsLikeCellText()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setComboBoxExist(PhaseColumn, true);
        item->setStandartPhases();
        QComboBox *comboBox = item->findComboBox(PhaseColumn);
        comboBox->resize(160, comboBox->sizeHint().height());

        // Drawn by the built-in style of the tests, which shades buttons from an opaque copy
        // of the button colour: the box must come out in the cell's colour, not black.
        const QImage image = comboBox->grab().toImage();
        const QColor base = comboBox->palette().color(QPalette::Base);
        int darkPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Counts pixels whose gray level is below 64, that is, near black.
                darkPixels += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
            }
        }
        // Fewer than a quarter of the pixels may be near black; on failure the count is printed.
        QVERIFY2(darkPixels < image.width() * image.height() / 4, qPrintable(QString::number(darkPixels)));
        // A pixel near the top middle must lie within 48 gray levels of the Base colour.
        QVERIFY(qAbs(qGray(image.pixel(image.width() / 2, 2)) - qGray(base.rgb())) < 48);
        // The box draws its text in the cell's Text colour over a button colour that is fully
        // transparent.
        QCOMPARE(comboBox->palette().color(QPalette::ButtonText), comboBox->palette().color(QPalette::Text));
        QCOMPARE(comboBox->palette().color(QPalette::Button).alpha(), 0);
    }

    void comboBoxSizeHintInAHiddenTree()
    {
        // A tree on a tab that is not shown: its boxes are never shown either.
        QWidget window;
        // The window is shown while the tree inside it stays hidden, so the box never becomes
        // visible.
        window.show();
        auto *tree = new AutostartTreeWidget(&window);
        tree->setColumnCount(ColumnCount);
        tree->hide();
        auto *top = new AutostartTopItem(tree, VeltDMFile);
        top->setExpanded(true);
        auto *item = new ChooseAutoStartItem(QStringLiteral("/x/greeter.desktop"), top);
        item->setComboBoxExist(TriggerColumn, true);
        item->setTriggers({BeforeShowLoginDialog, AfterShowLoginDialog});
        item->setCurrentTrigger(BeforeShowLoginDialog);

        QComboBox *comboBox = item->findComboBox(TriggerColumn);
        const int textWidth = comboBox->fontMetrics().horizontalAdvance(AutostartUserNames::triggerUserName(BeforeShowLoginDialog));
        // The hint must still be wider than the current label even though the box was never laid
        // out; on failure both widths are printed.
        QVERIFY2(item->data(TriggerColumn, Qt::SizeHintRole).toSize().width() > textWidth,
                 qPrintable(QStringLiteral("%1 for a text of %2").arg(item->data(TriggerColumn, Qt::SizeHintRole).toSize().width()).arg(textWidth)));

        // The hint follows the entries, also once the box was measured.
        const QSize before = item->data(TriggerColumn, Qt::SizeHintRole).toSize();
        // A label three times as long is used to make the box wider.
        const QString longer = AutostartUserNames::triggerUserName(BeforeShowLoginDialog).repeated(3);
        item->setItems(comboBox, {{longer, 0}});
        const QSize after = item->data(TriggerColumn, Qt::SizeHintRole).toSize();
        QVERIFY(after.width() > comboBox->fontMetrics().horizontalAdvance(longer));
        // The hint grows by exactly the difference between the two text widths, so the rest of the
        // box's width stays the same.
        QCOMPARE(after.width() - before.width(),
                 comboBox->fontMetrics().boundingRect(longer).width() -
                     comboBox->fontMetrics().boundingRect(AutostartUserNames::triggerUserName(BeforeShowLoginDialog)).width());
        // The cell hint is the box's own minimumSizeHint.
        QCOMPARE(comboBox->minimumSizeHint(), after);
    }

    void comboBoxesFollowTheirDeletion()
    {
        ChooseAutoStartItem *item = newChooseItem();
        for (int column : {TriggerColumn, PhaseColumn, AppAfterColumn}) {
            item->setComboBoxExist(column, true);
        }
        // QPointer turns null once its box is deleted, which lets the test observe deletions.
        QPointer<QComboBox> triggers = item->findComboBox(TriggerColumn);
        QPointer<QComboBox> phases = item->findComboBox(PhaseColumn);
        // A raw copy is kept so that the deleted address can still be looked up afterwards.
        QComboBox *const deletedPhases = phases;
        QPointer<QComboBox> appAfter = item->findComboBox(AppAfterColumn);
        // The reverse lookup returns the column of a box; a null box gives -1.
        QCOMPARE(item->findComboBoxColumn(phases), int(PhaseColumn));
        QCOMPARE(item->findComboBoxColumn(nullptr), -1);

        // Creating a box twice keeps the first one.
        item->setComboBoxExist(TriggerColumn, true);
        QCOMPARE(item->findComboBox(TriggerColumn), triggers.data());

        // A box deleted from outside is noticed by the item: it no longer counts as existing, is
        // not found by column or by address, and its cell gives no size hint.
        delete phases;
        QVERIFY(!item->isComboBoxExist(PhaseColumn));
        QCOMPARE(item->findComboBox(PhaseColumn), nullptr);
        QCOMPARE(item->findComboBoxColumn(deletedPhases), -1);
        QCOMPARE(item->findComboBoxColumn(triggers), int(TriggerColumn));
        QVERIFY(item->data(PhaseColumn, Qt::SizeHintRole).isNull());
        // Filling the missing box does nothing, and the phase falls back to FirstPhase.
        item->setStandartPhases();
        QCOMPARE(item->currentPhase(), FirstPhase);

        // Turning a box off deletes the widget.
        item->setComboBoxExist(AppAfterColumn, false);
        QVERIFY(!appAfter);
        QVERIFY(!item->isComboBoxExist(AppAfterColumn));

        // A column whose box was deleted can get a new one.
        item->setComboBoxExist(PhaseColumn, true);
        QVERIFY(item->findComboBox(PhaseColumn));
        QCOMPARE(item->findComboBoxColumn(item->findComboBox(PhaseColumn)), int(PhaseColumn));

        // The item takes its boxes with it.
        delete item;
        QVERIFY(!triggers);
        // The item is already gone; the tree is cleared as well, and `init()` clears it again
        // before the next slot.
        m_tree.clear();
    }

    // An item outside a tree has no tree to place a widget in, so no box is created.
    void comboBoxNeedsATree()
    {
        ChooseAutoStartItem loose(QStringLiteral("/x/a.desktop"), nullptr);
        loose.setComboBoxExist(TriggerColumn, true);
        QVERIFY(!loose.isComboBoxExist(TriggerColumn));
    }

    // Clearing the tree deletes its items, and each item's boxes go with it.
    void clearingTheTreeTakesTheBoxes()
    {
        ChooseAutoStartItem *item = newChooseItem();
        item->setComboBoxExist(TriggerColumn, true);
        QPointer<QComboBox> comboBox = item->findComboBox(TriggerColumn);
        m_tree.clear();
        QVERIFY(!comboBox);
    }
};

// The macro supplies the test's main function for this class.
VELT_KCM_TEST_MAIN(AutostartItemsTest)

#include "autostartitemstest.moc"
