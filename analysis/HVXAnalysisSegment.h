#pragma once
/*
 * HVXAnalysisSegment: one stretch of a song through key analysis (start and length in seconds,
 * key features, tuning pitch) and the key, confidence and single-note flag the analysis service
 * answers for it. Archived under the keys below through the class registry; the features are
 * not archived. A length of -1 means the stretch runs to the end of the file.
 */
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <memory>
#include <optional>

#include "platform/foundation/HVXKeyedArchive.h"

extern const QString HVXAnalysisSegment_startTimeKey;
extern const QString HVXAnalysisSegment_lengthKey;
extern const QString HVXAnalysisSegment_pitchKey;
extern const QString HVXAnalysisSegment_powerKey;
extern const QString HVXAnalysisSegment_keyKey;
extern const QString HVXAnalysisSegment_energyKey;
extern const QString HVXAnalysisSegment_confidenceKey;
extern const QString HVXAnalysisSegment_singleNoteKey;
extern const QString HVXAnalysisSegment_volumeKey;

class HVXAnalysisSegment : public HVXCoding {
    Q_OBJECT
public:
    static constexpr int kPowerCount = 12;

    HVXAnalysisSegment();

    static std::shared_ptr<HVXAnalysisSegment> segment();
    // A segment from one entry of the service's answer ("StartTime", "EndTime", "Key",
    // "KeyConfidence", "IsSingleNote"); null when the value is not a dictionary. Such a segment
    // always has an end: a missing or earlier "EndTime" gives length 0.
    static std::shared_ptr<HVXAnalysisSegment> segmentWithJSONDictionary(
        const QVariant& dictionary);

    // The request form: "StartTime", "EndTime" (start + length, so start - 1 for a segment
    // without end), "PitchProbabilities" and, when set, "Features".
    QVariantMap JSONDict() const;

    // Carries start, length, pitch, key, volume and power; confidence, single-note flag, energy
    // and features keep their defaults.
    std::shared_ptr<HVXAnalysisSegment> copy() const;

    // -1 when the other segment starts later, +1 when this one does, 0 otherwise (also for NaN).
    int chronologicalCompare(const HVXAnalysisSegment& other) const;

    bool hasEndTime() const { return m_length != -1.0; }

    QString description() const;

    // The 12 per-pitch-class values; setPower copies 12 values (null clears them).
    const float* power() const { return m_power.data(); }
    void setPower(const float* values);

    float confidence() const { return m_confidence; }
    void setConfidence(float confidence) { m_confidence = confidence; }
    bool isSingleNote() const { return m_singleNote; }
    void setSingleNote(bool singleNote) { m_singleNote = singleNote; }
    quint64 energy() const { return m_energy; }
    void setEnergy(quint64 energy) { m_energy = energy; }
    float pitch() const { return m_pitch; }
    void setPitch(float pitch) { m_pitch = pitch; }
    const std::optional<QList<double>>& features() const { return m_features; }
    void setFeatures(std::optional<QList<double>> features) { m_features = std::move(features); }
    // A null string when the service gave no key.
    const QString& key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    float volume() const { return m_volume; }
    void setVolume(float volume) { m_volume = volume; }
    double length() const { return m_length; }
    void setLength(double length) { m_length = length; }
    double startTime() const { return m_startTime; }
    void setStartTime(double startTime) { m_startTime = startTime; }

    QString archiveClassName() const override { return QStringLiteral("HVXAnalysisSegment"); }
    void encode(QCborMap& keys) const override;
    // Fields of the wrong type, and power data other than 48 bytes, keep their defaults.
    static std::shared_ptr<HVXAnalysisSegment> decode(const QCborMap& keys);

private:
    std::array<float, kPowerCount> m_power{};
    float m_confidence = 0.0f;
    bool m_singleNote = false;
    quint64 m_energy = 0;
    float m_pitch = 440.0f;
    std::optional<QList<double>> m_features;
    QString m_key;
    float m_volume = 0.0f;
    double m_length = -1.0;
    double m_startTime = 0.0;
};
