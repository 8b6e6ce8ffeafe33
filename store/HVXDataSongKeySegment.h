#pragma once
// A stretch of a song with one key.
#include "HVXDataAttributes.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataSong;

class HVXDataSongKeySegment : public HVXManagedObject {
    Q_OBJECT
    Q_PROPERTY(double endTime READ endTime WRITE setEndTime)
public:
    static QString entityName();

    HVX_ATTRIBUTE(double, startTime, StartTime)
    HVX_ATTRIBUTE(double, length, Length)
    HVX_ATTRIBUTE(QString, key, Key)
    HVX_ATTRIBUTE(float, energy, Energy)
    HVX_ATTRIBUTE(float, volume, Volume)
    HVX_ATTRIBUTE(float, confidence, Confidence)
    HVX_ATTRIBUTE(bool, singleNote, SingleNote)

    std::shared_ptr<HVXDataSong> song() const;
    void setSong(const std::shared_ptr<HVXDataSong>& song);

    double endTime() const { return startTime() + length(); }
    // An end before the start gives length 0; the start stays.
    void setEndTime(double end);
    // Same class (or subclass) and every value equal; two segments without a key never are.
    bool isEquivalent(const HVXManagedObject* other) const;
};
