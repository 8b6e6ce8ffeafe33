/*
 * Checks the functions that turn a musical key into text and back through a table of 24 indexes,
 * majors at 0 to 11 and minors at 12 to 23, both counted up from A. The first tests pin the index
 * for chosen spellings and send indexes through HVXKeyString and back, which holds printing and
 * lookup to one table. Later tests cover the looser checks for key, tempo and energy texts, which
 * share the helper expectTexts, and the rule for which keys go together. HVXNotFound stands for
 * unknown text and prints as nothing, while other indexes outside the table abort.
 */
#include <gtest/gtest.h>

#include "analysis/HVXKeyTable.h"
#include "tests/support/HVXCommaLocale.h"

namespace {

TEST(HVXKeyTable, NamesAndLookupsInEveryNotation) {
    const QStringList keywheel = HVXKeyNames(HVXKeyNotationKeywheel);
    // The size is asserted first because the indexed reads below would run past a shorter list.
    ASSERT_EQ(keywheel.size(), 24);
    EXPECT_EQ(keywheel.first(), "11B");
    EXPECT_EQ(keywheel.last(), "1A");
    EXPECT_EQ(HVXKeyNames(HVXKeyNotationFlatShort)[16], "Dbm");

    struct Row {
        const char* text;
        qint64 index;
    };
    // Lookup is exact about case and spaces: "8A" is found, "8a" and " 8A" are not. Short names
    // may come in sharps or flats, so Gb and F# share index 9, but of the long names F-sharp Major
    // is known and G-flat Major is not.
    const Row rows[] = {
        {"A", 0},
        {"Am", 12},
        {"F-sharp Major", 9},
        {"Gb", 9},
        {"F#", 9},
        {"Gbm", 21},
        {"D-flat Minor", 16},
        {"Dbm", 16},
        {"C-sharp Minor", 16},
        {"8A", 12},
        {"G-flat Major", HVXNotFound},
        {"8a", HVXNotFound},
        {" 8A", HVXNotFound},
        {"", HVXNotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HVXIndexForKey(QString::fromLatin1(row.text)), row.index);
    }
    // The round trip covers 24 × 5 = 120 texts. It also shows that no spelling stands for two
    // different keys, since HVXIndexForKey is not told the notation and would then return a wrong
    // index for one of them.
    for (qint64 index = 0; index < 24; ++index) {
        for (quint64 notation = 0; notation < 5; ++notation) {
            const QString text = HVXKeyString(index, HVXKeyNotation(notation));
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(HVXIndexForKey(text), index);
        }
        EXPECT_EQ(HVXIndexForKeywheelKey(HVXKeyString(index, HVXKeyNotationKeywheel)), index);
    }
    // A long name that HVXIndexForKey would accept is unknown here, because this lookup takes
    // keywheel texts alone.
    EXPECT_EQ(HVXIndexForKeywheelKey("A Major"), HVXNotFound);
    EXPECT_EQ(HVXIndexForKeywheelKey(QString()), HVXNotFound);
}

TEST(HVXKeyTable, SameTonicMajorAndMinor) {
    // The partner key on the same tonic lies 12 places away: 1A is index 23, so its major is 23 -
    // 12 = 11, and 4B is index 11, so its minor is 23. A key already in the wanted mode gives its
    // own index, as 8A does with 12.
    EXPECT_EQ(HVXMajorIndexForKeywheelKey("1A"), 11);
    EXPECT_EQ(HVXMinorIndexForKeywheelKey("4B"), 23);
    EXPECT_EQ(HVXMajorIndexForKeywheelKey("8A"), 0);
    EXPECT_EQ(HVXMinorIndexForKeywheelKey("8A"), 12);
    EXPECT_EQ(HVXMajorIndexForKeywheelKey("Am"), HVXNotFound);
    EXPECT_EQ(HVXMinorIndexForKeywheelKey("13A"), HVXNotFound);
}

TEST(HVXKeyTable, KeyStrings) {
    for (quint64 notation = 0; notation < 5; ++notation) {
        EXPECT_EQ(HVXKeyString(HVXNotFound, HVXKeyNotation(notation)), "");
    }
    EXPECT_EQ(HVXKeyString(13, HVXKeyNotationSharpShort), "A#m");
    // The two positions are not alike: without a first key the result is empty even though index 5
    // is valid, whereas a missing second key just leaves out the separator. Equal keys are written
    // once.
    EXPECT_EQ(HVXKeysString(HVXNotFound, 5, HVXKeyNotationKeywheel, "/"), "");
    EXPECT_EQ(HVXKeysString(12, HVXNotFound, HVXKeyNotationKeywheel, "/"), "8A");
    EXPECT_EQ(HVXKeysString(12, 19, HVXKeyNotationKeywheel, "/"), "8A/9A");
    EXPECT_EQ(HVXKeysString(12, 12, HVXKeyNotationKeywheel, "/"), "8A");
    EXPECT_EQ(HVXKeysString(12, 19, HVXKeyNotationFlatShort, "/"), "Am/Em");
}

TEST(HVXKeyTableDeathTest, IndexesOutsideTheTableStop) {
    EXPECT_DEATH(HVXKeyString(24, HVXKeyNotationKeywheel), "keyIndex < nkeys");
    // HVXNotFound must stay distinct from -1, since the one prints as an empty string and the
    // other stops the program.
    EXPECT_DEATH(HVXKeyString(-1, HVXKeyNotationKeywheel), "0 <= keyIndex");
    EXPECT_DEATH(HVXKeyMatchesString(24, "8"), "index < nkeys");
}

TEST(HVXKeyTable, KeyMatchesString) {
    struct Row {
        qint64 index;
        const char* text;
        bool matches;
    };
    // The text has to be part of a key's name, in either case, and not the other way round:
    // "F-sharp Major and more" contains the name of index 9 and still fails. Long and keywheel
    // names count, short ones do not, so index 12 answers to "minor" and "8" but not to "Am".
    // Empty text matches nothing here, and neither does HVXNotFound.
    const Row rows[] = {
        {3, "maj", true},    {12, "maj", false},        {3, "8", true},
        {12, "8", true},     {0, "8", false},           {12, "Am", false},
        {12, "minor", true}, {1, "A-SHARP", true},      {1, "Bb", false},
        {5, "", false},      {HVXNotFound, "A", false}, {9, "F-sharp Major and more", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + " " + row.text);
        EXPECT_EQ(HVXKeyMatchesString(row.index, QString::fromLatin1(row.text)), row.matches);
    }
}

// Holds a QString rather than a C string so that a row can carry an embedded NUL or a text of a
// million characters.
struct TextRow {
    QString text;
    bool expected;
};

void expectTexts(bool (*test)(const QString&), const std::vector<TextRow>& rows) {
    for (const TextRow& row : rows) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE("'" + row.text.toStdString() + "'");
        EXPECT_EQ(test(row.text), row.expected);
    }
}

