/*
 * Turns the user's copy, cut, paste and delete into changes of property wrappers on tag files.
 * Values go out and come in through TagTableClipboard, with TagTablePastedValues deciding what a
 * paste may set, and the same number formatter serves both directions. Changes to wrappers are
 * followed by announceChange, which flags the registry and posts the notice.
 */
#include "TagTableCommands.h"

#include <QClipboard>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagTableClipboard.h"
#include "TagTablePaste.h"

TagTableCommands::TagTableCommands(ChangeRegistry& registry, QClipboard& clipboard)
    : m_registry(registry), m_clipboard(clipboard) {}

bool TagTableCommands::copySelectedCell(TagEditingFile& file, TagEditingPropertyID propertyID,
                                        bool cut) {
    const auto wrapper = file.wrapper(propertyID);
    if (!wrapper || wrapper->value().isNothing()) return false;
    if (!TagTableClipboard::writeValue(wrapper->value(), m_numberFormatter, m_clipboard))
        return false;
    // The value is removed after the clipboard has taken it, so a refused write cannot lose it.
    if (cut) {
        wrapper->setValue(TagEditingValue());
        announceChange(file, {propertyID});
    }
    return true;
}

bool TagTableCommands::pasteIntoSelection(const TagCleanupFiles& files,
                                          const QList<TagEditingPropertyID>& targets) {
    const std::optional<QList<TagTablePastedValue>> values = TagTablePastedValues(
        targets, TagTableClipboard::readContent(m_clipboard.mimeData()), m_numberFormatter);
    // The values are decided once before the loop, so a refusal leaves no row half changed.
    if (!values) return false;
    for (const std::shared_ptr<TagEditingFile>& file : files) {
        for (const TagTablePastedValue& pasted : *values)
            if (const auto wrapper = file->wrapper(pasted.propertyID))
                wrapper->setValue(pasted.value);
        announceChange(*file, targets);
    }
    // True means the content was accepted, not that a value changed: rows without wrappers are
    // passed over and still end here.
    return true;
}

void TagTableCommands::deleteSelectedValues(const TagCleanupFiles& files,
                                            const QList<TagEditingPropertyID>& propertyIDs) {
    for (const TagEditingPropertyID propertyID : propertyIDs) {
        for (const std::shared_ptr<TagEditingFile>& file : files) {
            if (const auto wrapper = file->wrapper(propertyID))
                wrapper->setValue(TagEditingValue());
            announceChange(*file, {propertyID});
        }
    }
}

void TagTableCommands::announceChange(TagEditingFile& file,
                                      const QList<TagEditingPropertyID>& propertyIDs) {
    QList<TagEditingPropertyID> changed;
    for (const TagEditingPropertyID propertyID : propertyIDs)
        if (file.wrapper(propertyID)) changed.append(propertyID);
    if (changed.isEmpty()) return;
    // The registry is flagged before the notice goes out, so a listener that asks it already finds
    // unsaved changes.
    m_registry.setHasChanges(true);
    m_registry.postChange(ChangeRegistry::ChangeKind::made, &file, changed);
}
