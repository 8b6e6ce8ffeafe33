#pragma once
/*
 * The rules of the song information panel's live previews, as plain functions: what the file name
 * and the tag fields become under the user's renaming and tag-writing settings for the keys and
 * the tempo chosen in the panel. Settings are passed in; invalid options answer nothing and log
 * "invalid option for \"%@\" preference" with the setting's name. Pure apart from that log line.
 */
#include <QString>
#include <optional>

// The key text of a file name: K1, or "K1 or K2" when a second key is chosen.
QString HVXPreviewFileNameKey(const QString& firstKey, const QString& secondKey, bool hasSecondKey);
// The key text of a tag: K1, or "K1/K2" when a second key is chosen.
QString HVXPreviewTagKey(const QString& firstKey, const QString& secondKey, bool hasSecondKey);

// The new base name for renaming option 0 to 5 of a stripped name N, a key text and a tempo text;
// nothing (logged) for another option.
std::optional<QString> HVXPreviewBaseName(quint32 option, const QString& strippedName,
                                          const QString& key, const QString& tempo);

// The tag value V of "id3 tag value" for a key text (empty when the main key is "All"), the tempo
// text and the song's stored energy; an energy rounded to 1..10 counts as present.
QString HVXPreviewTagValue(qint64 valueOption, const QString& tagKey, const QString& tempo,
                           float energy);

// The panel's three tag fields.
struct HVXPreviewTagFields {
    QString artist;
    QString title;
    QString comments;

    bool operator==(const HVXPreviewTagFields&) const = default;
};

// The fields after placing the value under "id3 tag option"; baseName stands in for an empty
// title. Fields not concerned are kept; nothing (logged) for an invalid option.
std::optional<HVXPreviewTagFields> HVXPreviewTagFieldsWithValue(qint64 option, const QString& value,
                                                                const QString& baseName,
                                                                const HVXPreviewTagFields& fields);

// A tag field without key, tempo and energy decorations; trimmingIfShort strips even texts under
// 3 characters (the comments).
QString HVXPreviewCleanedTagField(const QString& text, bool trimmingIfShort);
