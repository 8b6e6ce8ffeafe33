/*
 * Moves a segment between its in-memory state and three outside forms: the service's answer, the
 * request sent to it, and the archive. The answer and archive readers both start from a default
 * segment and fill in what they recognise, so a field they cannot read shows its default. The
 * request form and the answer form hold different fields, so one does not round-trip through the
 * other; only encode and decode mirror each other.
 */
#include "HVXAnalysisSegment.h"

#include <QCborArray>
#include <QCborMap>
#include <QVariantList>
#include <cstring>

#include "platform/foundation/HVXValueAccessors.h"

// These strings are the stored form itself: encode writes under them and decode looks them up.
// Changing one makes that field of existing archives fall back to its default.
const QString HVXAnalysisSegment_startTimeKey = QStringLiteral("HVXAnalysisSegment_startTimeKey");
const QString HVXAnalysisSegment_lengthKey = QStringLiteral("HVXAnalysisSegment_lengthKey");
const QString HVXAnalysisSegment_pitchKey = QStringLiteral("HVXAnalysisSegment_pitchKey");
const QString HVXAnalysisSegment_powerKey = QStringLiteral("HVXAnalysisSegment_powerKey");
const QString HVXAnalysisSegment_keyKey = QStringLiteral("HVXAnalysisSegment_keyKey");
const QString HVXAnalysisSegment_energyKey = QStringLiteral("HVXAnalysisSegment_energyKey");
const QString HVXAnalysisSegment_confidenceKey = QStringLiteral("HVXAnalysisSegment_confidenceKey");
const QString HVXAnalysisSegment_singleNoteKey = QStringLiteral("HVXAnalysisSegment_singleNoteKey");
const QString HVXAnalysisSegment_volumeKey = QStringLiteral("HVXAnalysisSegment_volumeKey");

HVX_REGISTER_ARCHIVE_CLASS(HVXAnalysisSegment);

namespace {

// 12 floats of 4 bytes give 48 bytes. encode writes exactly this many and decode accepts no other
// size.
constexpr qsizetype kPowerBytes = HVXAnalysisSegment::kPowerCount * qsizetype(sizeof(float));

// Floats are archived at float precision, as the keyed coder's float type holds them.
QCborValue floatValue(float value) { return QCborValue(double(value)); }

}  // namespace

HVXAnalysisSegment::HVXAnalysisSegment() = default;

std::shared_ptr<HVXAnalysisSegment> HVXAnalysisSegment::segment() {
    return std::make_shared<HVXAnalysisSegment>();
}

std::shared_ptr<HVXAnalysisSegment> HVXAnalysisSegment::segmentWithJSONDictionary(
    const QVariant& dictionary) {
    if (dictionary.typeId() != QMetaType::QVariantMap) {
        return nullptr;
    }
    const QVariantMap answer = dictionary.toMap();
    auto result = segment();
    result->m_startTime = HVXDoubleValue(answer.value(QStringLiteral("StartTime")));
    const double length =
        HVXDoubleValue(answer.value(QStringLiteral("EndTime"))) - result->m_startTime;
    // Clamping also keeps the computed length away from -1, which would read as a segment without
    // end: start 30 and end 29 give -1 and are stored as 0. A NaN difference fails the comparison
    // and becomes 0 too.
    result->m_length = length > 0.0 ? length : 0.0;
    const QVariant key = answer.value(QStringLiteral("Key"));
    // Anything but a string leaves the key null, which callers can tell apart from an empty key.
    if (key.typeId() == QMetaType::QString) {
        result->m_key = key.toString();
    }
    result->m_confidence = HVXFloatValue(answer.value(QStringLiteral("KeyConfidence")));
    result->m_singleNote = HVXBoolValue(answer.value(QStringLiteral("IsSingleNote")));
    return result;
}

QVariantMap HVXAnalysisSegment::JSONDict() const {
    QVariantList power;
    power.reserve(kPowerCount);
    for (float value : m_power) {
        power.append(QVariant(value));
    }
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("StartTime"), m_startTime);
    dictionary.insert(QStringLiteral("EndTime"), m_startTime + m_length);
    dictionary.insert(QStringLiteral("PitchProbabilities"), power);
    // Features that are set but empty still send an empty list; only unset features leave the
    // entry out.
    if (m_features) {
        QVariantList features;
        features.reserve(m_features->size());
        for (double value : *m_features) {
            features.append(value);
        }
        dictionary.insert(QStringLiteral("Features"), features);
    }
    return dictionary;
}

std::shared_ptr<HVXAnalysisSegment> HVXAnalysisSegment::copy() const {
    auto result = segment();
    result->m_startTime = m_startTime;
    result->m_length = m_length;
    result->m_pitch = m_pitch;
    result->m_key = m_key;
    result->m_volume = m_volume;
    result->m_power = m_power;
    return result;
}

