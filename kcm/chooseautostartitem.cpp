/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "chooseautostartitem.h"

#include "autostartcolumns.h"
#include "autostartmodel.h"
#include "autostarttreewidget.h"
#include "autostartusernames.h"
#include "runafterchoicemodel.h"

#include <KLocalizedString>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace AutostartColumns;

namespace {
/**
 * A combo box in a cell of the tree. It sizes itself to its longest entry, as a combo box
 * adjusting to its contents does, but measures each text once for all boxes: the tree
 * asks every box of every row for its size. A run-after box lists every application of
 * the tab and sizes itself to its current entry only; its list opens as wide as the
 * longest entry.
 *
 * The tree is the one stop of the keyboard: the box takes no focus of its own and is
 * opened from the tree's current row. A wheel turned over it scrolls the tree instead of
 * changing the choice unseen.
 */
class CellComboBox : public QComboBox
{
public:
    explicit CellComboBox(QWidget *parent)
        : QComboBox(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        // Connects to the box's own initial model, so the cached size hint is dropped whenever
        // those entries change.
        watchModel();
        // A run-after box measures only its current entry, so a new current index must drop the
        // cached hint; for other boxes this only costs one new measurement.
        connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
            forgetSizeHint();
        });
    }

    /** Shows @p entries instead of the box's own list; the box takes ownership. */
    void useModel(QAbstractItemModel *entries)
    {
        // Cuts the old model's connections, so changes in a list the box no longer shows stop
        // clearing its hint.
        for (const QMetaObject::Connection &connection : qAsConst(m_modelConnections)) {
            disconnect(connection);
        }
        // The box deletes the list it made itself, or a shared view it was given.
        entries->setParent(this);
        setModel(entries);
        watchModel();
        // The new list has other texts, so the old size is stale.
        forgetSizeHint();
    }

    bool sizesToCurrentEntry() const
    {
        // The kind of box follows from its model: only a box showing a RunAfterChoiceModel sizes
        // itself to its current entry.
        return qobject_cast<const RunAfterChoiceModel *>(model()) != nullptr;
    }

    QSize sizeHint() const override
    {
        // The hint is cached until forgetSizeHint() clears it.
        if (m_sizeHint.isValid()) {
            return m_sizeHint;
        }
        const QFontMetrics metrics = fontMetrics();
        const QString fontKey = font().key();
        bool hasIcon = false;
        // An empty box still gets the width of seven 'x' characters instead of collapsing; with
        // entries, the width starts at 0 and grows to the widest entry measured.
        int width = count() == 0 ? 7 * metrics.horizontalAdvance(QLatin1Char('x')) : 0;
        const auto measure = [&](int i) {
            // An entry with an icon adds the icon width plus a 4-pixel gap: text 80 wide with a
            // 16-pixel icon counts as 100.
            int entryWidth = textWidth(metrics, fontKey, itemText(i));
            const QVariant decoration = itemData(i, Qt::DecorationRole);
            if (decoration.isValid() && !qvariant_cast<QIcon>(decoration).isNull()) {
                hasIcon = true;
                entryWidth += iconSize().width() + 4;
            }
            width = qMax(width, entryWidth);
        };
        if (sizesToCurrentEntry()) {
            // A run-after box with no current entry (index -1) measures nothing, so its content
            // width stays 0.
            if (currentIndex() >= 0) {
                measure(currentIndex());
            }
        } else {
            for (int i = 0; i < count(); ++i) {
                measure(i);
            }
        }
        // The height is the font height rounded up, at least 14, plus 2: a height of 13.6 gives 14
        // + 2 = 16. It rises to the icon height plus 2 when any measured entry has an icon.
        int height = qMax(int(std::ceil(QFontMetricsF(font()).height())), 14) + 2;
        if (hasIcon) {
            height = qMax(height, iconSize().height() + 2);
        }
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // The style adds the frame, arrow and margins around the content size, and the result is
        // kept in the mutable cache.
        m_sizeHint = style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(width, height), this);
        return m_sizeHint;
    }

    QSize minimumSizeHint() const override
    {
        // Keeping the minimum equal to the hint stops the tree from squeezing the box below its
        // measured contents.
        return sizeHint();
    }

    void showPopup() override
    {
        if (sizesToCurrentEntry()) {
            // The box is as wide as its current entry; its list must show every entry whole.
            QAbstractItemView *list = view();
            // Leaves room for the list's frame on both sides, a vertical scroll bar and the
            // default frame on both sides.
            const int frame =
                2 * list->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            // The list is never narrower than the box itself; only its minimum is set, so the
            // popup can still grow.
            list->setMinimumWidth(qMax(width(), list->sizeHintForColumn(modelColumn()) + frame));
        }
        QComboBox::showPopup();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // A new font or style changes every measurement, so the cached hint is dropped.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            forgetSizeHint();
        }
        QComboBox::changeEvent(event);
    }

    void wheelEvent(QWheelEvent *event) override
    {
        // Ignoring the event passes it on to the parent widget, so the tree scrolls.
        event->ignore();
    }

