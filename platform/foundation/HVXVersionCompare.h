#pragma once
/*
 * Version strings such as "3.10.1" compared by their tokens: runs of digits (compared as
 * numbers), runs of other characters (compared as text, and older than digits), and single
 * separators, which never decide. A trailing text token marks a pre-release ("2.0b1" is older
 * than "2.0"). Sorting ascending with hvx_versionStringCompare puts the newest version first.
 * Stateless and thread-safe.
 */
#include <QString>
#include <QStringList>

enum HVXComparisonResult { HVXOrderedAscending = -1, HVXOrderedSame = 0, HVXOrderedDescending = 1 };

enum HVXVersionCharacterKind { HVXVersionDigit = 0, HVXVersionOther = 1, HVXVersionSeparator = 2 };

// Ascending when a is the newer, descending when b is the newer.
HVXComparisonResult hvx_versionStringCompare(const QString& a, const QString& b);
QStringList hvx_splitVersionString(const QString& string);
// The kind of the string's first character; an empty string counts as other.
HVXVersionCharacterKind hvx_typeOfCharacter(const QString& string);