TEST(HVXKeyTable, IsKeyString) {
    // Unlike HVXIndexForKey, this check ignores case and surrounding spaces or tabs, though a
    // trailing newline still fails. Two keys may be joined by a slash or by "or"; three pass when
    // both separators are used once, as in "8A or 9A/10A", but not when one of them repeats. "All"
    // is accepted in that exact case. The explicit length 3 keeps the NUL in the text, where a
    // plain C string would end before it.
    expectTexts(HVXIsKeyString, {
                                    {"8A or 9A", true},
                                    {"A Major/8A", true},
                                    {" 8a ", true},
                                    {"8A/ 9a", true},
                                    {"\tgbm\t", true},
                                    {"All", true},
                                    {" All ", true},
                                    {"8A/9A/10A", false},
                                    {"all", false},
                                    {"8A or 9A or 10A", false},
                                    {"8A or 9A/10A", true},
                                    {"8A/", false},
                                    {"8A\n", false},
                                    {"", false},
                                    {"   ", false},
                                    {QStringLiteral(u"8\u00c4"), false},
                                    {QString::fromUtf16(u"8A\0", 3), false},
                                    {QString(1 << 20, u'8'), false},
                                });
}

// The tables sit in a function of their own so that the same rows run under the default locale and
// under one with a decimal comma.
void expectNumberTexts() {
    // Signs and exponents are read as numbers, so "1e2" passes as 100, and 0 is allowed while -1
    // and 1000 are out of range.
    expectTexts(HVXIsTempoString, {
                                      {"128", true},
                                      {"127.95", true},
                                      {"+90", true},
                                      {"1e2", true},
                                      {" 0 ", true},
                                      {"1000", false},
                                      {"-1", false},
                                      {"12 a", false},
                                      {"1234567", false},
                                      {"127,95", false},
                                      {"nan", false},
                                      {"", false},
                                      {"   ", false},
                                      {QString::fromUtf16(u"12\0", 3), false},
                                  });
    // Both ends of the range 0 to 10 are valid, and a leading zero or plus sign does no harm, but
    // a sign with no digit is not a number.
    expectTexts(HVXIsEnergyString, {
                                       {"0", true},
                                       {"10", true},
                                       {"07", true},
                                       {"+5", true},
                                       {" 5\t", true},
                                       {"-1", false},
                                       {"11", false},
                                       {"5a", false},
                                       {"+", false},
                                       {"", false},
                                   });
    // Here the word must come first and in this case, with the same upper limit of 10; extra
    // spaces before the number are fine, words after it are not.
    expectTexts(HVXIsEnergyString1, {
                                        {"Energy 7", true},
                                        {"Energy 10", true},
                                        {" Energy 3 ", true},
                                        {"Energy  7", true},
                                        {"Energy 11", false},
                                        {"energy 7", false},
                                        {"Energy", false},
                                        {"Energy 7 and", false},
                                    });
}

TEST(HVXKeyTable, TempoAndEnergyTexts) { expectNumberTexts(); }

TEST(HVXKeyTable, TempoAndEnergyTextsUnderADecimalCommaLocale) {
    HVXCommaLocale comma;
    // Without the locale in force the rows would pass without proving anything, hence the
    // assertion. A parser that followed the locale would take "127,95" and stop at the point in
    // "127.95", the reverse of what the rows expect.
    ASSERT_TRUE(comma.apply());
    expectNumberTexts();
}

TEST(HVXKeyTable, Compatibility) {
    struct Row {
        const char* key;
        const char* other;
        bool compatible;
    };
    // Keys go together when they are the same, are neighbours on the wheel with the same letter,
    // or share the number, and the wheel closes from 12 to 1. So 8A fits 7A, 9A and 8B, but not
    // 9B, where both parts change. A "0" on either side fits whatever the other text is. The long
    // number does not fit in 32 bits and must be turned down rather than wrap round to a valid
    // key.
    const Row rows[] = {
        {"8A", "7A", true},   {"8A", "8A", true},
        {"8A", "9A", true},   {"8A", "8B", true},
        {"12A", "1A", true},  {"1A", "12A", true},
        {"8A", "10A", false}, {"8A", "9B", false},
        {"0", "xyz", true},   {"", "0", true},
        {"A", "8A", false},   {"8a", "9A", false},
        {" 8A", "9A", true},  {"99999999999A", "1A", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " / " + row.other);
        EXPECT_EQ(HVXKeyIsCompatibleToKey(row.key, row.other), row.compatible);
    }
}

}  // namespace
