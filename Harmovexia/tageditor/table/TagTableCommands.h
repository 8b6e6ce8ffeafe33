#pragma once
/*
 * TagTableCommands: copy, cut, paste and delete over the tag table's selected rows and
 * properties, decided on the rows alone (the controller finds the selection and beeps at a
 * refusal). Every change goes through the rows' wrappers and is announced per row as made, with
 * the touched properties the row has wrappers for, when there are any.
 *
 * - copySelectedCell puts the row's value of the property on the clipboard
 *   (TagTableClipboard); with cut, the value is then removed. A property without wrapper or
 *   value, or a value the clipboard does not take, is refused.
 * - pasteIntoSelection sets every row's targets to the values TagTablePastedValues decides from
 *   the clipboard (the same object in every row); a refused paste changes nothing.
 * - deleteSelectedValues removes the properties' values, announcing each row and property alone.
 * Main thread.
 */
#include <QList>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupProcessingOperation.h"
#include "TableNumberFormatters.h"

class ChangeRegistry;
class QClipboard;

class TagTableCommands {
public:
    TagTableCommands(ChangeRegistry& registry, QClipboard& clipboard);

    const NumberFormatter& numberFormatter() const { return m_numberFormatter; }

    bool copySelectedCell(TagEditingFile& file, TagEditingPropertyID propertyID, bool cut);
    bool pasteIntoSelection(const TagCleanupFiles& files,
                            const QList<TagEditingPropertyID>& targets);
    void deleteSelectedValues(const TagCleanupFiles& files,
                              const QList<TagEditingPropertyID>& propertyIDs);

private:
    void announceChange(TagEditingFile& file, const QList<TagEditingPropertyID>& propertyIDs);

    ChangeRegistry& m_registry;
    QClipboard& m_clipboard;
    const NumberFormatter m_numberFormatter;
};
