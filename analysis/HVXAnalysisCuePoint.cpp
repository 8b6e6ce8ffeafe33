/*
 * Builds cue points from plain values, a parsed JSON entry or an archive map, and writes them back
 * to JSON or to an archive. The JSON path ends in the two-argument constructor, while decoding
 * starts from a default object and overwrites only the fields it can read.
 */
#include "HVXAnalysisCuePoint.h"

#include <QCborMap>
#include <cmath>

#include "platform/foundation/HVXValueAccessors.h"

HVX_REGISTER_ARCHIVE_CLASS(HVXAnalysisCuePoint);

namespace {

const QString kTimeKey = QStringLiteral("HVXCuePoint_timeKey");
const QString kEnergyLevelKey = QStringLiteral("HVXCuePoint_energyLevelKey");

}  // namespace

HVXAnalysisCuePoint::HVXAnalysisCuePoint(double time, quint64 energyLevel)
    : m_time(time), m_energyLevel(energyLevel) {}

std::shared_ptr<HVXAnalysisCuePoint> HVXAnalysisCuePoint::cuePointWithTime(double time,
                                                                           quint64 energyLevel) {
    return std::make_shared<HVXAnalysisCuePoint>(time, energyLevel);
}

std::shared_ptr<HVXAnalysisCuePoint> HVXAnalysisCuePoint::cuePointWithJSONDictionary(
    const QVariant& dictionary) {
    if (dictionary.typeId() != QMetaType::QVariantMap) {
        return nullptr;
    }
    const QVariantMap entry = dictionary.toMap();
    const QVariant level = entry.value(QStringLiteral("EnergyLevel"));
    const double reading = HVXDoubleValue(level);
    // The double serves only as a range test; the number kept is converted from the original
    // variant. A level of -3 fails the test and gives 0.
    const quint64 energyLevel =
        (std::isfinite(reading) && reading >= 0.0) ? HVXUnsignedIntegerValue(level) : 0;
    return cuePointWithTime(HVXDoubleValue(entry.value(QStringLiteral("Time"))), energyLevel);
}

QVariantMap HVXAnalysisCuePoint::JSONDict() const {
    return QVariantMap{{QStringLiteral("Time"), m_time}};
}

QString HVXAnalysisCuePoint::description() const {
    return QStringLiteral("<HVXAnalysisCuePoint: %1>{time = %2; energyLevel = %3}")
        .arg(quintptr(this), 0, 16)
        .arg(m_time)
        .arg(m_energyLevel);
}

void HVXAnalysisCuePoint::encode(QCborMap& keys) const {
    keys.insert(kTimeKey, m_time);
    // CBOR integers are signed here, so a level above the qint64 maximum is stored as a negative
    // number. The cast back in decode restores it: 2^64 - 1 is stored as -1 and read as 2^64 - 1.
    keys.insert(kEnergyLevelKey, qint64(m_energyLevel));
}

std::shared_ptr<HVXAnalysisCuePoint> HVXAnalysisCuePoint::decode(const QCborMap& keys) {
    auto result = std::make_shared<HVXAnalysisCuePoint>();
    const QCborValue time = keys.value(kTimeKey);
    // An integer is taken as well as a double, so a time stored as 12 reads as 12.0.
    if (time.isDouble() || time.isInteger()) {
        result->m_time = time.toDouble();
    }
    const QCborValue level = keys.value(kEnergyLevelKey);
    if (level.isInteger()) {
        result->m_energyLevel = quint64(level.toInteger());
    }
    return result;
}