private:
    void forgetSizeHint()
    {
        m_sizeHint = QSize();
    }

    void watchModel()
    {
        const auto forget = [this] {
            forgetSizeHint();
        };
        QAbstractItemModel *entries = model();
        // Each connection is kept so useModel() can cut it later; any change to rows, data or
        // layout drops the hint.
        m_modelConnections = {
            connect(entries, &QAbstractItemModel::rowsInserted, this, forget),
            connect(entries, &QAbstractItemModel::rowsRemoved, this, forget),
            connect(entries, &QAbstractItemModel::rowsMoved, this, forget),
            connect(entries, &QAbstractItemModel::dataChanged, this, forget),
            connect(entries, &QAbstractItemModel::modelReset, this, forget),
            connect(entries, &QAbstractItemModel::layoutChanged, this, forget),
        };
    }

    static int textWidth(const QFontMetrics &metrics, const QString &fontKey, const QString &text)
    {
        // One static cache serves every CellComboBox. It is keyed first by the font key, so the
        // same text in two fonts is measured separately.
        static QHash<QString, QHash<QString, int>> widthsByFont;
        QHash<QString, int> &widths = widthsByFont[fontKey];
        const auto known = widths.constFind(text);
        if (known != widths.constEnd()) {
            return *known;
        }
        // Once one font's table passes 100000 texts, it is emptied whole before the new insert,
        // which bounds its size; later texts are simply measured again.
        if (widths.size() > 100000) {
            widths.clear();
        }
        // The stored value is the bounding-rectangle width of the text.
        return *widths.insert(text, metrics.boundingRect(text).width());
    }

    mutable QSize m_sizeHint;
    QVector<QMetaObject::Connection> m_modelConnections;
};
} // namespace

// ChooseItemType lets operator<() recognise other rows of this class by their type before casting.
ChooseAutoStartItem::ChooseAutoStartItem(const QString &filePath, QTreeWidgetItem *parent)
    : CheckableAutoStartItem(filePath, Autostart::ChooseItemType, parent)
{
}

ChooseAutoStartItem::~ChooseAutoStartItem()
{
    // Each deletion takes the box out of the hashes through removeComboBoxStartup().
    const QList<QComboBox *> comboBoxes = m_comboBoxes.values();
    qDeleteAll(comboBoxes);
}

void ChooseAutoStartItem::setComboBoxExist(int column, bool exist)
{
    QTreeWidget *tree = treeWidget();
    if (exist) {
        // Creating a box twice does nothing, and without a tree there is no cell to put it in, so
        // the call is silently skipped.
        if (!tree || m_comboBoxes.contains(column)) {
            return;
        }
        // The tree is only the first parent; setItemWidget() places the box in the cell.
        auto *comboBox = new CellComboBox(tree);
        // The box should read like the cell text around it, not like a button. The clear
        // button colour keeps the colour of the cell: styles that shade buttons from an
        // opaque copy of it (Fusion drops the alpha) then paint a plain cell-coloured box,
        // where the clear black of Qt::transparent gave a black box with black text.
        QPalette palette = comboBox->palette();
        // The text colour of the current colour group is applied to the button text of all three
        // groups, so the box looks the same when inactive or disabled.
        const QColor textColor = palette.text().color();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QColor clearButton = palette.color(group, QPalette::Base);
            clearButton.setAlpha(0);
            palette.setColor(group, QPalette::ButtonText, textColor);
            palette.setColor(group, QPalette::Button, clearButton);
            palette.setColor(group, QPalette::Shadow, Qt::transparent);
        }
        comboBox->setPalette(palette);
        // The view gives the box its geometry; shown without one, the box would first size
        // itself to its contents, for nothing.
        comboBox->resize(comboBox->size());
        // Whoever deletes the box, this connection keeps both hashes in step.
        QObject::connect(comboBox, &QObject::destroyed, this, &ChooseAutoStartItem::removeComboBoxStartup);
        // Only activated is forwarded, and setCurrentIndex() does not emit it, so only a user's
        // choice reaches askChange().
        QObject::connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, &ChooseAutoStartItem::slotIndexChanged);
        tree->setItemWidget(this, column, comboBox);
        // The two hashes are kept as inverses: column to box for lookups, and box to column to
        // find the sender in slotIndexChanged().
        m_comboBoxes.insert(column, comboBox);
        m_comboBoxColumns.insert(comboBox, column);
    } else {
        QComboBox *comboBox = m_comboBoxes.value(column);
        if (!comboBox) {
            return;
        }
        if (tree) {
            tree->setItemWidget(this, column, nullptr);
        }
        // The view only schedules the deletion; deleting now keeps the cell, the hashes and
        // the focus chain in step. The hashes follow through removeComboBoxStartup().
        delete comboBox;
    }
    // The early returns skip this, so the tab order is rebuilt only after a box was actually
    // created or deleted, and only in the project's own tree class.
    if (auto *autostartTree = qobject_cast<AutostartTreeWidget *>(tree)) {
        autostartTree->updateTabOrder();
    }
}

