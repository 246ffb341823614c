/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "autostarttreewidget.h"

#include "autostartitem.h"
#include "autostartmodel.h"
#include "dialogpresenter.h"

#include <KLocalizedString>
#include <KService>

#include "autostartcolumns.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

namespace {
const QString uriListMimeType()
{
    return QStringLiteral("text/uri-list");
}

// The widest cell of the column among the rows below @p parent, at any depth and expanded
// or not. The delegate's hint already is the row's own size hint where it has one (a cell
// widget's), else the size of what it draws.
// @p indent is added per level below the top, for the column that holds the tree.
int widestBelow(const QAbstractItemView *view, const QModelIndex &parent, int column, int indent = 0, int offset = 0)
{
    const QAbstractItemModel *model = view->model();
    int width = 0;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        width = qMax(width, offset + view->sizeHintForIndex(model->index(row, column, parent)).width());
        width = qMax(width, widestBelow(view, model->index(row, 0, parent), column, indent, offset + indent));
    }
    return width;
}
/**
 * A header whose long labels take two lines: the labels of the short columns are longer
 * than anything the columns hold, and would take the width the names and commands need.
 */
class WrappingHeaderView : public QHeaderView
{
public:
    explicit WrappingHeaderView(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        setDefaultAlignment(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | int(Qt::TextWordWrap)));
        setSectionsClickable(true);
        setHighlightSections(false);
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
        if (!text.contains(QLatin1Char(' '))) {
            return size;
        }
        const QFontMetrics metrics = fontMetrics();
        const int oneLine = metrics.horizontalAdvance(text);
        // Two lines of about half the text each; never narrower than its longest word.
        int limit = oneLine / 2 + metrics.averageCharWidth() * 2;
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &word : words) {
            limit = qMax(limit, metrics.horizontalAdvance(word));
        }
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, limit, 10000), Qt::TextWordWrap, text);
        size.setWidth(size.width() - oneLine + wrapped.width());
        size.setHeight(qMax(size.height(), size.height() - metrics.height() + wrapped.height()));
        return size;
    }
};
} // namespace

AutostartTreeWidget::AutostartTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeader(new WrappingHeaderView(this));
    setAlternatingRowColors(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // The width left by the columns goes to the stretch columns, not to the last one.
    header()->setStretchLastSection(false);
}

AutostartTreeWidget::~AutostartTreeWidget() = default;

void AutostartTreeWidget::setAutostartModel(AutostartModel *model)
{
    m_model = model;
}

AutostartModel *AutostartTreeWidget::autostartModel() const
{
    return m_model;
}

void AutostartTreeWidget::setStartFocusWidget(QWidget *widget)
{
    m_startFocusWidget = widget;
}

QWidget *AutostartTreeWidget::startFocusWidget() const
{
    return m_startFocusWidget;
}

void AutostartTreeWidget::setNextFocusWidget(QWidget *widget)
{
    m_nextFocusWidget = widget;
}

QWidget *AutostartTreeWidget::nextFocusWidget() const
{
    return m_nextFocusWidget;
}

void AutostartTreeWidget::setDialogPresenter(DialogPresenter *presenter)
{
    m_presenter = presenter;
}

DialogPresenter *AutostartTreeWidget::dialogPresenter() const
{
    return m_presenter ? m_presenter : DialogPresenter::defaultPresenter();
}

QStringList AutostartTreeWidget::mimeTypes() const
{
    return {uriListMimeType()};
}

QMimeData *AutostartTreeWidget::mimeData(const QList<QTreeWidgetItem *> items) const
{
    if (items.size() != 1) {
        return nullptr;
    }
    const auto *item = dynamic_cast<const AutostartItem *>(items.first());
    if (!item) {
        return nullptr;
    }
    auto *data = new QMimeData;
    // Encoded, so that a path with blanks or non-ASCII letters stays one valid URI.
    data->setData(uriListMimeType(), QUrl::fromLocalFile(item->filePath()).toEncoded());
    return data;
}

bool AutostartTreeWidget::dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action)
{
    Q_UNUSED(parent)
    Q_UNUSED(index)
    Q_UNUSED(action)
    if (!m_model || !data) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) {
        return false;
    }
    bool added = false;
    for (const QUrl &url : urls) {
        if (url.isValid() && url.scheme() == QLatin1String("file")) {
            const QString path = url.path(QUrl::FullyDecoded);
            const KService::Ptr service(new KService(path));
            if (!m_model->addXdgItem(service)) {
                dialogPresenter()->warning(this, i18n("Warning"), i18n("Unable to add \"%1\" to autostart!", path));
                return false;
            }
            added = true;
        } else {
            dialogPresenter()->warning(this, i18n("Warning"), i18n("Unable to process item!"));
        }
    }
    return added;
}

