/*
 * Does arithmetic modulo 12 on pitch classes and names the keys built on them. The four name
 * functions take the tonic's Keywheel code from one of two tables, look up its short name in the
 * key table and swap the accidental for its glyph. Pitch classes are checked before they index a
 * table or enter a sum.
 */
#include "HVXPitchClass.h"

#include <array>

#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXError.h"

namespace {

constexpr HVXPitchClass kPitchClasses = 12;

// Indexed by the tonic's pitch class.
const std::array<QString, kPitchClasses> kMinorKeywheelKeys = {
    QStringLiteral("5A"), QStringLiteral("12A"), QStringLiteral("7A"),  QStringLiteral("2A"),
    QStringLiteral("9A"), QStringLiteral("4A"),  QStringLiteral("11A"), QStringLiteral("6A"),
    QStringLiteral("1A"), QStringLiteral("8A"),  QStringLiteral("3A"),  QStringLiteral("10A")};
// Each major key shares its number with the minor key nine semitones above its tonic: C major (0)
// is 8B and A minor (9) is 8A. An edit to either table must keep this match.
const std::array<QString, kPitchClasses> kMajorKeywheelKeys = {
    QStringLiteral("8B"),  QStringLiteral("3B"),  QStringLiteral("10B"), QStringLiteral("5B"),
    QStringLiteral("12B"), QStringLiteral("7B"),  QStringLiteral("2B"),  QStringLiteral("9B"),
    QStringLiteral("4B"),  QStringLiteral("11B"), QStringLiteral("6B"),  QStringLiteral("1B")};

// Pitch classes 1 to 10; C and B are white and lie outside the table.
constexpr std::array<quint8, 10> kBlackKeys = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};

QString keyName(const QString& keywheelKey, HVXKeyNotation notation, HVXAccidental accidental) {
    return HVXReplaceAccidentalsWithGlyphs(
        HVXKeyString(HVXIndexForKeywheelKey(keywheelKey), notation), accidental);
}

}  // namespace

// The type is unsigned, so one comparison is enough, and HVXInvalidPitchClass, its largest value,
// fails it.
bool HVXPitchClassIsValid(HVXPitchClass pitchClass) { return pitchClass < kPitchClasses; }

HVXPitchClass HVXTransposePitchClass(HVXPitchClass pitchClass, qint64 semitones) {
    if (!HVXPitchClassIsValid(pitchClass)) return HVXInvalidPitchClass;
    // Reducing the semitones first keeps the sum far from overflow.
    const qint64 sum = qint64(pitchClass) + semitones % kPitchClasses + kPitchClasses;
    // The remainder keeps the sign of semitones, and the 12 added above lifts the sum over zero: 2
    // moved by -27 gives 2 - 3 + 12 = 11.
    return HVXPitchClass(sum % kPitchClasses);
}

qint64 HVXSemitonesBetweenPitchClasses(HVXPitchClass from, HVXPitchClass to) {
    if (!HVXPitchClassIsValid(from) || !HVXPitchClassIsValid(to)) return HVXNotFound;
    // Widened to signed first, as an unsigned difference would wrap: from 9 to 2 gives -7, then 5.
    const qint64 interval = qint64(to) - qint64(from);
    return interval < 0 ? interval + kPitchClasses : interval;
}

QString HVXMinorKeywheelKeyForPitchClass(HVXPitchClass pitchClass) {
    return HVXPitchClassIsValid(pitchClass) ? kMinorKeywheelKeys[pitchClass] : QStringLiteral("");
}

QString HVXMajorKeywheelKeyForPitchClass(HVXPitchClass pitchClass) {
    return HVXPitchClassIsValid(pitchClass) ? kMajorKeywheelKeys[pitchClass] : QStringLiteral("");
}

QString HVXReplaceAccidentalsWithGlyphs(const QString& keyName, HVXAccidental accidental) {
    QString result = keyName;
    if (accidental == HVXAccidental::Flat) {
        // The match is case-sensitive, so the note letter B stays: in "Bbm" only the second letter
        // becomes a glyph.
        result.replace(QLatin1Char('b'), QChar(0x266D));
    } else {
        result.replace(QLatin1Char('#'), QChar(0x266F));
    }
    return result;
}

QString HVXMajorFlatKeyNameForPitchClass(HVXPitchClass pitchClass) {
    // Notation and accidental must agree, or the name keeps its plain letter.
    return keyName(HVXMajorKeywheelKeyForPitchClass(pitchClass), HVXKeyNotationFlatShort,
                   HVXAccidental::Flat);
}

QString HVXMajorSharpKeyNameForPitchClass(HVXPitchClass pitchClass) {
    return keyName(HVXMajorKeywheelKeyForPitchClass(pitchClass), HVXKeyNotationSharpShort,
                   HVXAccidental::Sharp);
}

QString HVXMinorFlatKeyNameForPitchClass(HVXPitchClass pitchClass) {
    return keyName(HVXMinorKeywheelKeyForPitchClass(pitchClass), HVXKeyNotationFlatShort,
                   HVXAccidental::Flat);
}

QString HVXMinorSharpKeyNameForPitchClass(HVXPitchClass pitchClass) {
    return keyName(HVXMinorKeywheelKeyForPitchClass(pitchClass), HVXKeyNotationSharpShort,
                   HVXAccidental::Sharp);
}

bool HVXIsBlackKey(qint32 pitchClass) {
    if (pitchClass < 1 || pitchClass > 10) return false;
    // The table starts at pitch class 1, so 6 reads entry 5.
    return kBlackKeys[static_cast<size_t>(pitchClass - 1)] != 0;
}
