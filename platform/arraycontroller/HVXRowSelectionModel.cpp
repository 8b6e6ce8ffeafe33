/*
 * Keeps a row selection in two layers, settled rows and an open extension, and caches their
 * combination in m_selected for the queries. select(), clearSelection() and setSelectedRanges() go
 * through apply(), which alters the layers and lets update() recompute the cache and emit
 * rowsSelectionChanged(). The handlers connected by watch() renumber the layers when the model's
 * rows change. Of these only rowsRemoved() emits; insertions, moves and layout changes refresh the
 * cache silently, as the same rows stay selected under new numbers.
 */
#include "HVXRowSelectionModel.h"

#include <algorithm>
#include <utility>

HVXRowSelectionModel::HVXRowSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {
    // Called directly because the connection below comes too late for the model handed to the
    // constructor.
    watch(model);
    connect(this, &QItemSelectionModel::modelChanged, this, &HVXRowSelectionModel::watch);
}

bool HVXRowSelectionModel::isRowSelected(int row, const QModelIndex& parent) const {
    return !parent.isValid() && m_selected.contains(row);
}

bool HVXRowSelectionModel::isSelected(const QModelIndex& index) const {
    return index.isValid() && index.model() == model() &&
           isRowSelected(index.row(), index.parent());
}

QModelIndexList HVXRowSelectionModel::selectedRows(int column) const {
    QModelIndexList indexes;
    if (!model()) return indexes;
    indexes.reserve(m_selected.count());
    for (const HVXRowRanges::Range& range : m_selected.ranges()) {
        for (int row = range.first; row <= range.last; ++row)
            indexes.append(model()->index(row, column));
    }
    return indexes;
}

void HVXRowSelectionModel::clearSelection() { apply({}, QItemSelectionModel::Clear); }

// Equality is tested first because applying the same rows would settle the open extension and
// start a new one.
void HVXRowSelectionModel::setSelectedRanges(const HVXRowRanges& rows) {
    if (rows != m_selected) apply(rows, QItemSelectionModel::ClearAndSelect);
}

void HVXRowSelectionModel::select(const QItemSelection& selection,
                                  QItemSelectionModel::SelectionFlags command) {
    if (command == QItemSelectionModel::NoUpdate || !model()) return;
    std::vector<HVXRowRanges::Range> rows;
    rows.reserve(size_t(selection.size()));
    for (const QItemSelectionRange& range : selection) {
        // Only top and bottom are used, so a single cell selects its row. Ranges under a child
        // index are skipped, as the row numbers kept here belong to the root.
        if (range.isValid() && range.model() == model() && !range.parent().isValid())
            rows.push_back({range.top(), range.bottom()});
    }
    apply(HVXRowRanges::fromRanges(std::move(rows)), command);
}

// QItemSelectionModel::reset() calls this with signals blocked, so a reset empties the rows
// without a rowsSelectionChanged().
void HVXRowSelectionModel::clear() {
    clearSelection();
    clearCurrentIndex();
}

bool HVXRowSelectionModel::isIndexSelected(const QItemSelectionModel* selection,
                                           const QModelIndex& index) {
    // Qt's isSelected() is not virtual, so the cast is what reaches the look-up by rows. A null
    // selection gives false.
    if (const auto* rows = qobject_cast<const HVXRowSelectionModel*>(selection))
        return rows->isSelected(index);
    return selection && selection->isSelected(index);
}

void HVXRowSelectionModel::watch(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : std::as_const(m_watched))
        disconnect(connection);
    m_watched.clear();
    // Row numbers of the previous model mean nothing in the next, so both layers are emptied and
    // the loss is told even when the new model is null.
    const HVXRowRanges before = m_selected;
    m_settled = m_extension = {};
    update(before);
    if (!model) return;
    m_watched = {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                &HVXRowSelectionModel::rowsInserted),
        connect(model, &QAbstractItemModel::rowsRemoved, this, &HVXRowSelectionModel::rowsRemoved),
        connect(model, &QAbstractItemModel::rowsMoved, this, &HVXRowSelectionModel::rowsMoved),
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this](const QList<QPersistentModelIndex>& parents) {
                    layoutAboutToBeChanged(parents);
                }),
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this](const QList<QPersistentModelIndex>& parents) { layoutChanged(parents); }),
    };
}

void HVXRowSelectionModel::apply(const HVXRowRanges& rows,
                                 QItemSelectionModel::SelectionFlags command) {
    // Copied, since update() overwrites m_selected and needs the old rows to compare.
    const HVXRowRanges before = m_selected;
    if (command & QItemSelectionModel::Clear) m_settled = m_extension = {};
    // With Current the settled rows stay as they were, and the new extension replaces the last
    // one. Selecting 2-3, then 2-5 and 2-4 with Current, ends at 2-4: row 5 drops out again.
    // Settling at each step would keep it, and would make a Toggle drag flip rows back and forth.
    if (!(command & QItemSelectionModel::Current)) finalize();
    if (command & (QItemSelectionModel::Select | QItemSelectionModel::Deselect |
                   QItemSelectionModel::Toggle)) {
        m_extensionCommand = command;
        m_extension = rows;
    }
    update(before);
}

