#pragma once
/*
 * HVXFonts: the registry that turns the font names the interface is written with into installed
 * font families. Every view asks it for fonts by name; none names a family itself.
 *
 * - The text and icon fonts come from Debian packages ("MaterialIcons-Regular", "FontAwesome",
 *   "Roboto", "Roboto-Medium"); "Helvetica Neue", "HelveticaNeue", "Helvetica", "Circular Std"
 *   and "CircularStd-Bold" cannot ship and stand in as DejaVu Sans.
 * - "Jost-Book" and "Jost-Medium" (Jost at weights 400 and 500) are the program's own files,
 *   registered from a folder at start (registerFolder); until then, or when a file is missing or
 *   corrupt, those names are not available and callers take their fallback.
 * - family() answers the family for a name, empty when the font is not available; font() makes
 *   the font at a size in points (one point is one device-independent pixel, as frames are
 *   measured). A name that is not in the table is not available.
 * - hasGlyph() tells whether a font draws a character itself. Qt would otherwise draw a
 *   private-use character (an icon glyph) in a fallback font as a box; HVXAttributedString and
 *   the icon views leave such characters out.
 *
 * Main thread only.
 */
#include <QFont>
#include <QHash>
#include <QString>
#include <optional>

class HVXFonts {
public:
    static HVXFonts& shared();
    HVXFonts();

    // Registers the program's own font files found in folder; each file that is missing or
    // refused by the font database is logged in one line and its names stay unavailable.
    void registerFolder(const QString& folder);

    QString family(const QString& name) const;
    std::optional<QFont> font(const QString& name, double points) const;
    // font(name, points), else the system font at that size.
    QFont fontOrSystemFont(const QString& name, double points) const;
    // A font with tabular (fixed-width) digits at font's size and weight: Roboto, whose digits
    // are tabular by default, as Qt has no font-feature switch; font itself without Roboto.
    QFont tabularDigitsFont(const QFont& font) const;
    // Makes name stand for family (an empty family makes the font missing).
    void setFamily(const QString& name, const QString& family);

    static QFont systemFont(double points);
    static void setPoints(QFont& font, double points);
    // The size in points that setPoints gave (a pixel size counts one point a pixel).
    static double points(const QFont& font);
    static bool hasGlyph(const QFont& font, char32_t character);

private:
    struct Entry {
        QString family;
        int weight = 400;
    };
    QHash<QString, Entry> m_entries;
    mutable QHash<QString, bool> m_installed;
};
