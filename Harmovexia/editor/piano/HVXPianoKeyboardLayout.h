#pragma once
/*
 * The piano keyboard's rules without widgets: the 36 keys from note 48, their labels in a
 * notation, which keys carry the detected key's tonic, their frames in a bounds size, and the
 * notes a chord press lights.
 */
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How keys are labelled and which tonic is marked.
enum HVXPianoKeyboardNotation : qint32 {
    HVXPianoKeyboardNotationMinorKeywheel = 0,
    HVXPianoKeyboardNotationMajorKeywheel = 1,
    HVXPianoKeyboardNotationMinorFlat = 2,
    HVXPianoKeyboardNotationMajorFlat = 3,
    HVXPianoKeyboardNotationMinorSharp = 4,
    HVXPianoKeyboardNotationMajorSharp = 5,
};

inline constexpr qint64 HVXPianoLowestNote = 48;
inline constexpr quint64 HVXPianoKeyCount = 36;

bool HVXPianoKeyIsBlack(qint64 note);
QString HVXPianoKeyLabel(qint64 note, qint32 notation);
// Whether the key carries the tonic of the detected key (a Keywheel code such as "8A").
bool HVXPianoKeyIsDetectedKey(qint64 note, const QString& detectedKey, qint32 notation);

// The keys' frames, in key order, in a view of the size (y grows upwards, as the keys hang
// from the top edge); none when the size is under 2 points either way.
std::optional<std::vector<QRect>> HVXPianoKeyFrames(const std::vector<qint64>& notes, double width,
                                                    double height);

// The third and fifth a chord player of the type lights for a pressed note, folded into the
// MIDI range; none for the single-key type.
std::vector<qint64> HVXPianoChordNotesToLight(qint64 note, qint64 playerType);
