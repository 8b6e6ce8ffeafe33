/*
 * Pins the palette of the application: the colour for each key code, the parsing of hex texts, and
 * the RGB and alpha of named colours. The expected numbers are written out here and compared
 * through expectColor, so a changed colour must be changed in these tables too. The two lookups
 * fail differently: keyColor gives an invalid colour, hexColor a valid but fully transparent one.
 */
#include <gtest/gtest.h>

#include "Harmovexia/theme/HVXColors.h"

namespace {

void expectColor(const QColor& color, QRgb rgb, float alpha) {
    // Ends only this helper, not the calling test, so the remaining rows of a table are still
    // checked.
    ASSERT_TRUE(color.isValid());
    EXPECT_EQ(color.spec(), QColor::Rgb);
    // QColor::rgb() always reports an alpha of 255, so the table's 24-bit value gets the same top
    // byte; the real alpha is checked on the next line.
    EXPECT_EQ(color.rgb(), rgb | 0xFF000000u) << std::hex << color.rgb() << " instead of " << rgb;
    // QColor keeps alpha as a 16-bit integer, so 0.4 does not come back exactly and needs a
    // margin.
    EXPECT_NEAR(color.alphaF(), alpha, 1e-4);
}

}  // namespace

TEST(HVXColors, KeyColorGivesTheTwentyFourKeywheelColours) {
    const struct {
        const char* code;
        QRgb rgb;
    } keys[] = {
        {"1A", 0x6DF4DF}, {"2A", 0x8BF4B2},  {"3A", 0xB7F795},  {"4A", 0xFFDF90},
        {"5A", 0xFFC6B0}, {"6A", 0xFFB7BE},  {"7A", 0xFFB3D2},  {"8A", 0xF4B4E8},
        {"9A", 0xE1BBFF}, {"10A", 0xC5D3FF}, {"11A", 0x9AE8FB}, {"12A", 0x6BF3F3},
        {"1B", 0x0CEDCA}, {"2B", 0x3EEE80},  {"3B", 0x88F24F},  {"4B", 0xFFCB47},
        {"5B", 0xFFA07C}, {"6B", 0xFF8894},  {"7B", 0xFF81B4},  {"8B", 0xEE83DA},
        {"9B", 0xCD8FFF}, {"10B", 0x9FB7FF}, {"11B", 0x57D9F9}, {"12B", 0x09ECEB},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.code);
        expectColor(HVXColors::keyColor(QString::fromLatin1(key.code)), key.rgb, 1.0f);
    }
    // Ties the text lookup to the named functions, so that the two ways to a key's colour cannot
    // drift apart.
    EXPECT_EQ(HVXColors::keyColor(QStringLiteral("8A")), HVXColors::keywheel8A());
    EXPECT_EQ(HVXColors::keyColor(QStringLiteral("12B")), HVXColors::keywheel12B());
    // Only the exact form passes: a number from 1 to 12 without leading zero or space, then a
    // capital A or B, and nothing after it.
    for (const char* code : {"8a", "08A", "1", "13A", "", "1C", "0A", "12AB", " 8A"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(HVXColors::keyColor(QString::fromLatin1(code)).isValid());
    }
    EXPECT_FALSE(HVXColors::keyColor(QString()).isValid());
}

TEST(HVXColors, HexColorReadsSixDigitsAfterOptionalPrefixes) {
    const struct {
        const char* text;
        double alpha;
        QRgb rgb;
        float expectedAlpha;
    } rows[] = {
        {"#00B7FF", 1.0, 0x00B7FF, 1.0f},   {"0x00B7FF", 1.0, 0x00B7FF, 1.0f},
        {"0X00B7FF", 1.0, 0x00B7FF, 1.0f},  {"00b7ff", 1.0, 0x00B7FF, 1.0f},
        {"#0x00B7FF", 1.0, 0x00B7FF, 1.0f}, {"00B7FF80", 0.5, 0x00B7FF, 0.5f},
        {"G0B7FF", 1.0, 0x00B7FF, 1.0f},     // a pair not starting with a digit reads 0
        {"AGB7FF", 1.0, 0x0AB7FF, 1.0f},     // a pair with a bad second digit reads its first
        {"0x#00B7FF", 1.0, 0x000B7F, 1.0f},  // only "#" then "0x" are dropped
        {"#00B7FF", 2.0, 0x00B7FF, 1.0f},   {"#00B7FF", -1.0, 0x00B7FF, 0.0f},
    };
    // The digits are read as three pairs. "AGB7FF" gives 0A, B7, FF. "0x#00B7FF" loses only "0x",
    // so its pairs are "#0", "0B", "7F", which read 00, 0B, 7F. In "00B7FF80" the fourth pair is
    // ignored: alpha comes from the argument alone, held between 0 and 1.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " alpha " + std::to_string(row.alpha));
        expectColor(HVXColors::hexColor(QString::fromLatin1(row.text), row.alpha), row.rgb,
                    row.expectedAlpha);
    }
    // Fewer than six characters remain after the prefixes, so the result is transparent and the
    // alpha of 0.7 has no effect.
    for (const char* text : {"FFF", "#FFFFF", "0xFFFFF", "", "#0x"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HVXColors::hexColor(QString::fromLatin1(text), 0.7), QColor(Qt::transparent));
    }
    // Leaving out the alpha must give the same opaque colour as the named one.
    EXPECT_EQ(HVXColors::hexColor(QStringLiteral("00B7FF")), HVXColors::blue());
}

TEST(HVXColors, NamedColoursCarryTheirAlphaAndAliasesAgree) {
    // Several names share one RGB value and differ only in alpha, such as 0x00B7FF at 0.4, 0.1 and
    // 0.3, so both parts are checked in each row.
    const struct {
        const char* name;
        QColor color;
        QRgb rgb;
        float alpha;
    } rows[] = {
        {"shadowColor", HVXColors::shadowColor(), 0x00B7FF, 0.4f},
        {"lightShadowColor", HVXColors::lightShadowColor(), 0x00B7FF, 0.1f},
        {"darkHighlightColor", HVXColors::darkHighlightColor(), 0x00B7FF, 0.3f},
        {"darkShadowColor", HVXColors::darkShadowColor(), 0xFFFFFF, 0.1f},
        {"darkDividerColor", HVXColors::darkDividerColor(), 0xFFFFFF, 0.2f},
        {"bgColor", HVXColors::bgColor(), 0xFFFFFF, 1.0f},
        {"lightScrollerColor", HVXColors::lightScrollerColor(), 0x5C677C, 1.0f},
        {"darkScrollerColor", HVXColors::darkScrollerColor(), 0x5C677C, 1.0f},
        {"lightLineColor", HVXColors::lightLineColor(), 0xEAEAEB, 1.0f},
        {"lightSlotColor", HVXColors::lightSlotColor(), 0xC3CFD7, 1.0f},
        {"darkLineColor", HVXColors::darkLineColor(), 0x393C49, 1.0f},
        {"darkButtonColor", HVXColors::darkButtonColor(), 0x393C49, 1.0f},
        {"darkBackgroundColor", HVXColors::darkBackgroundColor(), 0x18191B, 1.0f},
        {"gray0", HVXColors::gray0(), 0xF0F5F7, 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectColor(row.color, row.rgb, row.alpha);
    }
}
