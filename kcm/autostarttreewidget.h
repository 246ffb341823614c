/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The tree of one scope on the settings page.
*/
#ifndef AUTOSTARTTREEWIDGET_H
#define AUTOSTARTTREEWIDGET_H

#include <QPointer>
#include <QTreeWidget>

class AutostartModel;
class DialogPresenter;

/**
 * The tree view of one autostart scope.
 *
 * Desktop entry files dropped from other applications are added to the model; an entry
 * can be dragged out as its file's URL. The keyboard focus chain runs from the start
 * focus widget to the tree and on to the next focus widget: the combo boxes in the cells
 * take no focus and open from the current row. Columns that hold combo boxes are sized by
 * the boxes, in collapsed rows too.
 */
class AutostartTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit AutostartTreeWidget(QWidget *parent = nullptr);
    ~AutostartTreeWidget() override;

    /** The model dropped files are added to; not owned. Without one, drops add nothing. */
    void setAutostartModel(AutostartModel *model);
    AutostartModel *autostartModel() const;

    /** The widget before the tree in the focus chain; not owned. */
    void setStartFocusWidget(QWidget *widget);
    QWidget *startFocusWidget() const;
    /** The widget after the tree in the focus chain; not owned. */
    void setNextFocusWidget(QWidget *widget);
    QWidget *nextFocusWidget() const;

    /** Shows the drop warnings; not owned. Null means DialogPresenter::defaultPresenter(). */
    void setDialogPresenter(DialogPresenter *presenter);
    DialogPresenter *dialogPresenter() const;

    /**
     * The width the column needs: the view's and the header's hints, and for every row,
     * collapsed or not, its cell's size hint and the size hint of a widget in the cell.
     */
    int sizeHintForColumn(int column) const override;
    /** The widest of the rows below @p parent, at any depth; 0 without rows. */
    int sizeHintForColumnByParent(const QModelIndex &parent, int column) const;

    /**
     * The columns that take the width the others leave, or give it up when the tree is
     * too narrow, down to a few characters each; in this order, the first taking a third
     * of what is spare and the last the rest. Every other column keeps the width of its
     * contents.
     */
    void setStretchColumns(const QList<int> &columns);
    QList<int> stretchColumns() const;
    /** Fits every visible column to its contents, then shares the width as setStretchColumns() says. */
    void fitColumns();
    /** The same after a change to the contents of @p column only. */
    void fitColumn(int column);
    /** Asks for fitColumns() once control returns to the event loop; repeated requests run it once. */
    void scheduleFitColumns();

    /**
     * What the tool tip of a cell shows: its own tool tip, led by the cell's full text
     * when the column is too narrow for it.
     */
    QString toolTipForIndex(const QModelIndex &index) const;
    /** Whether the column of @p index is too narrow for what the cell shows. */
    bool isClipped(const QModelIndex &index) const;
    /** The index of the cell of @p item in @p column. */
    QModelIndex cellIndex(QTreeWidgetItem *item, int column) const;

    /** Shown greyed in the middle of the tree while it holds no entry rows; empty shows nothing. */
    void setPlaceholderText(const QString &text);
    QString placeholderText() const;
    /** Whether the tree holds no entry rows, only group headers if any. */
    bool hasNoEntries() const;

public Q_SLOTS:
    /**
     * Asks for the focus chain to be rebuilt once control returns to the event loop.
     * Requests made before then are served by the same rebuild.
     */
    void updateTabOrder();

Q_SIGNALS:
    /** The focus chain was rebuilt. */
    void tabOrderUpdated();

protected:
    QStringList mimeTypes() const override;
    /** One entry row gives its file's URL as "text/uri-list"; anything else gives no data and no drag. */
    QMimeData *mimeData(const QList<QTreeWidgetItem *> items) const override;
    /**
     * Adds every dropped local file to the model, in order. A URL that is not a local
     * file is reported and skipped; a file the model refuses is reported and ends the
     * drop. True when at least one file was added.
     */
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override;
    /** Accepts URL lists from other applications only. */
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    /**
     * F2 and Alt+Down open a choice of the current row: the one of the current column, or
     * else its run-after, phase or trigger choice, the first it has. Space does so on a
     * column with a choice and keeps its own meaning elsewhere (ticking a check box).
     */
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    /** Moves between entry rows only: the group headers are passed over. */
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void rebuildTabOrder();
    /** Opens the choice of @p item that keyPressEvent() describes; false when it has none. */
    bool openChoice(QTreeWidgetItem *item, int column);
    /** Sets the widths from the contents' widths, measuring the columns not measured since their last change. */
    void shareWidth();

    QPointer<AutostartModel> m_model;
    QPointer<QWidget> m_startFocusWidget;
    QPointer<QWidget> m_nextFocusWidget;
    DialogPresenter *m_presenter = nullptr;
    bool m_tabOrderUpdatePending = false;
    bool m_fitColumnsPending = false;
    QList<int> m_stretchColumns;
    QVector<int> m_contentWidths; ///< per column, -1 when to be measured
    QString m_placeholderText;

    friend class AutostartTreeWidgetTest;
};

#endif
