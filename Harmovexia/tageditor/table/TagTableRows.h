#pragma once
/*
 * Rows of the tag table as its controller sees them: the range of rows on screen, and which row
 * a change notice asks to reload.
 *
 * TagTableRowToReload: the notice's "TagEditingFileRowIndexKey" when it has one, whatever its
 * object; otherwise the row of the notice's object among the visible rows (cut at the end of the
 * arranged rows), compared by identity; none for a row off screen or any other object.
 */
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class HVXNotification;
class TagEditingFile;

struct TagTableRowRange {
    qint64 first = 0;
    qint64 last = -1;

    bool contains(qint64 row) const { return row >= first && row <= last; }
    bool operator==(const TagTableRowRange&) const = default;
};

using TagTableFileAtRow = std::function<std::shared_ptr<TagEditingFile>(qint64 row)>;

std::optional<qint64> TagTableRowToReload(const HVXNotification& notification,
                                          TagTableRowRange visibleRows,
                                          const TagTableFileAtRow& fileAtRow);
