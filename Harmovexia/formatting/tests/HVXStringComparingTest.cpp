/*
 * Checks the functions that strip energy, key and tempo tags from song texts, and the comparison
 * that orders texts by the numbers in them. The stripping tests share one row type and differ in
 * where a tag may stand in the " - " separated text. Rows that come back unchanged matter as much
 * as the others, since they mark what must not be taken for a tag.
 */
#include <gtest/gtest.h>

#include "Harmovexia/formatting/HVXStringComparing.h"

namespace {

struct Case {
    QString text;
    // Goes to the function as its second argument. For "8A" alone, false keeps the text and true
    // empties it; the file name function takes no such argument.
    bool flag;
    QString expected;
};

}  // namespace

TEST(HVXStringComparing, EnergyStripper) {
    // One tag is taken per call: "Energy 3 - Song - 5" loses its leading tag but keeps the 5 at
    // the end.
    const Case cases[] = {
        {"7 - Song Title", false, "Song Title"},
        {"8A - Energy 7", false, "8A"},
        {"Energy 3 - Song - 5", false, "Song - 5"},
        {"ab", false, "ab"},
        {" 7 ", false, "7"},
        {"7", true, ""},
        {"Energy 7", false, ""},
        {"Energy 7", true, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(HVXStringByRemovingTagFieldEnergy(row.text, row.flag), row.expected);
    }
}

TEST(HVXStringComparing, KeyTempoStripper) {
    // A number at the end goes only together with a key before it, so "Artist - 128" stays whole.
    // A key between two other parts stays too.
    const Case cases[] = {
        {"8A - 128 - Artist", false, "Artist"},
        {"8A - Energy 6 - Artist", false, "Artist"},
        {"Artist - 8A", false, "Artist"},
        {"Artist - 8A - 128", false, "Artist"},
        {"Artist - 128", false, "Artist - 128"},
        {"Title - 8A - Mix", false, "Title - 8A - Mix"},
        {"8A", false, "8A"},
        {"8A", true, ""},
        {"12A", false, ""},
        {"12A", true, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(HVXStringByRemovingID3FieldKeyTempo(row.text, row.flag), row.expected);
    }
}

TEST(HVXStringComparing, FileNameStripper) {
    // Here a key is also removed from the middle, along with a number right after it. A number
    // before a middle key stays, as in "Artist - 128 - 8A - Title".
    const Case cases[] = {
        {"128 - 8A - Artist - Title", false, "Artist - Title"},
        {"Artist - 8A - 128 - Title", false, "Artist - Title"},
        {"Artist - Title - 8A - 128", false, "Artist - Title"},
        {"Artist - 128 - 8A - Title", false, "Artist - 128 - Title"},
        {"8A - 9A - Title", false, "Title"},
        {"8A", false, "8A"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(HVXStringByRemovingFileNameKeyTempo(row.text), row.expected);
    }
}

TEST(HVXStringComparing, NumericCompare) {
    // Runs of digits compare by value, so 2 comes before 10. Equal values still get an order, "7"
    // before "07", and the last pair is too large for 64-bit integers.
    const struct {
        QString left;
        QString right;
        int expected;
    } cases[] = {
        {"2A", "10A", -1},       {"10A", "2A", 1},
        {"1A", "1B", -1},        {"12B", "12B", 0},
        {"", "1A", -1},          {"A", "", 1},
        {"7", "07", -1},         {"A2", "A2x", -1},
        {"a10b2", "a10b10", -1}, {"99999999999999999999", "100000000000000000000", -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE((row.left + " vs " + row.right).toStdString());
        EXPECT_EQ(HVXNumericCompare(row.left, row.right), row.expected);
    }
}
