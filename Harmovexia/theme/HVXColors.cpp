/*
 * Builds the palette's colours from packed hexadecimal numbers and reads colours from text. The
 * named colours go through rgb(), apart from plain white, while hexColor() parses digit by digit
 * and tolerates bad ones. keyColor() finds a code in a table of functions and calls the one that
 * matches. The two readers fail differently: one gives a valid transparent colour, the other an
 * invalid one.
 */
#include "HVXColors.h"

#include <array>
#include <utility>

namespace {

// Takes red from the top byte, then green, then blue: 0xFF4D5F gives 255, 77, 95.
QColor rgb(unsigned hex, double alpha = 1.0) {
    QColor color((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// "4D" gives 4 * 16 + 13 = 77, "4G" gives 4 and "G4" gives 0.
int hexPair(QChar first, QChar second) {
    const int high = hexDigit(first);
    if (high < 0) return 0;
    const int low = hexDigit(second);
    return low < 0 ? high : high * 16 + low;
}

using ColorFunction = QColor (*)();

// Holds functions, not colours, so a colour is made only for the code asked for. The array size is
// written out and has to change along with the list.
const std::array<std::pair<const char*, ColorFunction>, 24> kKeyColors = {{
    {"1A", &HVXColors::keywheel1A},   {"2A", &HVXColors::keywheel2A},
    {"3A", &HVXColors::keywheel3A},   {"4A", &HVXColors::keywheel4A},
    {"5A", &HVXColors::keywheel5A},   {"6A", &HVXColors::keywheel6A},
    {"7A", &HVXColors::keywheel7A},   {"8A", &HVXColors::keywheel8A},
    {"9A", &HVXColors::keywheel9A},   {"10A", &HVXColors::keywheel10A},
    {"11A", &HVXColors::keywheel11A}, {"12A", &HVXColors::keywheel12A},
    {"1B", &HVXColors::keywheel1B},   {"2B", &HVXColors::keywheel2B},
    {"3B", &HVXColors::keywheel3B},   {"4B", &HVXColors::keywheel4B},
    {"5B", &HVXColors::keywheel5B},   {"6B", &HVXColors::keywheel6B},
    {"7B", &HVXColors::keywheel7B},   {"8B", &HVXColors::keywheel8B},
    {"9B", &HVXColors::keywheel9B},   {"10B", &HVXColors::keywheel10B},
    {"11B", &HVXColors::keywheel11B}, {"12B", &HVXColors::keywheel12B},
}};

}  // namespace

QColor HVXColors::hexColor(const QString& text, double alpha) {
    QStringView digits(text);
    // The order matters: "#0xFF4D5F" loses both prefixes, but in "0x#FF4D5F" the "#" stays and is
    // read as a bad digit.
    if (digits.startsWith(u'#')) digits = digits.mid(1);
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) digits = digits.mid(2);
    // Counted after the prefixes are gone, so "0x1234" has 4 left and fails. The result is still a
    // valid QColor, so isValid() does not reveal the failure; its alpha is 0.
    if (digits.size() < 6) return QColor(Qt::transparent);
    QColor color(hexPair(digits[0], digits[1]), hexPair(digits[2], digits[3]),
                 hexPair(digits[4], digits[5]));
    // qBound also turns a NaN alpha into 1.0 instead of an invalid colour.
    color.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return color;
}

QColor HVXColors::keyColor(const QString& keyCode) {
    // Codes have two or three characters, so other lengths, the empty text included, skip the
    // search.
    if (keyCode.size() < 2 || keyCode.size() > 3) return {};
    for (const auto& [code, function] : kKeyColors) {
        if (keyCode == QLatin1String(code)) return function();
    }
    return {};
}

// Each A colour is the paler partner of the B colour with the same number: none of its channels is
// lower. Compare 6DF4DF here with 0CEDCA in keywheel1B().
QColor HVXColors::keywheel1A() { return rgb(0x6DF4DF); }
QColor HVXColors::keywheel2A() { return rgb(0x8BF4B2); }
QColor HVXColors::keywheel3A() { return rgb(0xB7F795); }
QColor HVXColors::keywheel4A() { return rgb(0xFFDF90); }
QColor HVXColors::keywheel5A() { return rgb(0xFFC6B0); }
QColor HVXColors::keywheel6A() { return rgb(0xFFB7BE); }
QColor HVXColors::keywheel7A() { return rgb(0xFFB3D2); }
QColor HVXColors::keywheel8A() { return rgb(0xF4B4E8); }
QColor HVXColors::keywheel9A() { return rgb(0xE1BBFF); }
QColor HVXColors::keywheel10A() { return rgb(0xC5D3FF); }
QColor HVXColors::keywheel11A() { return rgb(0x9AE8FB); }
QColor HVXColors::keywheel12A() { return rgb(0x6BF3F3); }
QColor HVXColors::keywheel1B() { return rgb(0x0CEDCA); }
QColor HVXColors::keywheel2B() { return rgb(0x3EEE80); }
QColor HVXColors::keywheel3B() { return rgb(0x88F24F); }
QColor HVXColors::keywheel4B() { return rgb(0xFFCB47); }
QColor HVXColors::keywheel5B() { return rgb(0xFFA07C); }
QColor HVXColors::keywheel6B() { return rgb(0xFF8894); }
QColor HVXColors::keywheel7B() { return rgb(0xFF81B4); }
QColor HVXColors::keywheel8B() { return rgb(0xEE83DA); }
QColor HVXColors::keywheel9B() { return rgb(0xCD8FFF); }
QColor HVXColors::keywheel10B() { return rgb(0x9FB7FF); }
QColor HVXColors::keywheel11B() { return rgb(0x57D9F9); }
QColor HVXColors::keywheel12B() { return rgb(0x09ECEB); }

QColor HVXColors::blue() { return rgb(0x00B7FF); }
// This and the next two are the colour of blue() at other opacities. The number is repeated, not
// shared, so a new accent has to be entered in each.
QColor HVXColors::shadowColor() { return rgb(0x00B7FF, 0.4); }
QColor HVXColors::lightShadowColor() { return rgb(0x00B7FF, 0.1); }
QColor HVXColors::darkHighlightColor() { return rgb(0x00B7FF, 0.3); }
// Differs from blue() only in its red channel, 4 instead of 0.
QColor HVXColors::lightBlueColor() { return rgb(0x04B7FF); }
QColor HVXColors::darkBlueColor() { return rgb(0x00204E); }
QColor HVXColors::darkBlueGrayColor() { return rgb(0x2C5366); }
QColor HVXColors::red() { return rgb(0xFF4D5F); }
// warningTextColor() returns this for the light look and red() for the dark one.
QColor HVXColors::deepRed() { return rgb(0xC62828); }
QColor HVXColors::gray0() { return rgb(0xF0F5F7); }
QColor HVXColors::darkGray() { return rgb(0x222222); }
// Both scroller colours return this one, so a change here reaches them in either look.
QColor HVXColors::waveColor() { return rgb(0x5C677C); }
QColor HVXColors::lineColor() { return rgb(0xEAEAEB); }
QColor HVXColors::bgColor() { return QColor(Qt::white); }
QColor HVXColors::lightTextColor() { return rgb(0x7C7C7D); }
QColor HVXColors::lightReadableTextColor() { return rgb(0x5F6062); }
QColor HVXColors::darkTextGrayColor() { return rgb(0xA6A7AA); }
// Also serves as lightSlotColor() and as the resting title of HVXBlendoraButton in the dark look.
QColor HVXColors::lightGrayColor() { return rgb(0xC3CFD7); }
QColor HVXColors::darkSlotColor() { return rgb(0x373A40); }
QColor HVXColors::lightPaleGrayColor() { return rgb(0xF7F7F7); }
QColor HVXColors::lightGrayBackgroundColor() { return rgb(0xE6EBEE); }
QColor HVXColors::lightBackgroundColor() { return rgb(0xEDF3F6); }
QColor HVXColors::darkBackgroundColor() { return rgb(0x18191B); }
QColor HVXColors::dark1Color() { return rgb(0x292C33); }
QColor HVXColors::dark2Color() { return rgb(0x21242B); }
// darkLineColor() and darkButtonColor() return this too, so lines and resting buttons change with
// it.
QColor HVXColors::darkTextClickedColor() { return rgb(0x393C49); }
QColor HVXColors::darkButtonClickedColor() { return rgb(0x606474); }
// White at low opacity lightens whatever lies below. The divider's 0.2 over 18191B gives about 70,
// 71, 73, for red 24 * 0.8 + 255 * 0.2.
QColor HVXColors::darkShadowColor() { return rgb(0xFFFFFF, 0.1); }
QColor HVXColors::darkDividerColor() { return rgb(0xFFFFFF, 0.2); }
