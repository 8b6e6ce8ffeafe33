/*
 * Runs song searches in two forms, a predicate built from the input and a set of parsed terms, and
 * expects both to pick the same rows. A fixed pool of rows feeds the table tests through one
 * helper per form, while a seeded generator makes odd rows on which the two answers are compared
 * one by one. Further tests cover blank input, huge or malformed text, and whether a longer text
 * may be treated as narrowing an earlier search.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "Harmovexia/library/HVXSongSearch.h"

namespace {

// The label stands for the row in expected lists and failure output. A key path left out of the
// values reads as an invalid QVariant, which is how a row has no value for a field.
struct Row {
    QString label;
    QVariantMap values;
};

// Order matters: results are gathered in pool order and compared as lists. The tempos are chosen
// around 128: 64.1 doubled is 128.2 and 256.9 halved is 128.45, so both round to 128 once tempos
// are adjusted.
const QList<Row>& rows() {
    static const QList<Row> all = {
        {"128 techno",
         {{"key", "8A"}, {"tempo", 128.2}, {"name", "Pulse"}, {"displayedKey", "08A"}}},
        {"64.1 half", {{"key", "3B"}, {"tempo", 64.1}, {"name", "Slow"}, {"displayedKey", "03B"}}},
        {"256.9 double", {{"key", "3B"}, {"tempo", 256.9}, {"name", "Fast"}}},
        {"127 deep",
         {{"key", "9A"}, {"tempo", 127.0}, {"name", "Deep Water"}, {"tagItem.genre", "House"}}},
        {"second 9A",
         {{"key", "1A"}, {"secondKey", "9A"}, {"tempo", 100.0}, {"name", "Café Noir"}}},
        {"words 128 house",
         {{"key", "5A"}, {"tempo", 90.0}, {"name", "128 Beats"}, {"tagItem.genre", "house"}}},
        {"keyless",
         {{"tempo", 110.0}, {"name", "Intro"}, {"displayedKey", "All"}, {"tagItem.year", 2019}}},
        {"60 word", {{"key", "2A"}, {"tempo", 95.0}, {"tagItem.album", "Best of 60s"}}},
    };
    return all;
}

QStringList matching(const std::optional<HVXPredicate>& predicate) {
    QStringList labels;
    for (const Row& row : rows()) {
        // An empty optional means no filter, so it is tested before evaluate is reached and lets
        // each row through.
        if (!predicate ||
            predicate->evaluate([&](const QString& key) { return row.values.value(key); })) {
            labels << row.label;
        }
    }
    return labels;
}

// The terms' test of a row's fields read once, as the song list runs it.
bool termsMatch(const HVXSongSearchTerms& terms, const QVariantMap& values) {
    const auto read = [&](const QString& key) { return values.value(key); };
    HVXSongSearchFields fields = HVXSongSearchFields::readKeys(read);
    // Texts are read only when the terms ask for them, so a search that needs keys or tempo alone
    // skips that work. The fields must be filled before matches looks at them.
    if (terms.needsTexts()) fields.readTexts(read);
    return !terms.filters() || terms.matches(fields);
}

QStringList matchingTerms(const HVXSongSearchTerms& terms) {
    QStringList labels;
    for (const Row& row : rows()) {
        if (termsMatch(terms, row.values)) labels << row.label;
    }
    return labels;
}

// The two settings share the bounds 70 and 140 and differ in the flag alone, so a row found under
// just one of them is due to the adjusting.
const HVXTempoSearchSettings kAdjusting{true, 70, 140};
const HVXTempoSearchSettings kPlain{false, 70, 140};

}  // namespace

TEST(HVXSongSearch, FindsTheRowsThePaneAsksFor) {
    // Keys and text widen each other: 8A with "house" finds the 8A row and both house rows. Words
    // within the text must all be found, though in different fields if need be: "deep-house" takes
    // Deep from the name and House from the genre. A typed tempo is compared rounded, so 127.6
    // finds 128.2 while 127.4 finds 127.0. Dashes alone leave no word and keep all rows, but 1e309
    // and nan find none.
    const struct {
        QStringList keys;
        QString text;
        HVXTempoSearchSettings tempo;
        QStringList expected;
    } cases[] = {
        {{}, "128", kPlain, {"128 techno", "words 128 house"}},
        {{}, "128", kAdjusting, {"128 techno", "64.1 half", "256.9 double", "words 128 house"}},
        {{},
         "128 house",
         kAdjusting,
         {"128 techno", "64.1 half", "256.9 double", "words 128 house"}},
        {{"8A", "", "9A"}, "", kPlain, {"128 techno", "127 deep", "second 9A"}},
        {{"8A"}, "house", kPlain, {"128 techno", "127 deep", "words 128 house"}},
        {{}, "127.6", kPlain, {"128 techno"}},
        {{}, "127.4", kPlain, {"127 deep"}},
        {{}, "  deep-house", kPlain, {"127 deep"}},
        {{}, "cafe", kPlain, {"second 9A"}},
        {{}, "CAFÉ", kPlain, {"second 9A"}},
        {{}, "all", kPlain, {"keyless"}},
        {{}, "2019", kPlain, {"keyless"}},
        {{}, "60", kAdjusting, {"60 word"}},
        {{},
         "-----",
         kPlain,
         {"128 techno", "64.1 half", "256.9 double", "127 deep", "second 9A", "words 128 house",
          "keyless", "60 word"}},
        {{}, "1e309", kPlain, {}},
        {{}, "nan", kPlain, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE((row.keys.join(',') + " / " + row.text).toStdString());
        EXPECT_EQ(matching(HVXSongSearchPredicate(row.keys, row.text, row.tempo)), row.expected);
        EXPECT_EQ(matchingTerms(HVXSongSearchTerms::parse(row.keys, row.text, row.tempo)),
                  row.expected);
    }
}

// The terms must answer as the predicate does for every row and search, nil and odd values
// included: rows and searches drawn from small pools, every pairing compared.
TEST(HVXSongSearch, TermsAnswerAsThePredicate) {
    // Null, empty, composed and decomposed accents, integers, a float and a double are mixed on
    // purpose. A value may land under a key path of another kind, such as a word as the tempo.
    const QVariant values[] = {QVariant(),
                               QString(),
                               QString(""),
                               QString("Café Noir"),
                               QString("CAFE"),
                               QString("deep house"),
                               QString("Ωmega 128"),
                               QString("e\u0301te\u0301"),
                               2019,
                               0,
                               128.4f,
                               63.9,
                               QString("8A")};
    const QStringList keyPaths = {
        "key",          "secondKey",        "tempo",         "name",          "artist",
        "displayedKey", "tagItem.grouping", "tagItem.genre", "tagItem.album", "tagItem.year"};
    const QString texts[] = {"",     "caf",     "CAFÉ",   "2019", "0",         "128 deep",
                             "64",   "-- --",   "\u0301", "été",  "ΩMEGA",     "8a",
                             "e te", "deep-ho", "1e309",  "8A",   "house 2019"};
    const QList<QStringList> keySets = {{}, {"8A"}, {"", "3B"}};
    // The fixed seed makes the same 200 rows on each run, so the row number in a failure is enough
    // to find it again.
    quint32 seed = 87;
    // The product wraps at 32 bits, which unsigned arithmetic allows. Callers shift the result
    // right by 8 because the low bits of such a generator repeat after few steps.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int rowIndex = 0; rowIndex < 200; ++rowIndex) {
        QVariantMap row;
        for (const QString& keyPath : keyPaths) {
            row.insert(keyPath, values[(next() >> 8) % std::size(values)]);
        }
        for (const QString& text : texts) {
            for (const QStringList& keys : keySets) {
                // With 17 texts, 3 key sets and 2 tempo settings, the 200 rows give 20400
                // comparisons.
                for (const HVXTempoSearchSettings& tempo : {kPlain, kAdjusting}) {
                    const auto predicate = HVXSongSearchPredicate(keys, text, tempo);
                    const bool expected = !predicate || predicate->evaluate([&](const QString& k) {
                        return row.value(k);
                    });
                    const bool actual =
                        termsMatch(HVXSongSearchTerms::parse(keys, text, tempo), row);
                    // Reports without stopping, so one run lists each pairing that differs.
                    if (expected != actual) {
                        ADD_FAILURE() << "text '" << text.toStdString() << "' keys '"
                                      << keys.join(',').toStdString() << "' row " << rowIndex;
                    }
                }
            }
        }
    }
}

TEST(HVXSongSearch, NoInputMeansNoFilter) {
    EXPECT_FALSE(HVXSongSearchPredicate({}, "", kAdjusting).has_value());
    // Blank key entries count as no keys.
    EXPECT_FALSE(HVXSongSearchPredicate({"", ""}, "", kAdjusting).has_value());
    EXPECT_FALSE(HVXSongSearchTerms::parse({"", ""}, "", kAdjusting).filters());
}

TEST(HVXSongSearch, HostileTextEndsQuickly) {
    QString huge;
    // Makes 100000 words, of which 997 are distinct.
    for (int i = 0; i < 100000; ++i) huge += QStringLiteral("w%1 ").arg(i % 997);
    // Besides sheer length, the texts hold a NUL inside the string, whose length the literal
    // keeps, and a high surrogate with no partner, which is not valid UTF-16.
    const QString texts[] = {huge, QString(1 << 20, QLatin1Char('9')), QStringLiteral("12\u0000 8"),
                             QString(QChar(0xD800)) + "x"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        EXPECT_NO_FATAL_FAILURE(matching(HVXSongSearchPredicate({}, text, kAdjusting)));
    }
    // A 1 MB run of digits is far outside any tempo range.
    EXPECT_TRUE(matching(HVXSongSearchPredicate({}, QString(1 << 20, QLatin1Char('9')), kAdjusting))
                    .isEmpty());
}

// A search that narrows another finds no row the other does not: a table of text pairs, each
// checked over the pool of rows.
TEST(HVXSongSearch, ATextThatOnlyGrowsNarrowsTheSearch) {
    // Growing a number is not narrowing: "x 2019" asks for another tempo than "x 20", whereas
    // "20s" is no number and any text holding it also holds "20". Keys alone followed by "d" is
    // not narrowing either, since text adds rows to those the keys find: Deep Water has the key 9A
    // but contains a d.
    const struct {
        QStringList keys;
        QString earlier;
        QString later;
        bool narrows;
    } cases[] = {
        {{}, "d", "de", true},
        {{}, "deep h", "deep ho", true},
        {{}, "deep", "deep house", true},
        {{}, "house deep", "deep-house", true},
        {{}, "cafe", "CAFÉ noir", true},
        {{}, "deep ho", "deep h", false},
        {{}, "deep", "dee", false},
        {{}, "deep", "house", false},
        {{}, "20", "201", false},
        {{}, "x 20", "x 2019", false},
        {{}, "x 20", "x 20s", true},
        {{}, "12", "128", false},
        {{"8A"}, "deep", "deep h", true},
        {{"8A"}, "deep", "deep", true},
        {{"8A"}, "deep", "", false},
        {{}, "deep", "deep", true},
        {{}, "", "d", false},
        {{"8A"}, "", "d", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE((row.keys.join(',') + " / " + row.earlier + " > " + row.later).toStdString());
        const auto earlier = HVXSongSearchTerms::parse(row.keys, row.earlier, kAdjusting);
        const auto laterTerms = HVXSongSearchTerms::parse(row.keys, row.later, kAdjusting);
        // The later terms are asked about the earlier ones; swapping them would reverse the
        // question.
        EXPECT_EQ(laterTerms.narrows(earlier), row.narrows);
        // A false answer does not claim that rows are added. Going from no text to "d" does drop
        // rows, yet the expected answer is false, so only true answers are checked against the
        // pool.
        if (!row.narrows) continue;
        for (const Row& pooled : rows()) {
            if (termsMatch(laterTerms, pooled.values)) {
                EXPECT_TRUE(termsMatch(earlier, pooled.values)) << pooled.label.toStdString();
            }
        }
    }
}
