/*
 * Checks how HVXFonts turns the font names used by the application into installed families, and
 * what it does when a file or family is missing. Each test works on its own HVXFonts object, so
 * folders registered and families replaced here do not change the entries of the shared one. A
 * name that cannot be resolved gives an empty family and no font, and callers then choose a
 * fallback.
 */
#include <QFile>
#include <QFontInfo>
#include <QRawFont>

#include "HVXThemeTestSupport.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "tests/support/HVXTestSupport.h"

class HVXFontsTest : public HVXTemporaryFolderTest {};

TEST_F(HVXFontsTest, FindsEveryFontOfTheTable) {
    HVXFonts fonts;
    fonts.registerFolder(QStringLiteral(HVX_FONTS_FOLDER));
    const struct {
        const char* name;
        const char* family;
        int weight;
        char32_t glyph;
    } rows[] = {
        {"MaterialIcons-Regular", "Material Icons", 400, 0xE034},
        {"MaterialIcons-Regular", "Material Icons", 400, 0xE037},
        {"FontAwesome", "FontAwesome", 400, 0xF046},
        {"Roboto", "Roboto", 400, U'7'},
        {"Roboto-Medium", "Roboto", 500, U'7'},
        {"Jost-Book", "Jost", 400, U'J'},
        {"Jost-Medium", "Jost", 500, U'J'},
        {"Helvetica Neue", "DejaVu Sans", 400, U'H'},
        {"Circular Std", "DejaVu Sans", 400, U'C'},
        {"CircularStd-Bold", "DejaVu Sans", 700, U'C'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.glyph));
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(fonts.family(name), QString::fromLatin1(row.family));
        const std::optional<QFont> font = fonts.font(name, 15);
        ASSERT_TRUE(font);
        // A QFont only repeats what was asked for; the raw font tells which face Qt really picked,
        // with its true weight and size.
        const QRawFont raw = QRawFont::fromFont(*font);
        EXPECT_TRUE(raw.familyName().startsWith(QString::fromLatin1(row.family)))
            << raw.familyName().toStdString();
        EXPECT_EQ(raw.weight(), row.weight);
        EXPECT_NEAR(raw.pixelSize(), 15, 0.01) << "a point is a pixel";
        EXPECT_TRUE(HVXFonts::hasGlyph(*font, row.glyph));
    }
    // The Material Icons row above has this glyph and Roboto lacks it, so hasGlyph must look at
    // the font itself and not at the fonts Qt would substitute.
    EXPECT_FALSE(HVXFonts::hasGlyph(*fonts.font(QStringLiteral("Roboto"), 15), 0xE034));
    EXPECT_EQ(fonts.tabularDigitsFont(HVXFonts::systemFont(12)).family(), QStringLiteral("Roboto"));
}

TEST_F(HVXFontsTest, MissingOrCorruptFilesAreLoggedOnceAndFallBack) {
    // One file exists but holds no font, and Jost_500Medium.ttf is absent, so both kinds of
    // failure are met in one registration.
    QFile corrupt(path(QStringLiteral("Jost_400Regular.ttf")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("not a font");
    corrupt.close();
    HVXFonts fonts;
    // Must start before registerFolder, which writes the lines.
    HVXCapturedLog log;
    fonts.registerFolder(folder());
    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Jost_400Regular.ttf")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Jost_500Medium.ttf")));
    for (const QString& name : {QStringLiteral("Jost-Book"), QStringLiteral("Jost-Medium")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(fonts.family(name), QString());
        EXPECT_FALSE(fonts.font(name, 15));
        // Falls back to the system font in the requested size, where font() above returns nothing.
        const QFont fallback = fonts.fontOrSystemFont(name, 15);
        EXPECT_EQ(fallback.family(), HVXFonts::systemFont(15).family());
        EXPECT_EQ(fallback.pointSizeF(), HVXFonts::systemFont(15).pointSizeF());
    }
}

TEST_F(HVXFontsTest, UnknownAndRemovedNamesAreNotAvailable) {
    HVXFonts fonts;
    EXPECT_EQ(fonts.family(QStringLiteral("Comic Sans")), QString());
    // An empty family takes the name out of use.
    fonts.setFamily(QStringLiteral("FontAwesome"), {});
    EXPECT_FALSE(fonts.font(QStringLiteral("FontAwesome"), 16));
    // A family that is not installed counts as missing too, so Qt never gets the chance to
    // substitute another font silently.
    fonts.setFamily(QStringLiteral("Roboto"), QStringLiteral("No Such Family"));
    EXPECT_EQ(fonts.family(QStringLiteral("Roboto")), QString());
    const QFont plain = HVXFonts::systemFont(11);
    // Relies on the Roboto entry having been made unusable above.
    EXPECT_EQ(fonts.tabularDigitsFont(plain), plain) << "without Roboto, the font itself";
}