bool ChooseAutoStartItem::isComboBoxExist(int column) const
{
    return m_comboBoxes.contains(column);
}

QComboBox *ChooseAutoStartItem::findComboBox(int column) const
{
    return m_comboBoxes.value(column);
}

int ChooseAutoStartItem::findComboBoxColumn(QComboBox *comboBox) const
{
    // Returns -1 for null or for a box belonging to another item.
    return m_comboBoxColumns.value(comboBox, -1);
}

bool ChooseAutoStartItem::isComboBoxEnabled(int column) const
{
    QComboBox *comboBox = findComboBox(column);
    return comboBox && comboBox->isEnabled();
}

void ChooseAutoStartItem::setComboBoxEnable(int column, bool enable)
{
    if (QComboBox *comboBox = findComboBox(column)) {
        comboBox->setEnabled(enable);
    }
}

void ChooseAutoStartItem::setTriggers(const QList<Autostart::EntryTrigger> &triggers)
{
    QList<QPair<QString, QVariant>> items;
    for (Autostart::EntryTrigger trigger : triggers) {
        // Each trigger's int becomes its data, so setItems() inserts it at the index equal to that
        // value. In an empty box, 2 inserted first lands at 0 (past the end appends), then 0 goes
        // in front, giving the order 0, 2.
        items.append({AutostartUserNames::triggerUserName(trigger), int(trigger)});
    }
    setItems(findComboBox(TriggerColumn), items);
}

void ChooseAutoStartItem::setPhases(const QList<Autostart::EntryPhase> &phases)
{
    QList<QPair<QString, QVariant>> items;
    for (Autostart::EntryPhase phase : phases) {
        items.append({AutostartUserNames::phaseUserName(phase), int(phase)});
    }
    setItems(findComboBox(PhaseColumn), items);
}

void ChooseAutoStartItem::setStandartPhases()
{
    setPhases({Autostart::FirstPhase, Autostart::SecondPhase});
}

void ChooseAutoStartItem::setAppAfterNames(const QList<AppNameData> &names)
{
    auto *comboBox = static_cast<CellComboBox *>(findComboBox(AppAfterColumn));
    // Any model other than a QStandardItemModel, such as a shared run-after list, is replaced by a
    // fresh one owned by the box before filling, since setItems() fills a standard model.
    if (comboBox && !qobject_cast<QStandardItemModel *>(comboBox->model())) {
        comboBox->useModel(new QStandardItemModel(comboBox));
    }
    QList<QPair<QString, QVariant>> items;
    items.reserve(names.size() + 1);
    // The "(Not set)" data is a string, not an int, so this list takes the bulk path in
    // setItems(), and currentAppAfterName() returns an empty name for it.
    items.append({i18n("(Not set)"), QVariant(QString(QLatin1String("")))});
    for (const AppNameData &name : names) {
        items.append({name.first, name.second});
    }
    // The warning icon sits on the current entry, which is about to be cleared, so the icon and
    // tool tip are reset first.
    resetWarningForCurrentAppAfterName();
    setItems(findComboBox(AppAfterColumn), items);
}

