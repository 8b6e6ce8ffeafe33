/*
 * Checks the case-changing functions against tables of input and expected text, and then the
 * processor that applies them to rows. The text functions are called directly with a locale or a
 * flag, so a failure there concerns the word rules alone. Only the last test builds rows, runs
 * them to completion and reads values and changed marks back.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/cleanup/TagCleanupCaseChanging.h"
#include "TagCleanupTestSupport.h"

// A hyphen, bracket, slash, underscore or emoji lets the next letter start a word, but an
// apostrophe in either form and a digit do not: "1ST" becomes "1st" and "2pac" stays. Letters
// outside the basic plane take two QChars and have to be changed as a pair.
TEST(TagCleanupCaseChangingTest, FourStyles) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        QString value;
        CaseStyle style;
        QString expected;
    } cases[] = {
        {"hELLO wORLD", CaseStyle::normal, "Hello world"},
        {"hELLO wORLD", CaseStyle::capitalized, "Hello World"},
        {"hELLO wORLD", CaseStyle::lowercase, "hello world"},
        {"hELLO wORLD", CaseStyle::uppercase, "HELLO WORLD"},
        {"", CaseStyle::normal, ""},
        {"𐐨𐐨 WORD", CaseStyle::normal, "𐐀𐐨 word"},
        {"😀 START", CaseStyle::normal, "😀 start"},
        // The word rule of capitalized.
        {"rock-n-roll", CaseStyle::capitalized, "Rock-N-Roll"},
        {"DON'T stop", CaseStyle::capitalized, "Don't Stop"},
        {"rock’n roll", CaseStyle::capitalized, "Rock’n Roll"},
        {"1ST place 2pac", CaseStyle::capitalized, "1st Place 2pac"},
        {"  two   SPACES ", CaseStyle::capitalized, "  Two   Spaces "},
        {"(live) [REMIX]/dub_mix", CaseStyle::capitalized, "(Live) [Remix]/Dub_Mix"},
        {"😀hello élan", CaseStyle::capitalized, "😀Hello Élan"},
        {"e\u0301TE", CaseStyle::capitalized, "E\u0301te"},
        {"𐐨𐐨 𐐨", CaseStyle::capitalized, "𐐀𐐨 𐐀"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value.toStdString() + " style " + std::to_string(int(row.style)));
        EXPECT_EQ(changingCase(row.value, row.style, english), row.expected);
    }
}

// Turkish raises i to the dotted İ. Uppercase and capitalized follow that, whereas normal raises
// its first letter without the locale and gives a plain I.
TEST(TagCleanupCaseChangingTest, LocaleAwareStylesFollowTheLocale) {
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    EXPECT_EQ(changingCase("istanbul", CaseStyle::uppercase, turkish), "İSTANBUL");
    EXPECT_EQ(changingCase("istanbul", CaseStyle::capitalized, turkish), "İstanbul");
    EXPECT_EQ(changingCase("istanbul", CaseStyle::normal, turkish), "Istanbul");
}

TEST(TagCleanupCaseChangingTest, RawValuesAndStringProperties) {
    EXPECT_EQ(caseStyleFromRawValue(0), CaseStyle::normal);
    EXPECT_EQ(caseStyleFromRawValue(3), CaseStyle::uppercase);
    EXPECT_FALSE(caseStyleFromRawValue(4));
    EXPECT_FALSE(caseStyleFromRawValue(-1));
    const TagCleanupProperties chosen = {PropertyID::Energy, PropertyID::Key, PropertyID::Bpm,
                                         PropertyID::Artwork, PropertyID::Title};
    EXPECT_EQ(stringProperties(chosen), (TagCleanupProperties{PropertyID::Key, PropertyID::Title}));
}

// Separators vanish and the letter after one is raised; other letters keep their case, as in
// "HasID3v1". Lowering the first letter does not reach one that follows a separator, so "-x" gives
// "X".
TEST(TagCleanupCaseChangingTest, CapitalizingWords) {
    const struct {
        QString text;
        bool lowercasingFirst;
        QString expected;
    } cases[] = {
        {"Title", true, "title"},
        {"PrimaryComment", true, "primaryComment"},
        {"HasID3v1", true, "hasID3v1"},
        {"foo bar-baz", true, "fooBarBaz"},
        {"foo bar-baz", false, "FooBarBaz"},
        {"a__b", false, "AB"},
        {"", true, ""},
        {"-x", true, "X"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(capitalizingWords(row.text, row.lowercasingFirst), row.expected);
    }
}

TEST(TagCleanupCaseChangingTest, ProcessorWritesOnlyChangedTextValues) {
    const auto first = rowWith({{PropertyID::Title, TagEditingValue::text("deep HOUSE")},
                                {PropertyID::Artist, TagEditingValue::text("Already")},
                                {PropertyID::Album, TagEditingValue::text("")},
                                {PropertyID::Bpm, TagEditingValue::number(128)}});
    const auto second = rowWith({{PropertyID::Genre, TagEditingValue::text("TECHNO")}});
    TagCleanupProperties chosen = kTextProperties;
    chosen << PropertyID::Bpm << PropertyID::Energy;
    auto processor = std::make_shared<CaseChangingProcessor>(
        CaseStyle::normal, TagCleanupFiles{first, second}, chosen);
    // Both rows fit into one chunk, and a chunk is worth two units.
    EXPECT_EQ(processor->progress()->totalUnitCount(), 2);
    const auto count = runToCompletion(processor);
    // Only Title and Genre count: "Already" and the empty Album come out equal to what they were,
    // and the Bpm is a number.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(textOf(first, PropertyID::Title), "Deep house");
    EXPECT_FALSE(first->artist()->hasChanged());
    EXPECT_FALSE(first->album()->hasChanged());
    EXPECT_FALSE(first->bpm()->hasChanged());
    EXPECT_EQ(textOf(second, PropertyID::Genre), "Techno");
}
