#pragma once
/*
 * HVXAnalysisCuePoint: one cue point of the analysis service's answer, a time in seconds and the
 * energy level there. Archived under "HVXCuePoint_timeKey" and "HVXCuePoint_energyLevelKey"
 * through the class registry.
 */
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "platform/foundation/HVXKeyedArchive.h"

class HVXAnalysisCuePoint : public HVXCoding {
    Q_OBJECT
public:
    HVXAnalysisCuePoint() = default;
    HVXAnalysisCuePoint(double time, quint64 energyLevel);

    static std::shared_ptr<HVXAnalysisCuePoint> cuePointWithTime(double time, quint64 energyLevel);
    // From one entry of the answer's "CuePoints": "Time" and "EnergyLevel", missing entries read
    // as 0. A negative or non-finite level reads as 0 (it would otherwise wrap to a huge
    // unsigned value); the 0 to 10 range is the service client's to check. Null when the value
    // is not a dictionary.
    static std::shared_ptr<HVXAnalysisCuePoint> cuePointWithJSONDictionary(
        const QVariant& dictionary);

    double time() const { return m_time; }
    void setTime(double time) { m_time = time; }
    quint64 energyLevel() const { return m_energyLevel; }
    void setEnergyLevel(quint64 energyLevel) { m_energyLevel = energyLevel; }

    // {"Time": time}; the energy level is not sent.
    QVariantMap JSONDict() const;
    QString description() const;

    QString archiveClassName() const override { return QStringLiteral("HVXAnalysisCuePoint"); }
    void encode(QCborMap& keys) const override;
    // Fields of the wrong type keep their defaults.
    static std::shared_ptr<HVXAnalysisCuePoint> decode(const QCborMap& keys);

private:
    double m_time = 0.0;
    quint64 m_energyLevel = 0;
};
