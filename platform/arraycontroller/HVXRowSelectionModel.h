#pragma once
/*
 * A table's selection model that holds whole rows (of the model's root) as HVXRowRanges, so that
 * asking whether a row is selected, how many are, or which is the first costs a look-up whatever
 * shape the selection has: a view painting its rows or moving its focus never walks it.
 *
 * It takes every change as Qt's views make them, through select(): Clear, Select, Deselect and
 * Toggle, with Current for a selection being extended (by Shift or a drag) that replaces its
 * previous extension until a change without Current settles it. Whatever a change names, whole
 * rows are selected. It follows the model's rows as QItemSelectionModel does: inserted rows are
 * not selected and removed rows leave the selection (both settle an extension), moved and re-laid
 * rows keep their state, a reset clears it. Every row is taken as selectable.
 *
 * Qt's own list of selected ranges stays empty, so that Qt's queries, called through a
 * QItemSelectionModel pointer, find nothing selected and cost nothing: ask through this class,
 * whose queries of the same names answer for the rows (as Qt's would for such a selection).
 * Changes are told by rowsSelectionChanged(), never by selectionChanged(). Main thread only.
 */
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <vector>

#include "platform/arraycontroller/HVXRowRanges.h"

class HVXRowSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit HVXRowSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    const HVXRowRanges& selectedRanges() const { return m_selected; }
    qsizetype selectedRowCount() const { return m_selected.count(); }
    // -1 when none is.
    int firstSelectedRow() const { return m_selected.first(); }
    bool isRowSelected(int row, const QModelIndex& parent = QModelIndex()) const;
    bool isSelected(const QModelIndex& index) const;
    bool hasSelection() const { return !m_selected.isEmpty(); }
    // The column's index of each selected row, in the rows' order.
    QModelIndexList selectedRows(int column = 0) const;
    void clearSelection();
    // Makes rows the selection, as ClearAndSelect would; nothing changes when they are the
    // selection already, so that a selection being extended goes on.
    void setSelectedRanges(const HVXRowRanges& rows);

    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override;
    using QItemSelectionModel::select;
    void clear() override;

    // Whether the index is selected in a view's selection model: looked up in one of this class,
    // else asked of Qt's.
    static bool isIndexSelected(const QItemSelectionModel* selection, const QModelIndex& index);

signals:
    // The selection of some of the rows from first to last changed (numbered as they are now).
    void rowsSelectionChanged(int first, int last);

private:
    void watch(QAbstractItemModel* model);
    void apply(const HVXRowRanges& rows, QItemSelectionModel::SelectionFlags command);
    // Settles the extension into the settled rows.
    void finalize();
    HVXRowRanges extended() const;
    // Takes the rows selected now and tells which changed since before.
    void update(const HVXRowRanges& before);
    void rowsInserted(const QModelIndex& parent, int first, int last);
    void rowsRemoved(const QModelIndex& parent, int first, int last);
    void rowsMoved(const QModelIndex& parent, int first, int last, const QModelIndex& destination,
                   int before);
    void layoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents);
    void layoutChanged(const QList<QPersistentModelIndex>& parents);

    // The settled rows, the rows of the extension and how the extension applies to them, and
    // the rows selected (the settled rows with the extension applied).
    HVXRowRanges m_settled;
    HVXRowRanges m_extension;
    QItemSelectionModel::SelectionFlags m_extensionCommand = QItemSelectionModel::NoUpdate;
    HVXRowRanges m_selected;
    // Over a change of the layout: an extension over every row, or each row of the settled rows
    // and of the extension by its index.
    bool m_layoutKeepsEveryRow = false;
    std::vector<QPersistentModelIndex> m_layoutSettled;
    std::vector<QPersistentModelIndex> m_layoutExtension;
    QList<QMetaObject::Connection> m_watched;
};