void ChooseAutoStartItem::setAppAfterChoices(const SharedRunAfterChoices &choices, const QString &hiddenApp)
{
    auto *comboBox = static_cast<CellComboBox *>(findComboBox(AppAfterColumn));
    if (!comboBox) {
        return;
    }
    resetWarningForCurrentAppAfterName();
    // Blocks the box's own signals while its list changes, so no activated or index signal
    // escapes.
    const QSignalBlocker blocker(comboBox);
    if (auto *entries = qobject_cast<RunAfterChoiceModel *>(comboBox->model())) {
        // An existing shared model is refreshed in place, which keeps the box's model connections.
        entries->setChoices(choices, hiddenApp);
    } else {
        // Reached only while the box has no shared model yet; useModel() makes the box the model's
        // parent.
        comboBox->useModel(new RunAfterChoiceModel(choices, hiddenApp, i18n("(Not set)"), comboBox));
    }
}

void ChooseAutoStartItem::setItems(QComboBox *comboBox, const QList<QPair<QString, QVariant>> &items)
{
    if (!comboBox) {
        return;
    }
    // Clearing and refilling under the blocker emits no activated, so askChange() stays quiet.
    const QSignalBlocker blocker(comboBox);
    comboBox->clear();
    // If any pair carries int data, every pair takes the one-by-one path below.
    const bool placed = std::any_of(items.begin(), items.end(), [](const QPair<QString, QVariant> &item) {
        return item.second.userType() == QMetaType::Int;
    });
    auto *entries = qobject_cast<QStandardItemModel *>(comboBox->model());
    if (entries && !placed) {
        // All at once: a run-after box of every row lists every application.
        QList<QStandardItem *> rows;
        rows.reserve(items.size());
        for (const QPair<QString, QVariant> &item : items) {
            auto *row = new QStandardItem(item.first);
            // Qt::UserRole is where QComboBox keeps item data, so findData() and currentData() see
            // these values.
            row->setData(item.second, Qt::UserRole);
            rows.append(row);
        }
        entries->invisibleRootItem()->appendRows(rows);
        return;
    }
    for (const QPair<QString, QVariant> &item : items) {
        if (item.second.userType() == QMetaType::Int) {
            // An index at or past the end appends, as QComboBox::insertItem() does.
            comboBox->insertItem(item.second.toInt(), QIcon(), item.first, item.second);
        } else {
            comboBox->addItem(QIcon(), item.first, item.second);
        }
    }
}

void ChooseAutoStartItem::setCurrentTrigger(Autostart::EntryTrigger trigger)
{
    // The user name is passed as the text, so a trigger missing from the box is added under a
    // readable label.
    setCurrentData(findComboBox(TriggerColumn), int(trigger), AutostartUserNames::triggerUserName(trigger));
}

Autostart::EntryTrigger ChooseAutoStartItem::currentTrigger() const
{
    // With no box the data is null, and its toInt() is 0, so triggerFromInt(0) is returned.
    return AutostartModel::triggerFromInt(getCurrentData(findComboBox(TriggerColumn)).toInt());
}

void ChooseAutoStartItem::setCurrentPhase(Autostart::EntryPhase phase)
{
    setCurrentData(findComboBox(PhaseColumn), int(phase), AutostartUserNames::phaseUserName(phase));
}

Autostart::EntryPhase ChooseAutoStartItem::currentPhase() const
{
    return AutostartModel::phaseFromInt(getCurrentData(findComboBox(PhaseColumn)).toInt());
}

void ChooseAutoStartItem::setCurrentAppAfterName(const QString &appName)
{
    setCurrentAppAfterName(appName, appName);
}

void ChooseAutoStartItem::setCurrentAppAfterName(const QString &appName, const QString &text)
{
    resetWarningForCurrentAppAfterName();
    setCurrentData(findComboBox(AppAfterColumn), appName, text.isEmpty() ? appName : text);
}

QString ChooseAutoStartItem::currentAppAfterName() const
{
    return getCurrentData(findComboBox(AppAfterColumn)).toString();
}

void ChooseAutoStartItem::setCurrentData(QComboBox *comboBox, const QVariant &data, const QString &text)
{
    if (!comboBox) {
        return;
    }
    const QSignalBlocker blocker(comboBox);
    // A run-after box lists every application of its tab: look its entry up, not through.
    const auto *shared = qobject_cast<const RunAfterChoiceModel *>(comboBox->model());
    // A shared model maps data to a row itself; otherwise the match is exact and case-sensitive on
    // Qt::UserRole, so "Foo" does not find "foo".
    int index = shared ? shared->rowOf(data) : comboBox->findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // A value missing from the list is inserted at the top, so the current choice is still
        // shown.
        comboBox->insertItem(0, QIcon(), text, data);
        index = 0;
    }
    comboBox->setCurrentIndex(index);
}

