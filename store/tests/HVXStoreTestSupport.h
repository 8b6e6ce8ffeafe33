/*
 * Each type writes its archived values into a CBOR map with encode, and its static decode builds a
 * new object from such a map and returns it through the base class pointer. What encode leaves out
 * comes back at its default value.
 */
#pragma once
// Stand-ins for the archived classes the store meets in songs (beats and waveform objects),
// registered under their real names as the application's libraries would register theirs.
#include <QCborArray>

#include "platform/foundation/HVXKeyedArchive.h"

class HVXBeatsStandIn : public HVXCoding {
    Q_OBJECT
    Q_PROPERTY(QList<double> beatTimes MEMBER beatTimes)
public:
    QString archiveClassName() const override { return QStringLiteral("HVXBeats"); }
    void encode(QCborMap& keys) const override {
        QCborArray times;
        for (double t : beatTimes) times.append(t);
        keys.insert(QStringLiteral("beatTimes"), times);
    }
    static std::shared_ptr<HVXCoding> decode(const QCborMap& keys) {
        auto beats = std::make_shared<HVXBeatsStandIn>();
        // A missing key gives an empty array, hence no beats; an element that is not a number
        // becomes 0.
        for (const QCborValue& t : keys.value(QStringLiteral("beatTimes")).toArray()) {
            beats->beatTimes.append(t.toDouble());
        }
        return beats;
    }
    QList<double> beatTimes;
};

class HVXWaveformStandIn : public HVXCoding {
    Q_OBJECT
    Q_PROPERTY(float tempo MEMBER tempo)
    Q_PROPERTY(QVariant beats MEMBER beats)
public:
    QString archiveClassName() const override { return QStringLiteral("HVXNewWaveform"); }
    // Only size is archived, so a decoded waveform starts with tempo 0 and an invalid beats value.
    void encode(QCborMap& keys) const override { keys.insert(QStringLiteral("size"), size); }
    static std::shared_ptr<HVXCoding> decode(const QCborMap& keys) {
        ++decodeCount;
        auto waveform = std::make_shared<HVXWaveformStandIn>();
        waveform->size = keys.value(QStringLiteral("size")).toInteger();
        return waveform;
    }
    qint64 size = 0;
    float tempo = 0;
    QVariant beats;
    // Runs on for the whole process and is not reset here, so compare it before and after an
    // action.
    static inline int decodeCount = 0;
};
