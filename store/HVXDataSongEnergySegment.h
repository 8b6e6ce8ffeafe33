#pragma once
// A stretch of a song with one energy level.
#include "HVXDataAttributes.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataSong;

class HVXDataSongEnergySegment : public HVXManagedObject {
    Q_OBJECT
    Q_PROPERTY(double endTime READ endTime WRITE setEndTime)
public:
    static QString entityName();

    HVX_ATTRIBUTE(float, energy, Energy)
    HVX_ATTRIBUTE(double, startTime, StartTime)
    HVX_ATTRIBUTE(double, length, Length)
    HVX_ATTRIBUTE(QString, comment, Comment)

    std::shared_ptr<HVXDataSong> song() const;
    void setSong(const std::shared_ptr<HVXDataSong>& song);

    double endTime() const { return startTime() + length(); }
    // An end before the start gives length 0; the start stays.
    void setEndTime(double end);
};
