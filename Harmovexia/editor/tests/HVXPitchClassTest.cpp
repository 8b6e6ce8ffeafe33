/*
 * Checks pitch-class arithmetic, key names and accidental glyphs against tables of expected
 * results. Each loop puts its row into a SCOPED_TRACE, so a failure names the row and the
 * remaining rows still run. The calls under test take plain values and the rows share no state, so
 * rows can be added or reordered freely. Input outside 0 to 11 is expected to give a marker value,
 * an empty name or false rather than being wrapped into range.
 */
#include <limits>

#include "Harmovexia/editor/HVXPitchClass.h"
#include "platform/foundation/HVXError.h"
#include "tests/support/HVXTestSupport.h"

TEST(HVXPitchClass, TransposesAndMeasuresAroundTheOctave) {
    // With the extreme shifts, adding first would overflow qint64, so the shift has to be reduced
    // modulo 12 before the sum: 5 + 7 = 12 gives 0, and 5 + 4 gives 9. An invalid pitch class
    // gives 0xFFFFFFFF even for a shift of 0, and that value passes through a further
    // transposition unchanged.
    struct Transpose {
        HVXPitchClass pitchClass;
        qint64 semitones;
        HVXPitchClass expected;
    } transposes[] = {
        {11, 1, 0},
        {0, -1, 11},
        {0, -12, 0},
        {0, -13, 11},
        {3, 24, 3},
        {5, std::numeric_limits<qint64>::max(), 0},  // 2^63 - 1 is 7 modulo 12
        {5, std::numeric_limits<qint64>::min(), 9},  // -2^63 is 4 modulo 12
        {12, 0, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu},
    };
    for (const Transpose& row : transposes) {
        SCOPED_TRACE(testing::Message() << row.pitchClass << " by " << row.semitones);
        EXPECT_EQ(HVXTransposePitchClass(row.pitchClass, row.semitones), row.expected);
    }

    // The distance is counted upwards from the first to the second, so it is never negative: 11 to
    // 0 is 1, while 0 to 11 is 11 and not -1. One invalid end is enough for HVXNotFound.
    struct Interval {
        HVXPitchClass from;
        HVXPitchClass to;
        qint64 expected;
    } intervals[] = {
        {11, 0, 1},           {0, 11, 11},          {5, 5, 0},
        {12, 0, HVXNotFound}, {0, 12, HVXNotFound}, {HVXPitchClass(-1), 0, HVXNotFound},
    };
    for (const Interval& row : intervals) {
        SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
        EXPECT_EQ(HVXSemitonesBetweenPitchClasses(row.from, row.to), row.expected);
    }

    EXPECT_TRUE(HVXPitchClassIsValid(11));
    EXPECT_FALSE(HVXPitchClassIsValid(12));
}

TEST(HVXPitchClass, NamesTheKeysOnEveryTonic) {
    // A fifth up, 7 semitones, moves one step round the wheel: 0 is 5A, 7 is 6A, 2 is 7A. On the
    // same tonic the major number is the minor one plus 3, wrapped at 12, as in 5A and 8B or 12A
    // and 3B.
    struct Row {
        HVXPitchClass pitchClass;
        bool black;
        const char* minorKeywheel;
        const char* majorKeywheel;
        const char16_t* flat;
        const char16_t* sharp;
        const char16_t* minorFlat;
        const char16_t* minorSharp;
    } rows[] = {
        {0, false, "5A", "8B", u"C", u"C", u"Cm", u"Cm"},
        {1, true, "12A", "3B", u"D♭", u"C♯", u"D♭m", u"C♯m"},
        {2, false, "7A", "10B", u"D", u"D", u"Dm", u"Dm"},
        {3, true, "2A", "5B", u"E♭", u"D♯", u"E♭m", u"D♯m"},
        {4, false, "9A", "12B", u"E", u"E", u"Em", u"Em"},
        {5, false, "4A", "7B", u"F", u"F", u"Fm", u"Fm"},
        {6, true, "11A", "2B", u"G♭", u"F♯", u"G♭m", u"F♯m"},
        {7, false, "6A", "9B", u"G", u"G", u"Gm", u"Gm"},
        {8, true, "1A", "4B", u"A♭", u"G♯", u"A♭m", u"G♯m"},
        {9, false, "8A", "11B", u"A", u"A", u"Am", u"Am"},
        {10, true, "3A", "6B", u"B♭", u"A♯", u"B♭m", u"A♯m"},
        {11, false, "10A", "1B", u"B", u"B", u"Bm", u"Bm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pitchClass);
        EXPECT_EQ(HVXIsBlackKey(qint32(row.pitchClass)), row.black);
        EXPECT_EQ(HVXMinorKeywheelKeyForPitchClass(row.pitchClass),
                  QLatin1String(row.minorKeywheel));
        EXPECT_EQ(HVXMajorKeywheelKeyForPitchClass(row.pitchClass),
                  QLatin1String(row.majorKeywheel));
        EXPECT_EQ(HVXMajorFlatKeyNameForPitchClass(row.pitchClass), QString::fromUtf16(row.flat));
        EXPECT_EQ(HVXMajorSharpKeyNameForPitchClass(row.pitchClass), QString::fromUtf16(row.sharp));
        EXPECT_EQ(HVXMinorFlatKeyNameForPitchClass(row.pitchClass),
                  QString::fromUtf16(row.minorFlat));
        EXPECT_EQ(HVXMinorSharpKeyNameForPitchClass(row.pitchClass),
                  QString::fromUtf16(row.minorSharp));
    }

    // QString compares a null and an empty string as equal, so these lines require an empty name
    // without telling the two apart.
    for (const HVXPitchClass invalid : {12u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(HVXMinorKeywheelKeyForPitchClass(invalid), QString());
        EXPECT_EQ(HVXMajorKeywheelKeyForPitchClass(invalid), QString());
        EXPECT_EQ(HVXMajorFlatKeyNameForPitchClass(invalid), QString());
        EXPECT_EQ(HVXMinorSharpKeyNameForPitchClass(invalid), QString());
    }
    // Numbers outside 0 to 11 are not black keys. The negative ones matter because the C++
    // remainder of a negative number is negative and would not do as a table index.
    for (const qint32 white : {-1, 12, std::numeric_limits<qint32>::min()}) {
        EXPECT_FALSE(HVXIsBlackKey(white)) << white;
    }
}

TEST(HVXPitchClass, ReplacesOnlyTheChosenAccidental) {
    // Only the lower-case b counts as a flat, so the note name B survives: "Bbm" becomes B♭m and
    // "B" stays. The accidental that was not asked for is left as typed, and a repeated one is
    // replaced each time.
    struct Row {
        const char* name;
        HVXAccidental accidental;
        const char16_t* expected;
    } rows[] = {
        {"Bbm", HVXAccidental::Flat, u"B♭m"}, {"B", HVXAccidental::Flat, u"B"},
        {"A#", HVXAccidental::Flat, u"A#"},   {"F#", HVXAccidental::Sharp, u"F♯"},
        {"Bb", HVXAccidental::Sharp, u"Bb"},  {"bb##", HVXAccidental::Sharp, u"bb♯♯"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HVXReplaceAccidentalsWithGlyphs(QLatin1String(row.name), row.accidental),
                  QString::fromUtf16(row.expected));
    }
}
