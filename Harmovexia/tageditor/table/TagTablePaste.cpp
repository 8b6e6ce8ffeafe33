/*
 * Checks clipboard content against the selected properties and builds the list of values to set,
 * without touching a file. An image is settled first; otherwise the text is tested against the
 * targets that restrict it, then turned into one value per target in their order. One target that
 * cannot take the content refuses the whole paste.
 */
#include "TagTablePaste.h"

#include "TableNumberFormatters.h"
#include "TagTableClipboard.h"

namespace {

using PropertyID = TagEditingPropertyID;

constexpr qint64 kLargestEnergy = 10;
constexpr qint64 kLargestBpm = 250;

// The whole number pasted into Energy or Bpm, when the targets take it.
std::optional<qint64> pastedNumber(const QList<PropertyID>& targets, const QString& text,
                                   const NumberFormatter& formatter) {
    const std::optional<qint64> number = formatter.numberForString(text);
    if (!number || *number < 0) return std::nullopt;
    // One number serves Energy and Bpm together, so the smaller limit wins: "120" goes into Bpm
    // alone but is refused when Energy is selected too.
    const qint64 largest = targets.contains(PropertyID::Energy) ? kLargestEnergy : kLargestBpm;
    if (*number > largest) return std::nullopt;
    return number;
}

std::optional<TagEditingValue> pastedBoolean(const QString& text) {
    const QString flag = text.trimmed();
    if (flag == QLatin1String("1")) return TagEditingValue::boolean(true);
    if (flag == QLatin1String("0")) return TagEditingValue::boolean(false);
    // Other spellings such as "true" or "01" are refused.
    return std::nullopt;
}

}  // namespace

std::optional<QList<TagTablePastedValue>> TagTablePastedValues(
    const QList<PropertyID>& targets, const TagTableClipboardContent& content,
    const NumberFormatter& formatter) {
    if (!content.image.isNull()) {
        // The lists must be equal, so Artwork selected together with Title refuses the image.
        if (targets != QList<PropertyID>{PropertyID::Artwork}) return std::nullopt;
        return QList<TagTablePastedValue>{
            {PropertyID::Artwork, TagEditingValue::image(content.image)}};
    }
    if (targets.contains(PropertyID::Artwork) || !content.text ||
        targets.contains(PropertyID::AdditionalComments))
        return std::nullopt;
    const QString& text = *content.text;

    // Parsed once ahead of the loop, which dereferences it for Energy and Bpm without a further
    // check.
    std::optional<qint64> number;
    if (targets.contains(PropertyID::Energy) || targets.contains(PropertyID::Bpm)) {
        number = pastedNumber(targets, text, formatter);
        if (!number) return std::nullopt;
    }
    QList<TagTablePastedValue> values;
    for (PropertyID id : targets) {
        if (id == PropertyID::Energy || id == PropertyID::Bpm) {
            values.append({id, TagEditingValue::number(*number)});
        } else if (id == PropertyID::HasID3v1) {
            const std::optional<TagEditingValue> flag = pastedBoolean(text);
            // Values already gathered for earlier targets are dropped here, so the caller gets
            // none of them.
            if (!flag) return std::nullopt;
            values.append({id, *flag});
        } else {
            values.append({id, TagEditingValue::text(text)});
        }
    }
    return values;
}
