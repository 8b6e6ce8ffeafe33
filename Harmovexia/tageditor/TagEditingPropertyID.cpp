/*
 * Converts tag editor field ids to and from their text names through one constant table indexed by
 * the enumerator's number.
 */
#include "TagEditingPropertyID.h"

#include <array>

namespace {

// Entries must stay in enumerator order, because both lookups use the index as the id: index 0 is
// "Title", index 14 "HasTraktor".
constexpr std::array<const char*, TagEditingPropertyID::kCount> kRawValues = {
    "Title",      "Artist", "Album",  "Genre", "Artwork",  "PrimaryComment", "AdditionalComments",
    "Grouping",   "Key",    "Energy", "Bpm",   "HasID3v1", "HasID3v2",       "HasSerato",
    "HasTraktor",
};

}  // namespace

std::optional<TagEditingPropertyID> TagEditingPropertyID::fromRawValue(const QString& rawValue) {
    for (int index = 0; index < kCount; ++index) {
        if (rawValue == QLatin1String(kRawValues[index])) return Value(index);
    }
    return std::nullopt;
}

QList<TagEditingPropertyID> TagEditingPropertyID::allProperties() {
    return {Artist, Album,  Title, Genre,    Artwork,  PrimaryComment, AdditionalComments, Grouping,
            Key,    Energy, Bpm,   HasID3v1, HasID3v2, HasSerato,      HasTraktor};
}

QString TagEditingPropertyID::rawValue() const { return QLatin1String(kRawValues[m_value]); }

QString TagEditingPropertyID::lowercasingFirstLetter() const {
    QString name = rawValue();
    // Only the first letter changes, so "HasID3v1" becomes "hasID3v1"; index 0 exists because no
    // name is empty.
    name[0] = name[0].toLower();
    return name;
}