QVariant ChooseAutoStartItem::getCurrentData(QComboBox *comboBox) const
{
    if (!comboBox) {
        return QVariant();
    }
    return comboBox->currentData(Qt::UserRole);
}

void ChooseAutoStartItem::setWarningForCurrentAppAfterName(const QString &text)
{
    QComboBox *comboBox = findComboBox(AppAfterColumn);
    if (!comboBox) {
        return;
    }
    comboBox->setToolTip(text);
    // The icon is tied to the entry current at this call; a later change of selection leaves it on
    // that entry, which is why refills and reselection reset the warning first.
    comboBox->setItemIcon(comboBox->currentIndex(), text.isEmpty() ? QIcon() : comboBox->style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

void ChooseAutoStartItem::resetWarningForCurrentAppAfterName()
{
    setWarningForCurrentAppAfterName(QString());
}

QVariant ChooseAutoStartItem::data(int column, int role) const
{
    // For a cell with a box, an empty display value keeps text from being painted under it, and
    // the box's hint sets the cell size.
    if (role == Qt::DisplayRole || role == Qt::SizeHintRole) {
        if (QComboBox *comboBox = findComboBox(column)) {
            return role == Qt::DisplayRole ? QVariant() : QVariant(comboBox->sizeHint());
        }
    }
    return CheckableAutoStartItem::data(column, role);
}

bool ChooseAutoStartItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *tree = treeWidget();
    // A detached item compares column 0.
    const int column = tree ? tree->sortColumn() : 0;

    const QComboBox *own = findComboBox(column);
    // Compares the box's data, not its text, so triggers and phases sort by their enum ints rather
    // than by translated names.
    const QVariant left = own ? own->currentData(Qt::UserRole) : data(column, Qt::DisplayRole);

    QVariant right;
    const QComboBox *others = nullptr;
    // The cheap type check comes before the dynamic_cast.
    if (other.type() == Autostart::ChooseItemType) {
        if (const auto *chooseItem = dynamic_cast<const ChooseAutoStartItem *>(&other)) {
            others = chooseItem->findComboBox(column);
        }
    }
    // Another row without a box in this column compares by its display data.
    right = others ? others->currentData(Qt::UserRole) : other.data(column, Qt::DisplayRole);

    return variantLessThan(left, right);
}

namespace {
bool isIntegral(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QChar:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant &value)
{
    return value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

qint64 integralValue(const QVariant &value)
{
    // A QChar compares by its UTF-16 code unit: 'A' < 'B' because 65 < 66.
    if (value.userType() == QMetaType::QChar) {
        return value.toChar().unicode();
    }
    return value.toLongLong();
}

double floatingValue(const QVariant &value)
{
    // Integral values go through integralValue(), so a QChar also becomes its code unit as a
    // double.
    return isIntegral(value) ? double(integralValue(value)) : value.toDouble();
}
} // namespace

bool ChooseAutoStartItem::variantLessThan(const QVariant &a, const QVariant &b)
{
    // An int against a double compares as doubles: 3 against 2.5 gives 3.0 < 2.5, which is false.
    if (isIntegral(b)) {
        if (isIntegral(a)) {
            return integralValue(a) < integralValue(b);
        }
        if (isFloating(a)) {
            return floatingValue(a) < floatingValue(b);
        }
    } else if (isFloating(b) && (isIntegral(a) || isFloating(a))) {
        return floatingValue(a) < floatingValue(b);
    }
    // Anything else, including a number against a string, compares as text, so "10" and 9 are
    // compared as the strings "10" and "9".
    return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
}

void ChooseAutoStartItem::slotIndexChanged(int index)
{
    Q_UNUSED(index)
    auto *comboBox = qobject_cast<QComboBox *>(sender());
    const int column = findComboBoxColumn(comboBox);
    // A box that is not in the hashes emits nothing.
    if (column < 0) {
        return;
    }
    // Emits the entry's data rather than its index, so listeners get the trigger or phase int, or
    // the application file name.
    Q_EMIT askChange(this, column, comboBox->currentData(Qt::UserRole));
}

void ChooseAutoStartItem::removeComboBoxStartup(QObject *object)
{
    // The box is being destroyed: compare addresses only, never cast it down.
    for (auto it = m_comboBoxColumns.begin(); it != m_comboBoxColumns.end(); ++it) {
        // Returns right after erase(), because the iterator is no longer valid once its entry is
        // erased.
        if (static_cast<QObject *>(it.key()) == object) {
            m_comboBoxes.remove(it.value());
            m_comboBoxColumns.erase(it);
            return;
        }
    }
}