Qt::DropActions AutostartTreeWidget::supportedDropActions() const
{
    return Qt::CopyAction;
}

void AutostartTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that started in this process has a source; only files from outside are added.
    if (!event->source() && event->mimeData()->hasFormat(uriListMimeType())) {
        setState(DraggingState);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void AutostartTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class places the drop indicator and scrolls; the answer is ours.
    QTreeWidget::dragMoveEvent(event);
    if (event->mimeData()->hasFormat(uriListMimeType())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void AutostartTreeWidget::updateTabOrder()
{
    if (m_tabOrderUpdatePending) {
        return;
    }
    m_tabOrderUpdatePending = true;
    QMetaObject::invokeMethod(this, &AutostartTreeWidget::rebuildTabOrder, Qt::QueuedConnection);
}

void AutostartTreeWidget::rebuildTabOrder()
{
    // One stop for the whole tree: the boxes in its cells take no focus and open from the
    // current row (keyPressEvent()), so Tab passes a tree of any length in one press.
    if (m_startFocusWidget) {
        QWidget::setTabOrder(m_startFocusWidget, this);
    }
    if (m_nextFocusWidget) {
        QWidget::setTabOrder(this, m_nextFocusWidget);
    }
    m_tabOrderUpdatePending = false;
    Q_EMIT tabOrderUpdated();
}

void AutostartTreeWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool opens = key == Qt::Key_F2 || (alt && key == Qt::Key_Down);
    const int column = currentIndex().column();
    const bool onChoice = key == Qt::Key_Space && currentItem() && qobject_cast<QComboBox *>(itemWidget(currentItem(), column));
    if ((opens || onChoice) && openChoice(currentItem(), column)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

bool AutostartTreeWidget::openChoice(QTreeWidgetItem *item, int column)
{
    if (!item) {
        return false;
    }
    using namespace AutostartColumns;
    QList<int> columns {column, AppAfterColumn, PhaseColumn, TriggerColumn};
    for (int candidate : qAsConst(columns)) {
        auto *comboBox = qobject_cast<QComboBox *>(itemWidget(item, candidate));
        if (comboBox && comboBox->isEnabled() && !isColumnHidden(candidate)) {
            scrollTo(indexFromItem(item, candidate));
            comboBox->showPopup();
            return true;
        }
    }
    return false;
}

QModelIndex AutostartTreeWidget::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex index = QTreeWidget::moveCursor(cursorAction, modifiers);
    const auto isHeader = [this](const QModelIndex &candidate) {
        return candidate.isValid() && !(model()->flags(candidate) & Qt::ItemIsSelectable);
    };
    if (!isHeader(index)) {
        return index;
    }
    // A header ends a group: step on in the same direction, or stay where the cursor was.
    const bool down = cursorAction == MoveDown || cursorAction == MoveNext || cursorAction == MovePageDown || cursorAction == MoveHome;
    const bool up = cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MovePageUp || cursorAction == MoveEnd;
    if (!down && !up) {
        return index;
    }
    QModelIndex candidate = index;
    while (isHeader(candidate)) {
        const QModelIndex next = down ? indexBelow(candidate) : indexAbove(candidate);
        if (!next.isValid()) {
            return isHeader(currentIndex()) ? index : currentIndex();
        }
        candidate = next;
    }
    return candidate.sibling(candidate.row(), qMax(0, index.column()));
}

int AutostartTreeWidget::sizeHintForColumn(int column) const
{
    // The base hint only looks at expanded rows, and would read every cell a second time;
    // the indentation it adds to the tree's column is added here, per level.
    int width = 0;
    if (!header()->isHidden() && !header()->isSectionHidden(column)) {
        width = header()->sectionSizeHint(column);
    }
    const bool treeColumn = column == treePosition() || (treePosition() < 0 && column == 0);
    const int indent = treeColumn ? indentation() : 0;
    return qMax(width, widestBelow(this, rootIndex(), column, indent, treeColumn && rootIsDecorated() ? indent : 0));
}

int AutostartTreeWidget::sizeHintForColumnByParent(const QModelIndex &parent, int column) const
{
    return parent.isValid() ? widestBelow(this, parent, column) : 0;
}

void AutostartTreeWidget::setStretchColumns(const QList<int> &columns)
{
    m_stretchColumns = columns;
}

QList<int> AutostartTreeWidget::stretchColumns() const
{
    return m_stretchColumns;
}

void AutostartTreeWidget::scheduleFitColumns()
{
    if (m_fitColumnsPending) {
        return;
    }
    m_fitColumnsPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitColumns();
        },
        Qt::QueuedConnection);
}

