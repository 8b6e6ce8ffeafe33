#pragma once
/*
 * Ordering of texts with embedded numbers, and text clean-ups that take analysis values written by
 * earlier runs (key, tempo, energy) back out of tag fields and file names. Each splits its text on
 * " - ", drops parts at fixed positions and joins the rest with the same separator. Pure functions,
 * callable from any thread.
 */
#include <QString>

// Without a leading (else trailing) energy part: "7", "Energy 7". Texts are trimmed of spaces and
// tabs first; a trimmed text under 3 characters stays unless trimmingIfShort.
QString HVXStringByRemovingTagFieldEnergy(const QString& text, bool trimmingIfShort);
// Without a leading key part (and a tempo or "Energy n" part after it), else a trailing key
// part, else a trailing key part followed by a tempo or "Energy n" part.
QString HVXStringByRemovingID3FieldKeyTempo(const QString& text, bool trimmingIfShort);
// A file name (without extension) without its key part and the tempo beside it, repeated until
// nothing changes.
QString HVXStringByRemovingFileNameKeyTempo(const QString& text);

// Orders two texts with runs of decimal digits compared by value ("2A" before "10A"); -1, 0 or 1.
// Equal values of different length ("07", "7") order by the shorter run first.
int HVXNumericCompare(const QString& left, const QString& right);
