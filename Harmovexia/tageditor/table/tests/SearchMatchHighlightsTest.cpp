/*
 * Checks how search matches become highlights in text, in a table text field and in formatted
 * numbers, and how the field's editor is coloured in both looks. A match range is a start and a
 * length in UTF-16 units, and searchMatchFormats turns the ranges that fit the text into layout
 * formats. The field and the number formatter are given ranges and a value, and their attributed
 * result is reduced to plain pairs for comparison.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Harmovexia/tageditor/table/SearchMatchDisplayingTextField.h"
#include "Harmovexia/tageditor/table/TableNumberFormatters.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"

namespace {

using SearchMatchHighlightsTest = HVX8Test;

// Reduces the formats to start and length pairs, and checks on the way that each one has the
// yellow background, so callers need to compare positions alone.
QList<std::pair<int, int>> painted(const QList<QTextLayout::FormatRange>& formats) {
    QList<std::pair<int, int>> ranges;
    for (const auto& format : formats) {
        EXPECT_EQ(format.format.background().color(), QColor(Qt::yellow));
        ranges.append({format.start, format.length});
    }
    return ranges;
}

TEST_F(SearchMatchHighlightsTest, PaintsOnlyRangesThatFitTheText) {
    const QString pair = QString::fromUcs4(U"ab\U0001F3B5cd");  // a b, two units, c d
    // A range that does not fit is dropped whole, not shortened: {3, 4} would end at 7 in a text
    // of 6. Of the overlapping ones {0, 3} covers 0 to 2, so {2, 2} goes and {3, 1} stays. In the
    // pair text the two halves are units 2 and 3; {3, 2} starts between them and {0, 3} ends
    // there.
    const struct {
        const char* name;
        QString text;
        QList<SearchMatchRange> ranges;
        QList<std::pair<int, int>> painted;
    } cases[] = {
        {"past the end", "abcdef", {{3, 4}}, {}},
        {"up to the end", "abcdef", {{2, 4}}, {{2, 4}}},
        {"negative", "abcdef", {{-1, 2}, {1, -1}}, {}},
        {"empty", "abcdef", {{1, 0}}, {}},
        {"overlapping the first", "abcdef", {{0, 3}, {2, 2}, {3, 1}}, {{0, 3}, {3, 1}}},
        {"in text order", "remix mix", {{2, 3}, {6, 3}}, {{2, 3}, {6, 3}}},
        {"splitting a surrogate pair", pair, {{3, 2}, {0, 3}}, {}},
        {"around a surrogate pair", pair, {{2, 2}, {4, 2}}, {{2, 2}, {4, 2}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(painted(searchMatchFormats(row.text, row.ranges)), row.painted);
    }
}

TEST_F(SearchMatchHighlightsTest, TextFieldRepaintsItsMatchesForEachValue) {
    SearchMatchDisplayingTextField field;
    field.setObjectValue(QStringLiteral("Remix (Extended Mix)"));
    field.setMatchRanges({{2, 3}, {17, 3}});
    EXPECT_EQ(painted(field.attributedStringValue().formats),
              (QList<std::pair<int, int>>{{2, 3}, {17, 3}}));
    // A shorter value drops the stale highlights; the range that still fits stays.
    field.setObjectValue(QStringLiteral("Remix"));
    // The ranges are checked against the new text without being set again: 2 + 3 = 5 just fits the
    // five letters, while a range starting at 17 cannot.
    EXPECT_EQ(painted(field.attributedStringValue().formats), (QList<std::pair<int, int>>{{2, 3}}));
    // An empty text is left as it is.
    field.setObjectValue(QString());
    field.setMatchRanges({{0, 1}});
    EXPECT_TRUE(field.attributedStringValue().text.isEmpty());
    EXPECT_TRUE(field.attributedStringValue().formats.isEmpty());
}

TEST_F(SearchMatchHighlightsTest, NumberFormattersShowWholeNumbersWithoutGrouping) {
    const QFont cellFont = HVXFonts::systemFont(11.0);
    ZeroFilteringNumberFormatter zeroFiltering;
    // The fraction is cut off before the test for zero, so 0.4 and -0.6 both show nothing;
    // rounding would turn -0.6 into -1.
    const struct {
        QVariant value;
        QString shown;
    } zeroCases[] = {
        {0, ""}, {0.4, ""}, {-0.6, ""}, {1, "1"}, {qint64(12000), "12000"}, {-3, "-3"},
    };
    for (const auto& row : zeroCases) {
        SCOPED_TRACE(row.value.toString().toStdString());
        const auto shown = zeroFiltering.attributedStringForObjectValue(row.value, cellFont);
        // Zero gives a result with an empty text, which differs from the missing result a string
        // value gets below.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text, row.shown);
    }
    // Hiding zero applies to the attributed form; the plain string still reads "0".
    EXPECT_EQ(zeroFiltering.stringForObjectValue(0), "0");
    EXPECT_FALSE(zeroFiltering.attributedStringForObjectValue(QStringLiteral("0"), cellFont));

    AttributableNumberFormatter attributable;
    attributable.setMatchRanges({{1, 2}, {3, 5}});
    const auto shown = attributable.attributedStringForObjectValue(1280, cellFont);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "1280");
    // The range {1, 2} ends at 3 within the four digits, while {3, 5} would end at 8 and is
    // dropped.
    EXPECT_EQ(painted(shown->formats), (QList<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(shown->font, *HVXFonts::shared().font(QStringLiteral("Jost-Book"), 15.0));
    // Without Jost the system font at 14 points.
    const QString jost = HVXFonts::shared().family(QStringLiteral("Jost-Book"));
    // The font table is shared by the whole process, so the family is remembered before this
    // change and put back afterwards for the tests that follow.
    HVXFonts::shared().setFamily(QStringLiteral("Jost-Book"), QString());
    EXPECT_EQ(AttributableNumberFormatter::font(), HVXFonts::systemFont(14.0));
    HVXFonts::shared().setFamily(QStringLiteral("Jost-Book"), jost);
}

TEST_F(SearchMatchHighlightsTest, EditorBackgroundFollowsTheLook) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The look is set before the editor is built, and a new editor is made for each look.
        setLook(dark);
        SearchMatchDisplayingTextField::FieldEditor editor;
        editor.show();
        editor.setFocus();
        QApplication::processEvents();
        EXPECT_EQ(editor.palette().color(QPalette::Base),
                  dark ? HVXColors::dark2Color() : QColor(Qt::white));
    }
}

}  // namespace
