#pragma once
/*
 * TagTableFillHandle: what a fill-handle drag does to the tag table's rows. Every cell the
 * stretched region covers takes the value of the cell where the drag began; every cell it
 * uncovers again gets back what it held before the fill. Each change goes through the row's
 * wrapper and is announced through the registry.
 *
 * - fillHandleOriginalChangedValues remembers, per row (by identity) and for the column of the
 *   fill in progress, what a covered cell held: its unsaved value, or none when it had no unsaved
 *   change. A covered cell whose unsaved change was a deletion gets no entry. An entry is kept as
 *   first stored until the cell is put back to its unsaved value or the memory is emptied.
 * - selectionDidBegin empties the memory (every new selection, every fill drag included).
 * - fillRegion sets the cells of region but source to the source's value (the same object) and
 *   announces each as made with its row; a source without value sets nothing. Then the cells of
 *   previous outside region are put back (restoreCellsLeftByFill).
 * - restoreCellsLeftByFill puts a cell back to its remembered unsaved value (made, no row) or else
 *   to its file's value (hasChanged NO, reverted, no row); both answer the rows and columns to
 *   reload.
 * Rows without a wrapper for the property (HasID3v2, HasSerato, HasTraktor, or artwork not yet
 * read) are neither set nor announced. Main thread.
 */
#include <QList>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "Harmovexia/tageditor/TagEditingValue.h"
#include "TableRegion.h"
#include "TagTableRows.h"

class ChangeRegistry;
class TagEditingFile;

class TagTableFillHandle {
public:
    // None: the cell had no unsaved change before the fill covered it.
    using OriginalChangedValue = std::optional<TagEditingValue>;
    using OriginalChangedValues =
        std::unordered_map<std::shared_ptr<TagEditingFile>, OriginalChangedValue>;
    struct CellsToReload {
        std::set<qint64> rows;
        std::set<qint64> columns;
    };

    TagTableFillHandle(ChangeRegistry& registry, TagTableFileAtRow fileAtRow);

    const OriginalChangedValues& fillHandleOriginalChangedValues() const {
        return m_originalChangedValues;
    }
    void selectionDidBegin() { m_originalChangedValues.clear(); }
    CellsToReload fillRegion(TagEditingPropertyID propertyID, const TableCoordinate& source,
                             const std::optional<TableRegion>& previous, const TableRegion& region);
    CellsToReload restoreCellsLeftByFill(const std::optional<QList<TableCoordinate>>& cells,
                                         TagEditingPropertyID propertyID);

private:
    void fill(const std::shared_ptr<TagEditingFile>& file, qint64 row,
              TagEditingPropertyID propertyID, const TagEditingValue& value);

    ChangeRegistry& m_registry;
    const TagTableFileAtRow m_fileAtRow;
    OriginalChangedValues m_originalChangedValues;
};