// Compares instead of subtracting, because a difference cut down to int would lose fractions:
// starts of 1.2 and 1.7 seconds would then count as equal, where this gives -1.
int HVXAnalysisSegment::chronologicalCompare(const HVXAnalysisSegment& other) const {
    if (m_startTime < other.m_startTime) {
        return -1;
    }
    if (m_startTime > other.m_startTime) {
        return 1;
    }
    return 0;
}

QString HVXAnalysisSegment::description() const {
    return QStringLiteral(
               "<HVXAnalysisSegment: %1>{startTime = %2; length = %3; key = %4; "
               "confidence = %5; pitch = %6; singleNote = %7; volume = %8; energy = %9}")
        .arg(quintptr(this), 0, 16)
        .arg(m_startTime)
        .arg(m_length)
        .arg(m_key.isNull() ? QStringLiteral("(null)") : m_key)
        .arg(m_confidence)
        .arg(m_pitch)
        .arg(m_singleNote ? 1 : 0)
        .arg(m_volume)
        .arg(m_energy);
}

// The caller must supply at least kPowerCount readable floats, since the length cannot be checked
// here.
void HVXAnalysisSegment::setPower(const float* values) {
    if (values == nullptr) {
        m_power.fill(0.0f);
        return;
    }
    std::memcpy(m_power.data(), values, sizeof(float) * kPowerCount);
}

void HVXAnalysisSegment::encode(QCborMap& keys) const {
    keys.insert(HVXAnalysisSegment_startTimeKey, m_startTime);
    keys.insert(HVXAnalysisSegment_lengthKey, m_length);
    keys.insert(HVXAnalysisSegment_pitchKey, floatValue(m_pitch));
    // The floats go in as raw memory, so the archive holds them in the byte order of the machine
    // that wrote it.
    keys.insert(HVXAnalysisSegment_powerKey,
                QByteArray(reinterpret_cast<const char*>(m_power.data()), kPowerBytes));
    // A null key is written as CBOR null, not as an empty string. decode takes only strings, so
    // the null key comes back null and an empty one comes back empty.
    keys.insert(HVXAnalysisSegment_keyKey, m_key.isNull() ? QCborValue(nullptr) : m_key);
    keys.insert(HVXAnalysisSegment_energyKey, qint64(m_energy));
    keys.insert(HVXAnalysisSegment_confidenceKey, floatValue(m_confidence));
    keys.insert(HVXAnalysisSegment_singleNoteKey, m_singleNote);
    keys.insert(HVXAnalysisSegment_volumeKey, floatValue(m_volume));
}

std::shared_ptr<HVXAnalysisSegment> HVXAnalysisSegment::decode(const QCborMap& keys) {
    auto result = segment();
    // Reads a number stored as either double or integer. Each caller passes the fresh segment's
    // own value as fallback, so a missing length gives -1 (no end) and a missing pitch gives 440.
    auto readDouble = [&keys](const QString& key, double fallback) {
        const QCborValue value = keys.value(key);
        return (value.isDouble() || value.isInteger()) ? value.toDouble() : fallback;
    };
    result->m_startTime = readDouble(HVXAnalysisSegment_startTimeKey, result->m_startTime);
    result->m_length = readDouble(HVXAnalysisSegment_lengthKey, result->m_length);
    result->m_pitch = float(readDouble(HVXAnalysisSegment_pitchKey, result->m_pitch));
    const QCborValue power = keys.value(HVXAnalysisSegment_powerKey);
    // The size test must come before the copy: memcpy always takes 48 bytes and would read past
    // the end of a shorter array. On a mismatch the values stay zero.
    if (power.isByteArray() && power.toByteArray().size() == kPowerBytes) {
        std::memcpy(result->m_power.data(), power.toByteArray().constData(), kPowerBytes);
    }
    const QCborValue key = keys.value(HVXAnalysisSegment_keyKey);
    if (key.isString()) {
        result->m_key = key.toString();
    }
    const QCborValue energy = keys.value(HVXAnalysisSegment_energyKey);
    if (energy.isInteger()) {
        // Undoes the signed cast made in encode, so energies above the qint64 maximum survive the
        // round trip.
        result->m_energy = quint64(energy.toInteger());
    }
    result->m_confidence =
        float(readDouble(HVXAnalysisSegment_confidenceKey, result->m_confidence));
    const QCborValue singleNote = keys.value(HVXAnalysisSegment_singleNoteKey);
    if (singleNote.isBool()) {
        result->m_singleNote = singleNote.toBool();
    }
    result->m_volume = float(readDouble(HVXAnalysisSegment_volumeKey, result->m_volume));
    return result;
}
