#pragma once
/*
 * HVXColors: the program's fixed palette, the light and dark members of the look and the 24
 * Keywheel key colours, plus the reader of hexadecimal colour texts. Static functions only, no
 * state: every call makes a new sRGB colour, so any thread may call.
 */
#include <QColor>
#include <QString>

class HVXColors {
public:
    HVXColors() = delete;

    // "#", then "0x"/"0X", are dropped; fewer than 6 characters left give the clear colour.
    // Characters 0-1, 2-3 and 4-5 are read as hexadecimal pairs: a pair not beginning with a hex
    // digit reads 0, a pair whose second character is not one reads its first digit; characters
    // after the sixth are ignored. alpha is kept within 0.0 to 1.0.
    static QColor hexColor(const QString& text, double alpha);
    static QColor hexColor(const QString& text) { return hexColor(text, 1.0); }
    // The colour of a Keywheel code ("1A" to "12B", upper case, no leading zero), else invalid.
    static QColor keyColor(const QString& keyCode);

    static QColor keywheel1A();
    static QColor keywheel2A();
    static QColor keywheel3A();
    static QColor keywheel4A();
    static QColor keywheel5A();
    static QColor keywheel6A();
    static QColor keywheel7A();
    static QColor keywheel8A();
    static QColor keywheel9A();
    static QColor keywheel10A();
    static QColor keywheel11A();
    static QColor keywheel12A();
    static QColor keywheel1B();
    static QColor keywheel2B();
    static QColor keywheel3B();
    static QColor keywheel4B();
    static QColor keywheel5B();
    static QColor keywheel6B();
    static QColor keywheel7B();
    static QColor keywheel8B();
    static QColor keywheel9B();
    static QColor keywheel10B();
    static QColor keywheel11B();
    static QColor keywheel12B();

    static QColor blue();
    static QColor shadowColor();
    static QColor lightShadowColor();
    static QColor darkHighlightColor();
    static QColor lightBlueColor();
    static QColor darkBlueColor();
    static QColor darkBlueGrayColor();
    static QColor red();
    // A deeper red (C62828): red texts on the light surfaces (red reads at under 3:1 there) and
    // fills under white letters (5.6:1).
    static QColor deepRed();
    // The red of a warning text in the look: red on the dark surfaces, deepRed on the light ones.
    static QColor warningTextColor(bool dark) { return dark ? red() : deepRed(); }
    static QColor gray0();
    static QColor darkGray();
    static QColor waveColor();
    static QColor lightScrollerColor() { return waveColor(); }
    static QColor darkScrollerColor() { return waveColor(); }
    static QColor lineColor();
    static QColor lightLineColor() { return lineColor(); }
    static QColor bgColor();
    static QColor lightTextColor();
    // Grey text that reads at 4.5:1 or more on the light look's surfaces, the pale grey ones
    // included (white, lightGrayBackgroundColor, lightBackgroundColor).
    static QColor lightReadableTextColor();
    static QColor darkTextGrayColor();
    static QColor lightGrayColor();
    static QColor lightSlotColor() { return lightGrayColor(); }
    static QColor darkSlotColor();
    static QColor lightPaleGrayColor();
    static QColor lightGrayBackgroundColor();
    static QColor lightBackgroundColor();
    static QColor darkBackgroundColor();
    static QColor dark1Color();
    static QColor dark2Color();
    static QColor darkTextClickedColor();
    static QColor darkLineColor() { return darkTextClickedColor(); }
    static QColor darkButtonColor() { return darkTextClickedColor(); }
    static QColor darkButtonClickedColor();
    static QColor darkShadowColor();
    static QColor darkDividerColor();
};
