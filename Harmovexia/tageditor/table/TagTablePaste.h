#pragma once
/*
 * TagTablePaste: what a paste puts into the tag table's selected properties, decided from the
 * clipboard's content before anything is changed. Answers none when the paste is refused:
 *
 * - an image goes only into Artwork alone; with an image on the clipboard nothing else is pasted;
 * - text goes into any selection without Artwork; no text is refused;
 * - AdditionalComments takes no text (a text there would delete the file's other comments on
 *   save), HasID3v1 only "0" or "1" (blanks around them ignored), stored as a boolean;
 * - Energy and Bpm take the formatter's whole number: below 0, above 10 when Energy is among
 *   the targets, or above 250 are refused;
 * - every other property takes the text as it is (HasID3v2, HasSerato and HasTraktor, which the
 *   rows do not store, included).
 */
#include <QList>
#include <optional>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "Harmovexia/tageditor/TagEditingValue.h"

class NumberFormatter;
struct TagTableClipboardContent;

struct TagTablePastedValue {
    TagEditingPropertyID propertyID;
    TagEditingValue value;
};

std::optional<QList<TagTablePastedValue>> TagTablePastedValues(
    const QList<TagEditingPropertyID>& targets, const TagTableClipboardContent& content,
    const NumberFormatter& formatter);
