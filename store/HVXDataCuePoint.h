#pragma once
// A cue point of a song.
#include "HVXDataAttributes.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataSong;

class HVXDataCuePoint : public HVXManagedObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString shortName READ shortName)
public:
    static QString entityName();

    HVX_ATTRIBUTE(double, time, Time)
    HVX_ATTRIBUTE(qint16, energyLevel, EnergyLevel)

    std::shared_ptr<HVXDataSong> song() const;
    void setSong(const std::shared_ptr<HVXDataSong>& song);

    // The stored name, else "Cue <position in time order>", else "Cue".
    QString name() const;
    // A null string clears the stored name.
    void setName(const QString& name);
    // The stored name's first character, else the position in time order, else empty.
    QString shortName() const;

protected:
    void didChangeValueForKey(const QString& key) override;

private:
    // 0-based position among the song's cue points sorted by time; -1 when not among them.
    qsizetype position() const;
};
