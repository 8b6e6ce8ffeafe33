/*
 * Finds the row that a change notice concerns, by the row number it carries or else by looking for
 * its file among the visible rows.
 */
#include "TagTableRows.h"

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "platform/foundation/HVXNotificationCenter.h"

std::optional<qint64> TagTableRowToReload(const HVXNotification& notification,
                                          TagTableRowRange visibleRows,
                                          const TagTableFileAtRow& fileAtRow) {
    const QVariant rowIndex = notification.userInfo().value(TagEditingFileRowIndexKey);
    bool isInteger = false;
    const qint64 row = rowIndex.toLongLong(&isInteger);
    // A row number is answered as it stands, without a check against the visible range.
    if (isInteger) return row;
    const auto* file = qobject_cast<const TagEditingFile*>(notification.object());
    if (!file) return std::nullopt;
    for (qint64 visible = visibleRows.first; visible <= visibleRows.last; ++visible) {
        const std::shared_ptr<TagEditingFile> shown = fileAtRow(visible);
        // No file means the end of the rows has been passed, so later ones need no look.
        if (!shown) break;
        if (shown.get() == file) return visible;
    }
    return std::nullopt;
}
