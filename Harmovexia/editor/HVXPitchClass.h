#pragma once
/*
 * Pitch classes for the piano keyboard: 0 is C, 1 C-sharp/D-flat, ... 11 B; a MIDI note's pitch
 * class is the note modulo 12. Maps a tonic onto the Keywheel codes of its minor and major keys
 * and labels it through the key table, with the accidentals as musical glyphs. Pure functions,
 * callable from any thread.
 */
#include <QString>
#include <QtGlobal>

using HVXPitchClass = quint32;

inline constexpr HVXPitchClass HVXInvalidPitchClass = 0xFFFFFFFFu;

// Which accidental HVXReplaceAccidentalsWithGlyphs turns into its glyph.
enum class HVXAccidental { Flat, Sharp };

bool HVXPitchClassIsValid(HVXPitchClass pitchClass);
// The pitch class moved by any number of semitones, wrapped into 0 to 11 in both directions;
// HVXInvalidPitchClass for an invalid pitch class.
HVXPitchClass HVXTransposePitchClass(HVXPitchClass pitchClass, qint64 semitones);
// The upward interval 0 to 11 from one pitch class to the other; HVXNotFound when either is
// invalid.
qint64 HVXSemitonesBetweenPitchClasses(HVXPitchClass from, HVXPitchClass to);

// Keywheel code of the minor (major) key on the tonic; "" for an invalid pitch class.
QString HVXMinorKeywheelKeyForPitchClass(HVXPitchClass pitchClass);
QString HVXMajorKeywheelKeyForPitchClass(HVXPitchClass pitchClass);

// Flat: every "b" becomes U+266D. Sharp: every "#" becomes U+266F. Nothing else changes.
QString HVXReplaceAccidentalsWithGlyphs(const QString& keyName, HVXAccidental accidental);

// Short key names of the tonic's major or minor key, spelled with flats or sharps, with glyphs;
// the major names are the plain note names. "" for an invalid pitch class.
QString HVXMajorFlatKeyNameForPitchClass(HVXPitchClass pitchClass);
QString HVXMajorSharpKeyNameForPitchClass(HVXPitchClass pitchClass);
QString HVXMinorFlatKeyNameForPitchClass(HVXPitchClass pitchClass);
QString HVXMinorSharpKeyNameForPitchClass(HVXPitchClass pitchClass);

// Whether the pitch class is a black piano key (C-sharp, D-sharp, F-sharp, G-sharp, A-sharp);
// false outside 1 to 10.
bool HVXIsBlackKey(qint32 pitchClass);
