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

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

namespace {
const QString uriListMimeType()
{
    return QStringLiteral("text/uri-list");
}

// The widest cell of the column among the rows below @p parent, at any depth and expanded
// or not. The delegate's hint already is the row's own size hint where it has one (a cell
// widget's), else the size of what it draws.
int widestBelow(const QAbstractItemView *view, const QModelIndex &parent, int column)
{
    const QAbstractItemModel *model = view->model();
    int width = 0;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        width = qMax(width, view->sizeHintForIndex(model->index(row, column, parent)).width());
        width = qMax(width, widestBelow(view, model->index(row, 0, parent), column));
    }
    return width;
}
} // namespace

AutostartTreeWidget::AutostartTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    setAlternatingRowColors(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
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
    QWidget *previous = m_startFocusWidget;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        chainCellWidgets(topLevelItem(i), &previous);
    }
    if (previous && m_nextFocusWidget) {
        QWidget::setTabOrder(previous, m_nextFocusWidget);
    }
    m_tabOrderUpdatePending = false;
    Q_EMIT tabOrderUpdated();
}

void AutostartTreeWidget::chainCellWidgets(QTreeWidgetItem *item, QWidget **previous) const
{
    const int columns = model()->columnCount();
    for (int column = 0; column < columns; ++column) {
        QWidget *widget = itemWidget(item, column);
        if (!widget) {
            continue;
        }
        if (*previous) {
            QWidget::setTabOrder(*previous, widget);
        }
        *previous = widget;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        chainCellWidgets(item->child(i), previous);
    }
}

int AutostartTreeWidget::sizeHintForColumn(int column) const
{
    // The base hint only looks at expanded rows; it adds the indentation of column 0.
    int width = QTreeWidget::sizeHintForColumn(column);
    if (!header()->isHidden() && !header()->isSectionHidden(column)) {
        width = qMax(width, header()->sectionSizeHint(column));
    }
    return qMax(width, widestBelow(this, rootIndex(), column));
}

int AutostartTreeWidget::sizeHintForColumnByParent(const QModelIndex &parent, int column) const
{
    return parent.isValid() ? widestBelow(this, parent, column) : 0;
}
