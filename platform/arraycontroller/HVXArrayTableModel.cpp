/*
 * Presents the controller's arranged objects as a flat table and keeps two selections equal, the
 * controller's and that of m_selectionModel. Rows and cells are read from the controller on each
 * call; only the columns are held here. Selection travels to the view through
 * selectControllerRows() and back through takeViewSelection(). Both set m_syncing, as do resets,
 * insertions and moves, so that a change that came from the controller is not written back to it.
 */
#include "HVXArrayTableModel.h"

#include <QScopedValueRollback>

HVXArrayTableModel::HVXArrayTableModel(HVXArrayController* controller,
                                       QList<HVXArrayTableColumn> columns, QObject* parent)
    : QAbstractTableModel(parent),
      m_controller(controller),
      m_columns(std::move(columns)),
      m_selectionModel(this) {
    connect(controller, &HVXArrayController::arrangedObjectsChanged, this, [this] {
        QScopedValueRollback guard(m_syncing, true);
        beginResetModel();
        endResetModel();
    });
    // Connected after the reset above, as Qt calls slots in the order of connection: the reset
    // empties the selection model, then this puts the controller's rows back.
    connect(controller, &HVXArrayController::arrangedObjectsChanged, this,
            &HVXArrayTableModel::selectControllerRows);
    // A row entering or moving on its own moves the rows it passes, their selection with them.
    connect(controller, &HVXArrayController::arrangedObjectAboutToBeInserted, this,
            [this](int row) {
                // Stays set until arrangedObjectInserted, so the two signals must come as a pair.
                m_syncing = true;
                beginInsertRows(QModelIndex(), row, row);
            });
    connect(controller, &HVXArrayController::arrangedObjectInserted, this, [this] {
        endInsertRows();
        m_syncing = false;
    });
    connect(controller, &HVXArrayController::arrangedObjectAboutToBeMoved, this,
            [this](int from, int to) {
                m_syncing = true;
                // Qt wants the row to move before, numbered as before the move, whereas to is the
                // final place: from 2 to 5 gives 6, from 5 to 2 gives 2.
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
            });
    connect(controller, &HVXArrayController::arrangedObjectMoved, this, [this] {
        endMoveRows();
        m_syncing = false;
    });
    connect(controller, &HVXArrayController::selectionChanged, this,
            &HVXArrayTableModel::selectControllerRows);
    connect(&m_selectionModel, &HVXRowSelectionModel::rowsSelectionChanged, this,
            &HVXArrayTableModel::takeViewSelection);
    selectControllerRows();
}

HVXArrayController::Object HVXArrayTableModel::objectAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_controller->arrangedObjects().size()) return {};
    return m_controller->arrangedObjects()[index.row()];
}

int HVXArrayTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_controller->arrangedObjects().size());
}

int HVXArrayTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant HVXArrayTableModel::data(const QModelIndex& index, int role) const {
    const HVXArrayController::Object object = objectAt(index);
    if (!object || role != Qt::DisplayRole) return QVariant();
    return m_controller->value(*object, m_columns[index.column()].keyPath);
}

QVariant HVXArrayTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_columns.size()) {
        return QVariant();
    }
    return m_columns[section].title;
}

void HVXArrayTableModel::selectControllerRows() {
    QScopedValueRollback guard(m_syncing, true);
    // Does nothing when the rows match already, so the controller's echo of a Shift extension
    // leaves that extension open.
    m_selectionModel.setSelectedRanges(HVXRowRanges::fromRows(m_controller->selectionIndexes()));
}

void HVXArrayTableModel::takeViewSelection() {
    if (m_syncing) return;
    QScopedValueRollback guard(m_syncing, true);
    m_controller->setSelectionIndexes(m_selectionModel.selectedRanges().rows());
}