void HVXRowSelectionModel::finalize() {
    // Has to be computed before the extension is emptied; the selected rows stay the same.
    m_settled = extended();
    m_extension = {};
}

HVXRowRanges HVXRowSelectionModel::extended() const {
    if (m_extension.isEmpty()) return m_settled;
    // With 1-4 settled and 3-6 as extension, Deselect gives 1-2, Toggle gives 1-2 and 5-6, and
    // Select gives 1-6.
    if (m_extensionCommand & QItemSelectionModel::Deselect)
        return m_settled.subtracted(m_extension);
    if (m_extensionCommand & QItemSelectionModel::Toggle) return m_settled.toggled(m_extension);
    if (m_extensionCommand & QItemSelectionModel::Select) return m_settled.united(m_extension);
    return m_settled;
}

void HVXRowSelectionModel::update(const HVXRowRanges& before) {
    m_selected = extended();
    if (m_selected == before) return;
    const HVXRowRanges changed = before.toggled(m_selected);
    // The two sets differ here, so changed has at least one range and back() is valid. The span
    // may include unchanged rows: going from row 2 to row 8 reports 2 to 8.
    emit rowsSelectionChanged(changed.first(), changed.ranges().back().last);
}

void HVXRowSelectionModel::rowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    // Settled first, so only one layer needs renumbering and m_selected can be taken from it.
    finalize();
    m_settled.insertRows(first, last - first + 1);
    m_selected = m_settled;
}

void HVXRowSelectionModel::rowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    finalize();
    const qsizetype before = m_settled.count();
    m_settled.removeRows(first, last);
    m_selected = m_settled;
    // An equal count means none of the removed rows was selected.
    if (m_selected.count() == before) return;
    const int rows = model() ? model()->rowCount() : 0;
    // The rows below moved up, so the span runs to the new end. Removing the last two of ten rows
    // leaves eight: first is 8 and rows - 1 is 7, and the max keeps last from falling below first.
    emit rowsSelectionChanged(first, std::max(first, rows - 1));
}

void HVXRowSelectionModel::rowsMoved(const QModelIndex& parent, int first, int last,
                                     const QModelIndex& destination, int before) {
    if (parent.isValid() || destination.isValid()) return;
    // Both layers move separately, so an extension stays open across the move.
    m_settled.moveRows(first, last, before);
    m_extension.moveRows(first, last, before);
    m_selected = extended();
}

namespace {

bool holdsRoot(const QList<QPersistentModelIndex>& parents) {
    // Qt sends an empty list when the whole layout may change, and an invalid parent stands for
    // the root.
    return parents.isEmpty() ||
           std::any_of(parents.begin(), parents.end(),
                       [](const QPersistentModelIndex& parent) { return !parent.isValid(); });
}

std::vector<QPersistentModelIndex> indexesOf(const QAbstractItemModel& model,
                                             const HVXRowRanges& rows) {
    std::vector<QPersistentModelIndex> indexes;
    indexes.reserve(size_t(rows.count()));
    for (const HVXRowRanges::Range& range : rows.ranges()) {
        for (int row = range.first; row <= range.last; ++row)
            indexes.emplace_back(model.index(row, 0));
    }
    return indexes;
}

HVXRowRanges rowsOf(std::vector<QPersistentModelIndex>& indexes) {
    QList<int> rows;
    rows.reserve(qsizetype(indexes.size()));
    for (const QPersistentModelIndex& index : indexes) {
        if (index.isValid() && !index.parent().isValid()) rows.append(index.row());
    }
    // Swapping with an empty vector releases the persistent indexes, which the model would
    // otherwise go on updating.
    std::vector<QPersistentModelIndex>().swap(indexes);
    return HVXRowRanges::fromRows(rows);
}

}  // namespace

void HVXRowSelectionModel::layoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents) {
    m_layoutKeepsEveryRow = false;
    if (!model() || !holdsRoot(parents)) return;
    // An extension over every row stays so without following each row.
    const int rows = model()->rowCount();
    // After select-all, any new order still has every row selected, so no persistent index is made
    // for each row.
    if (m_settled.isEmpty() && rows > 0 && m_extension.count() == rows) {
        m_layoutKeepsEveryRow = true;
        return;
    }
    // Stored apart, so that the extension can still be replaced after the layout change.
    m_layoutSettled = indexesOf(*model(), m_settled);
    m_layoutExtension = indexesOf(*model(), m_extension);
}

void HVXRowSelectionModel::layoutChanged(const QList<QPersistentModelIndex>& parents) {
    if (!model() || !holdsRoot(parents)) return;
    if (std::exchange(m_layoutKeepsEveryRow, false)) {
        // Counted anew, so that the extension covers the rows the model has after the change.
        const int rows = model()->rowCount();
        m_extension = rows > 0 ? HVXRowRanges::fromRanges({{0, rows - 1}}) : HVXRowRanges();
    } else {
        m_settled = rowsOf(m_layoutSettled);
        m_extension = rowsOf(m_layoutExtension);
    }
    m_selected = extended();
}
