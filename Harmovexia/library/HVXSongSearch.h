#pragma once
/*
 * The song list's filter from the browse pane's two inputs, the keys selected on the key wheel
 * and the search text. A row shows when it has a selected key as main or second key, or its
 * stored tempo falls in a range around the number the text starts with, or every word of the
 * text is in one of its text fields or equals its tag year. None means no filter.
 *
 * Rows answer "key", "secondKey", "tempo", "name", "artist", "displayedKey" and "tagItem."
 * followed by "grouping", "genre", "album" and "year". The same search is offered as a predicate
 * and as terms that test a row's fields read once (HVXSongSearchFields), for lists that test many
 * rows many times. Pure; any thread.
 */
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "platform/managedobjects/HVXPredicate.h"

class HVXUserDefaults;

struct HVXTempoSearchSettings {
    bool adjustTempo = false;
    qint64 minimum = 0;
    qint64 maximum = 0;

    // "adjust tempo", "tempo minimum" and "tempo maximum".
    static HVXTempoSearchSettings fromDefaults(const HVXUserDefaults& defaults);
};

// A row's values as the search reads them: the key fields always, the text fields once a search
// with a text asks for them.
struct HVXSongSearchFields {
    using Reader = std::function<QVariant(const QString& keyPath)>;
    static constexpr int kTextFieldCount = 6;

    QString key;
    QString secondKey;
    std::optional<double> tempo;
    bool hasTexts = false;
    // name, artist, displayedKey and the tag's grouping, genre and album, case and diacritics
    // folded, joined by spaces (which no searched word holds); none when all are nil.
    std::optional<QString> foldedTexts;
    // The tag year as text; none when nil.
    std::optional<QString> year;

    static HVXSongSearchFields readKeys(const Reader& read);
    void readTexts(const Reader& read);
};

// The search parsed once.
struct HVXSongSearchTerms {
    struct Word {
        QString typed;
        QString folded;
        bool operator==(const Word&) const = default;
    };
    QStringList keys;
    // With a number at the start of the text: the tempo ranges it matches (none when the number
    // is out of range).
    std::optional<QList<std::pair<double, double>>> tempoRanges;
    // With a text: its distinct words (none when it holds only blanks and hyphens, which matches
    // every row).
    std::optional<QList<Word>> words;

    static HVXSongSearchTerms parse(const QStringList& selectedKeys, const QString& text,
                                    const HVXTempoSearchSettings& tempo);
    // False: no filter.
    bool filters() const { return !keys.isEmpty() || tempoRanges || words; }
    bool needsTexts() const { return words && !words->isEmpty(); }
    // The fields must hold their texts when needsTexts().
    bool matches(const HVXSongSearchFields& fields) const;
    // Whether every row these terms match, the earlier terms match too (as when a typed text
    // only grows), so that they need test only the earlier terms' rows.
    bool narrows(const HVXSongSearchTerms& earlier) const;
    std::optional<HVXPredicate> predicate() const;
    bool operator==(const HVXSongSearchTerms&) const = default;
};

std::optional<HVXPredicate> HVXSongSearchPredicate(const QStringList& selectedKeys,
                                                   const QString& text,
                                                   const HVXTempoSearchSettings& tempo);
