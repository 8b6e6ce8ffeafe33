/*
 * Answers how a piano keyboard looks, as free functions without state: which keys are black, what
 * they are labelled, where they lie and which further notes a chord lights. Notes are reduced to a
 * pitch class for colour, label and key comparison, so these repeat each octave. Frames are laid
 * out in one pass over the notes, with the white keys setting the position for the black ones.
 */
#include "HVXPianoKeyboardLayout.h"

#include <algorithm>
#include <cmath>

#include "HVXPianoKeyboardPlayer.h"
#include "Harmovexia/editor/HVXPitchClass.h"

namespace {

HVXPitchClass pitchClassOfNote(qint64 note) {
    // C++ remainders keep the sign, hence the second step: -1 % 12 is -1, and adding 12 gives 11.
    return static_cast<HVXPitchClass>(((note % 12) + 12) % 12);
}

bool notationComparesMajor(qint32 notation) {
    return notation == HVXPianoKeyboardNotationMajorKeywheel ||
           notation == HVXPianoKeyboardNotationMajorFlat ||
           notation == HVXPianoKeyboardNotationMajorSharp;
}

// Moves by whole octaves, so the pitch class is kept: 128 becomes 116 and -3 becomes 9.
qint64 foldIntoMIDIRange(qint64 note) {
    while (note < 0) note += 12;
    while (note > 127) note -= 12;
    return note;
}

// The platform's integral rectangle: origin rounded down, far edges rounded up.
QRect integralRect(double x, double y, double width, double height) {
    // An x of 10.3 with width 5.4 covers 10 to 16, so fractional neighbours overlap rather than
    // leave a gap.
    const int left = static_cast<int>(std::floor(x));
    const int bottom = static_cast<int>(std::floor(y));
    const int right = static_cast<int>(std::ceil(x + width));
    const int top = static_cast<int>(std::ceil(y + height));
    return QRect(left, bottom, right - left, top - bottom);
}

}  // namespace

bool HVXPianoKeyIsBlack(qint64 note) {
    return HVXIsBlackKey(static_cast<qint32>(pitchClassOfNote(note)));
}

QString HVXPianoKeyLabel(qint64 note, qint32 notation) {
    const HVXPitchClass pitchClass = pitchClassOfNote(note);
    switch (notation) {
        case HVXPianoKeyboardNotationMinorKeywheel:
            return HVXMinorKeywheelKeyForPitchClass(pitchClass);
        case HVXPianoKeyboardNotationMajorKeywheel:
            return HVXMajorKeywheelKeyForPitchClass(pitchClass);
        case HVXPianoKeyboardNotationMinorFlat:
        case HVXPianoKeyboardNotationMajorFlat:
            return HVXMajorFlatKeyNameForPitchClass(pitchClass);
        // Takes the sharp notations and also any unknown value.
        default:
            return HVXMajorSharpKeyNameForPitchClass(pitchClass);
    }
}

bool HVXPianoKeyIsDetectedKey(qint64 note, const QString& detectedKey, qint32 notation) {
    const HVXPitchClass pitchClass = pitchClassOfNote(note);
    const QString tonicKey = notationComparesMajor(notation)
                                 ? HVXMajorKeywheelKeyForPitchClass(pitchClass)
                                 : HVXMinorKeywheelKeyForPitchClass(pitchClass);
    return detectedKey == tonicKey;
}

std::optional<std::vector<QRect>> HVXPianoKeyFrames(const std::vector<qint64>& notes, double width,
                                                    double height) {
    const auto blackCount = std::count_if(notes.begin(), notes.end(), HVXPianoKeyIsBlack);
    const auto whiteCount = static_cast<qint64>(notes.size()) - blackCount;
    // Also guards the division by whiteCount below; an empty note list ends here.
    if (whiteCount == 0 || blackCount == 0 || width < 2.0 || height < 2.0) return std::nullopt;
    const double whiteWidth = width / static_cast<double>(whiteCount);
    // A width of 133 over 7 white keys gives 19 each and black keys 12 wide; a height of 228 makes
    // them 149 high.
    const double blackWidth = std::round(whiteWidth * 12.0 / 19.0);
    const double blackHeight = std::round(height * 149.0 / 228.0);
    std::vector<QRect> frames;
    double x = 0.0;
    for (qint64 note : notes) {
        // A black key is centred on the boundary x reached so far and does not advance it, so the
        // notes must come in keyboard order.
        if (HVXPianoKeyIsBlack(note)) {
            frames.push_back(
                integralRect(x - blackWidth / 2.0, height - blackHeight, blackWidth, blackHeight));
            continue;
        }
        // Capped at the space left, so accumulated rounding cannot push the last white key past
        // width.
        const double keyWidth =
            std::isnan(width - x) ? whiteWidth : std::min(whiteWidth, width - x);
        frames.push_back(integralRect(x, 0.0, keyWidth, height));
        x += keyWidth;
    }
    return frames;
}

std::vector<qint64> HVXPianoChordNotesToLight(qint64 note, qint64 playerType) {
    qint64 third = 0;
    if (playerType == HVXPianoKeyboardMajorChordPlayer)
        third = note + 4;
    else if (playerType == HVXPianoKeyboardMinorChordPlayer)
        third = note + 3;
    else
        return {};
    // The played note itself is not in the result. For a major chord, 60 gives 64 and 67, while
    // 124 gives 128 and 131, folded to 116 and 119.
    return {foldIntoMIDIRange(third), foldIntoMIDIRange(note + 7)};
}
