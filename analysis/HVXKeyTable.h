#pragma once
/*
 * The table of the 24 keys in five notations and the free functions that name, look up, parse
 * and compare keys. Rows 0 to 11 are the major keys from A upward by semitone, rows 12 to 23 the
 * minor keys in the same order; row % 12 is the tonic's distance above A. No key is HVXNotFound.
 *
 * Stateless: every function may be called from any thread. Texts are compared as UTF-16 code
 * units; "white space" in the text tests means spaces and tabs only. Number texts are parsed in
 * the C locale whatever the user's locale.
 */
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform/foundation/HVXError.h"

// The column of the key table; the "key view option" setting holds this number.
enum HVXKeyNotation : quint64 {
    HVXKeyNotationKeywheel = 0,    // "1A" to "12B"
    HVXKeyNotationFlatName = 1,    // "B-flat Major"
    HVXKeyNotationSharpName = 2,   // "A-sharp Major"
    HVXKeyNotationFlatShort = 3,   // "Bb", "Bbm"
    HVXKeyNotationSharpShort = 4,  // "A#", "A#m"
};

inline constexpr qint64 HVXNumberOfKeys = 24;
inline constexpr quint64 HVXNumberOfKeyNotations = 5;

// The key stored for a song or key segment that has none (shown as "All"): cleared by the user,
// or a sound without tonal evidence.
inline const QString HVXNoKeyCode = QStringLiteral("0");

// The 24 strings of one column, in row order. The notation must be 0 to 4.
QStringList HVXKeyNames(HVXKeyNotation notation);

// Row whose Keywheel code equals the text exactly, else HVXNotFound.
qint64 HVXIndexForKeywheelKey(const QString& text);
// Row holding the text exactly in any of its columns, else HVXNotFound.
qint64 HVXIndexForKey(const QString& text);
// The major (row % 12) or minor (row % 12 + 12) key on the tonic of a Keywheel code, else
// HVXNotFound. The same tonic, not the relative key.
qint64 HVXMajorIndexForKeywheelKey(const QString& text);
qint64 HVXMinorIndexForKeywheelKey(const QString& text);

// The key's text; "" for HVXNotFound. Any index other than 0 to 23 or HVXNotFound is a caller
// error and stops on an assertion.
QString HVXKeyString(qint64 keyIndex, HVXKeyNotation notation);
// Key text, then separator and the second key's text when there is a second key other than the
// first; "" when the first key is HVXNotFound.
QString HVXKeysString(qint64 keyIndex, qint64 secondKeyIndex, HVXKeyNotation notation,
                      const QString& separator);
// Whether the key's Keywheel code or long names contain the text, ignoring case. NO for
// HVXNotFound; other indexes beyond 23 stop on an assertion.
bool HVXKeyMatchesString(qint64 index, const QString& text);

// A key, a pair of keys ("8A or 9A", "8A/9A") or "All".
bool HVXIsKeyString(const QString& text);
// A tempo value: 1 to 6 characters, a float from 0 to below 1000.
bool HVXIsTempoString(const QString& text);
// An energy level 0 to 10.
bool HVXIsEnergyString(const QString& text);
// "Energy " followed by an energy level.
bool HVXIsEnergyString1(const QString& text);

// Whether two Keywheel codes mix harmonically: neighbours on the wheel in one mode, or the
// relative key in the other; "0" mixes with anything.
bool HVXKeyIsCompatibleToKey(const QString& key, const QString& otherKey);
