/*
 * Carries one segment's numbers between four forms: the extractor's record, a service answer, the
 * dictionary sent to the service and the CBOR archive. Each form holds a different subset, and
 * whatever a source lacks keeps its default of 0 or no features. The energy level comes only from
 * an answer or an archive, while the feature list comes from the extractor's record or the setter.
 */
#include "HVXEnergySegment.h"

#include <QCborMap>
#include <QStringList>
#include <cmath>

#include "platform/foundation/HVXValueAccessors.h"

HVX_REGISTER_ARCHIVE_CLASS(HVXEnergySegment);

namespace {

const QString kStartTimeKey = QStringLiteral("HVXEnergySegment_startTimeKey");
const QString kEndTimeKey = QStringLiteral("HVXEnergySegment_endTimeKey");
const QString kVolumeKey = QStringLiteral("HVXEnergySegment_volumeKey");
const QString kTempoKey = QStringLiteral("HVXEnergySegment_tempoKey");
const QString kEnergyLevelKey = QStringLiteral("HVXEnergySegment_energyLevelKey");

// Leaves out untouched when the entry is missing or not a number, so the caller's default stands.
// Integers are accepted as well as doubles.
void readDouble(const QCborMap& keys, const QString& key, double& out) {
    const QCborValue value = keys.value(key);
    if (value.isDouble() || value.isInteger()) out = value.toDouble();
}

}  // namespace

HVXEnergySegment::HVXEnergySegment(const EnergyFeatureExtractor::SegmentFeatures* features) {
    // Returning here leaves the features without a value, which is distinct from the empty list
    // that a record with no features would give.
    if (features == nullptr) return;
    m_startTime = features->startTime;
    m_endTime = features->endTime;
    m_volume = features->volume;
    m_tempo = features->tempo;
    m_features = QList<double>(features->features.begin(), features->features.end());
}

std::shared_ptr<HVXEnergySegment> HVXEnergySegment::segmentWithSegmentFeatures(
    const EnergyFeatureExtractor::SegmentFeatures* features) {
    return std::make_shared<HVXEnergySegment>(features);
}

std::shared_ptr<HVXEnergySegment> HVXEnergySegment::segmentWithJSONDictionary(
    const QVariant& dictionary) {
    // The type must match exactly; a variant that could merely be converted to a map is refused.
    if (dictionary.typeId() != QMetaType::QVariantMap) return nullptr;
    const QVariantMap entry = dictionary.toMap();
    auto segment = std::make_shared<HVXEnergySegment>();
    segment->m_startTime = HVXDoubleValue(entry.value(QStringLiteral("StartTime")));
    segment->m_endTime = HVXDoubleValue(entry.value(QStringLiteral("EndTime")));
    const QVariant level = entry.value(QStringLiteral("EnergyLevel"));
    const double reading = HVXDoubleValue(level);
    // The level is checked as a double before the unsigned read: -1 or NaN gives 0, and 7 goes on
    // to be read as 7.
    segment->m_energyLevel =
        (std::isfinite(reading) && reading >= 0.0) ? HVXUnsignedIntegerValue(level) : 0;
    return segment;
}

QVariantMap HVXEnergySegment::JSONDict() const {
    // Starts as a null value instead of leaving the key out, so "Features" is present in the
    // dictionary either way; an empty list is written as an empty list, not as null.
    QVariant features = QVariant::fromValue(nullptr);
    if (m_features) {
        QVariantList list;
        list.reserve(m_features->size());
        for (double value : *m_features) list.append(value);
        features = list;
    }
    return QVariantMap{{QStringLiteral("StartTime"), m_startTime},
                       {QStringLiteral("EndTime"), m_endTime},
                       {QStringLiteral("VolumeRmsDb"), m_volume},
                       {QStringLiteral("Features"), features}};
}

QString HVXEnergySegment::description() const {
    QStringList features;
    if (m_features) {
        for (double value : *m_features) features.append(QString::number(value));
    }
    return QStringLiteral(
               "<HVXEnergySegment: 0x%1>{startTime = %2; endTime = %3; volume = %4; tempo = %5; "
               "features = %6; energyLevel = %7}")
        .arg(quintptr(this), 0, 16)
        .arg(m_startTime)
        .arg(m_endTime)
        .arg(m_volume)
        .arg(m_tempo)
        .arg(m_features ? QStringLiteral("(%1)").arg(features.join(QStringLiteral(", ")))
                        : QStringLiteral("(null)"))
        .arg(m_energyLevel);
}

void HVXEnergySegment::encode(QCborMap& keys) const {
    keys.insert(kStartTimeKey, m_startTime);
    keys.insert(kEndTimeKey, m_endTime);
    keys.insert(kVolumeKey, m_volume);
    keys.insert(kTempoKey, m_tempo);
    // CBOR integers are handled here as signed 64-bit values, hence the cast. A level above the
    // signed range would turn negative, and decode ignores negative levels.
    keys.insert(kEnergyLevelKey, qint64(m_energyLevel));
}

std::shared_ptr<HVXEnergySegment> HVXEnergySegment::decode(const QCborMap& keys) {
    // Never returns null: each entry is read on its own, so a damaged one costs only that field.
    auto segment = std::make_shared<HVXEnergySegment>();
    readDouble(keys, kStartTimeKey, segment->m_startTime);
    readDouble(keys, kEndTimeKey, segment->m_endTime);
    readDouble(keys, kVolumeKey, segment->m_volume);
    readDouble(keys, kTempoKey, segment->m_tempo);
    const QCborValue level = keys.value(kEnergyLevelKey);
    // The sign is tested before the cast because a negative number would become a huge unsigned
    // level. A level stored as a double is not accepted here, unlike the other fields.
    if (level.isInteger() && level.toInteger() >= 0) {
        segment->m_energyLevel = quint64(level.toInteger());
    }
    return segment;
}
