/*
 * Spreads one cell's value over the rows a drag covers and undoes that on rows the drag leaves. A
 * drag calls fillRegion again as its region changes; fill notes a row's unsaved value before
 * overwriting it, and restoreCellsLeftByFill reads that note to put the row back. Both share the
 * map of remembered values, keyed by file, so it must be emptied before another column is filled.
 */
#include "TagTableFillHandle.h"

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"

namespace {

// With column 5 filled over rows 7 to 10 and then drawn back to rows 7 to 9, the answer is the
// cell at row 10; a region that only grew gives an empty list.
QList<TableCoordinate> cellsLeaving(const TableRegion& previous, const TableRegion& region) {
    QList<TableCoordinate> leaving;
    for (const TableCoordinate& cell : previous.allCoordinates()) {
        const bool columnInside =
            cell.column >= region.minimumColumn() && cell.column <= region.maximumColumn();
        const bool rowInside = cell.row >= region.minimumRow() && cell.row <= region.maximumRow();
        if (!columnInside || !rowInside) leaving.append(cell);
    }
    return leaving;
}

}  // namespace

TagTableFillHandle::TagTableFillHandle(ChangeRegistry& registry, TagTableFileAtRow fileAtRow)
    : m_registry(registry), m_fileAtRow(std::move(fileAtRow)) {}

TagTableFillHandle::CellsToReload TagTableFillHandle::fillRegion(
    TagEditingPropertyID propertyID, const TableCoordinate& source,
    const std::optional<TableRegion>& previous, const TableRegion& region) {
    const std::shared_ptr<TagEditingFile> sourceFile = m_fileAtRow(source.row);
    const auto sourceWrapper = sourceFile ? sourceFile->wrapper(propertyID) : nullptr;
    if (sourceWrapper && !sourceWrapper->value().isNothing()) {
        const TagEditingValue value = sourceWrapper->value();
        for (const TableCoordinate& cell : region.allCoordinates()) {
            if (cell == source) continue;
            if (const std::shared_ptr<TagEditingFile> file = m_fileAtRow(cell.row))
                fill(file, cell.row, propertyID, value);
        }
    }
    if (!previous) return {};
    return restoreCellsLeftByFill(cellsLeaving(*previous, region), propertyID);
}

void TagTableFillHandle::fill(const std::shared_ptr<TagEditingFile>& file, qint64 row,
                              TagEditingPropertyID propertyID, const TagEditingValue& value) {
    const auto wrapper = file->wrapper(propertyID);
    // An entry already there is kept, since a later step of the drag finds the filled value in the
    // wrapper. With an unsaved "A" covered by "B", the first step stores "A" and the next must not
    // replace it with "B".
    if (!m_originalChangedValues.contains(file)) {
        if (!wrapper || !wrapper->hasChanged())
            m_originalChangedValues.emplace(file, std::nullopt);
        else if (!wrapper->value().isNothing())
            m_originalChangedValues.emplace(file, wrapper->value());
    }
    if (!wrapper) return;
    wrapper->setValue(value);
    // A wrapper that does not count as changed after the fill is not announced.
    if (!wrapper->hasChanged()) return;
    m_registry.setHasChanges(true);
    m_registry.postChange(ChangeRegistry::ChangeKind::made, file.get(), {propertyID}, row);
}

TagTableFillHandle::CellsToReload TagTableFillHandle::restoreCellsLeftByFill(
    const std::optional<QList<TableCoordinate>>& cells, TagEditingPropertyID propertyID) {
    CellsToReload reload;
    if (!cells) return reload;
    for (const TableCoordinate& cell : *cells) {
        if (const std::shared_ptr<TagEditingFile> file = m_fileAtRow(cell.row)) {
            const auto wrapper = file->wrapper(propertyID);
            const auto entry = m_originalChangedValues.find(file);
            if (entry != m_originalChangedValues.end() && entry->second) {
                if (wrapper) {
                    wrapper->setValue(*entry->second);
                    m_registry.setHasChanges(true);
                    m_registry.postChange(ChangeRegistry::ChangeKind::made, file.get(),
                                          {propertyID});
                }
                // Dropping the entry lets the row be noted afresh if the drag covers it again.
                m_originalChangedValues.erase(entry);
            } else if (wrapper) {
                wrapper->setValue(wrapper->originalValue());
                // The flag is cleared after the value is set, so the wrapper ends as unchanged
                // whatever setting it did to the flag.
                wrapper->setHasChanged(false);
                if (wrapper->changeObserver()) wrapper->changeObserver()();
                m_registry.postChange(ChangeRegistry::ChangeKind::reverted, file.get(),
                                      {propertyID});
            }
        }
        // The cell is listed for reload even when its row has no file or wrapper.
        reload.rows.insert(cell.row);
        reload.columns.insert(cell.column);
    }
    return reload;
}