void AutostartTreeWidget::fitColumns()
{
    m_fitColumnsPending = false;
    m_contentWidths.fill(-1, columnCount());
    shareWidth();
}

void AutostartTreeWidget::fitColumn(int column)
{
    if (m_contentWidths.size() != columnCount()) {
        fitColumns();
        return;
    }
    if (column >= 0 && column < m_contentWidths.size()) {
        m_contentWidths[column] = -1;
    }
    shareWidth();
}

void AutostartTreeWidget::shareWidth()
{
    const int columns = columnCount();
    if (m_contentWidths.size() != columns) {
        m_contentWidths.fill(-1, columns);
    }
    QVector<int> widths(columns, 0);
    int used = 0;
    for (int column = 0; column < columns; ++column) {
        if (isColumnHidden(column)) {
            continue;
        }
        // Measured once per change of the contents: measuring reads every row.
        if (m_contentWidths.at(column) < 0) {
            m_contentWidths[column] = sizeHintForColumn(column);
        }
        widths[column] = m_contentWidths.at(column);
        used += widths[column];
    }
    QList<int> stretch;
    for (int column : qAsConst(m_stretchColumns)) {
        if (column >= 0 && column < columns && !isColumnHidden(column)) {
            stretch.append(column);
        }
    }
    // The width of the view's area, not of the widget: a vertical scroll bar takes its share.
    int spare = viewport()->width() - used;
    if (!stretch.isEmpty() && spare != 0) {
        if (spare > 0) {
            // A third to the first, the rest to the last: the command is the longer text.
            int left = spare;
            for (int i = 0; i < stretch.size(); ++i) {
                const int share = i + 1 == stretch.size() ? left : spare / 3;
                widths[stretch.at(i)] += share;
                left -= share;
            }
        } else {
            // Too narrow: the stretch columns give up width, down to a few characters, so
            // that the short columns beside them stay whole; their cells then show their
            // full text in a tool tip.
            const int minimum = fontMetrics().averageCharWidth() * 12;
            int missing = -spare;
            for (int i = stretch.size() - 1; i >= 0 && missing > 0; --i) {
                const int column = stretch.at(i);
                const int give = qBound(0, widths[column] - minimum, missing);
                widths[column] -= give;
                missing -= give;
            }
        }
    }
    for (int column = 0; column < columns; ++column) {
        if (!isColumnHidden(column) && columnWidth(column) != widths[column]) {
            setColumnWidth(column, widths[column]);
        }
    }
}

void AutostartTreeWidget::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // The contents are as they were: only the share of the width changes.
    if (!m_stretchColumns.isEmpty()) {
        shareWidth();
    }
}

bool AutostartTreeWidget::isClipped(const QModelIndex &index) const
{
    if (!index.isValid() || index.data(Qt::DisplayRole).toString().isEmpty()) {
        return false;
    }
    // What the cell needs, as the delegate measures it, against the width it has.
    const int needed = sizeHintForIndex(index).width() + (index.column() == 0 ? indentation() * (index.parent().isValid() ? 1 : 0) : 0);
    return needed > columnWidth(index.column());
}

QModelIndex AutostartTreeWidget::cellIndex(QTreeWidgetItem *item, int column) const
{
    return indexFromItem(item, column);
}

QString AutostartTreeWidget::toolTipForIndex(const QModelIndex &index) const
{
    if (!index.isValid()) {
        return QString();
    }
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!isClipped(index)) {
        return own;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (own.isEmpty() || own == text) {
        return text;
    }
    return text + QLatin1Char('\n') + own;
}

bool AutostartTreeWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = toolTipForIndex(index);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        }
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void AutostartTreeWidget::setPlaceholderText(const QString &text)
{
    m_placeholderText = text;
    viewport()->update();
}

QString AutostartTreeWidget::placeholderText() const
{
    return m_placeholderText;
}

bool AutostartTreeWidget::hasNoEntries() const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->childCount() > 0 || dynamic_cast<const AutostartItem *>(topLevelItem(i))) {
            return false;
        }
    }
    return true;
}

void AutostartTreeWidget::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    if (m_placeholderText.isEmpty() || !hasNoEntries()) {
        return;
    }
    // Below the group headers, in the middle of what is left, greyed as a hint is.
    const int headersBottom = topLevelItemCount() > 0 ? visualItemRect(topLevelItem(topLevelItemCount() - 1)).bottom() + 1 : 0;
    QRect area = viewport()->rect().adjusted(0, headersBottom, 0, 0);
    const int margin = fontMetrics().height();
    area = area.adjusted(margin, margin, -margin, -margin);
    if (area.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    QColor color = palette().color(QPalette::Text);
    color.setAlphaF(0.5);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_placeholderText);
}
