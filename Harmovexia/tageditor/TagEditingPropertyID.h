#pragma once
/*
 * TagEditingPropertyID (TagEditingFile::PropertyID): the fifteen fields of a tag editor row. The
 * raw value is the case name ("Title", "PrimaryComment", "HasID3v1"), which is also the column
 * identifier of the tag table; equality and hashing go by it. fromRawValue accepts only an exact,
 * case-sensitive raw value. lowercasingFirstLetter names the row property ("title"), whose
 * current value is the key path name + ".value".
 */
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

class TagEditingPropertyID {
public:
    // Declaration order; the enumerator's number is its index in the row's wrapper table.
    enum Value {
        Title,
        Artist,
        Album,
        Genre,
        Artwork,
        PrimaryComment,
        AdditionalComments,
        Grouping,
        Key,
        Energy,
        Bpm,
        HasID3v1,
        HasID3v2,
        HasSerato,
        HasTraktor,
    };
    static constexpr int kCount = HasTraktor + 1;

    constexpr TagEditingPropertyID(Value value) : m_value(value) {}
    static std::optional<TagEditingPropertyID> fromRawValue(const QString& rawValue);
    // Artist, Album, Title, Genre, Artwork, then the declaration order.
    static QList<TagEditingPropertyID> allProperties();

    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }
    QString rawValue() const;
    QString lowercasingFirstLetter() const;

private:
    Value m_value;
};

inline size_t qHash(TagEditingPropertyID id, size_t seed = 0) {
    return qHash(int(id.value()), seed);
}
