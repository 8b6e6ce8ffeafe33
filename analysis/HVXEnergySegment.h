#pragma once
/*
 * HVXEnergySegment: one energy segment of a song, either made from the energy feature extractor's
 * result (times, volume, tempo and the 183 classifier features, energy level 0) or from one entry
 * of the analysis service's answer (times and energy level only). Its JSONDict is what the
 * service receives. Archived under the "HVXEnergySegment_…Key" keys through the class registry;
 * the features are not archived.
 */
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "EnergyFeatureExtractor.h"
#include "platform/foundation/HVXKeyedArchive.h"

class HVXEnergySegment : public HVXCoding {
    Q_OBJECT
public:
    HVXEnergySegment() = default;
    // A null record gives a segment with all numbers 0 and no features.
    explicit HVXEnergySegment(const EnergyFeatureExtractor::SegmentFeatures* features);

    static std::shared_ptr<HVXEnergySegment> segmentWithSegmentFeatures(
        const EnergyFeatureExtractor::SegmentFeatures* features);
    // "StartTime", "EndTime" and "EnergyLevel" read with the accessor rules; missing entries
    // give 0, and so does a negative or non-finite level (it would wrap to a huge unsigned
    // value). Null when the value is not a dictionary.
    static std::shared_ptr<HVXEnergySegment> segmentWithJSONDictionary(const QVariant& dictionary);

    double startTime() const { return m_startTime; }
    double endTime() const { return m_endTime; }
    double volume() const { return m_volume; }
    double tempo() const { return m_tempo; }
    quint64 energyLevel() const { return m_energyLevel; }
    // No value for segments made from dictionaries or archives.
    const std::optional<QList<double>>& featuresArray() const { return m_features; }
    void setFeaturesArray(std::optional<QList<double>> features) {
        m_features = std::move(features);
    }
    const std::optional<QList<double>>& features() const { return m_features; }

    // {"StartTime", "EndTime", "VolumeRmsDb", "Features"}; "Features" holds the null value when
    // there are none.
    QVariantMap JSONDict() const;
    QString description() const;

    QString archiveClassName() const override { return QStringLiteral("HVXEnergySegment"); }
    void encode(QCborMap& keys) const override;
    // Fields of the wrong type keep their defaults.
    static std::shared_ptr<HVXEnergySegment> decode(const QCborMap& keys);

private:
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    double m_volume = 0.0;
    double m_tempo = 0.0;
    quint64 m_energyLevel = 0;
    std::optional<QList<double>> m_features;
};
