#pragma once
/*
 * HVXBeats: a song's beat marks in seconds (ascending, as the beat analyzer delivers them; its
 * marks lie half a beat apart) and its tempo in beats per minute. Archived under
 * kHVXBeats_beatTimesKey and kHVXBeats_tempoKey through the class registry. beatTimesChanged
 * also tells observers of beatTempo that it changed.
 */
#include <QList>
#include <QString>
#include <memory>

#include "platform/foundation/HVXKeyedArchive.h"

extern const QString kHVXBeats_beatTimesKey;
extern const QString kHVXBeats_tempoKey;

class HVXBeats : public HVXCoding {
    Q_OBJECT
    Q_PROPERTY(QList<double> beatTimes READ beatTimes WRITE setBeatTimes NOTIFY beatTimesChanged)
    Q_PROPERTY(float tempo READ tempo WRITE setTempo NOTIFY tempoChanged)
    Q_PROPERTY(float beatTempo READ beatTempo NOTIFY beatTimesChanged)
public:
    HVXBeats() = default;
    explicit HVXBeats(QList<double> beatTimes);

    static std::shared_ptr<HVXBeats> beatsWithBeatTimes(QList<double> beatTimes);

    const QList<double>& beatTimes() const { return m_beatTimes; }
    void setBeatTimes(QList<double> beatTimes);
    float tempo() const { return m_tempo; }
    void setTempo(float tempo);
    quint64 numberOfBeats() const { return quint64(m_beatTimes.size()); }
    // (beats - 1) / ((last - first) / 30): the tempo of half-beat marks; 0 for fewer than two
    // marks or equal first and last marks.
    float beatTempo() const;

    // The nearest of 0, the beats within [0, duration] and the duration; ties keep the earlier
    // candidate. A negative or NaN duration reads as 0.
    double nearestBeatTime(double time, double duration) const;
    // Index of the nearest beat, ties to the earlier one; HVXNotFound without beats.
    quint64 nearestBeatIndex(double time) const;
    // The last beat before the time (0 when there is none before it).
    double previousBeatTime(double time) const;
    // The first beat after the time (the largest finite double when there is none after it).
    double nextBeatTime(double time) const;

    std::shared_ptr<HVXBeats> copy() const;
    QString description() const;

    QString archiveClassName() const override { return QStringLiteral("HVXBeats"); }
    void encode(QCborMap& keys) const override;
    // Null when the beat times are not an array of numbers.
    static std::shared_ptr<HVXBeats> decode(const QCborMap& keys);

signals:
    void beatTimesChanged();
    void tempoChanged();

private:
    QList<double> m_beatTimes;
    float m_tempo = 0.0f;
};
