#pragma once
// A song's stored waveform. Its object is an archived waveform of a library this one does not
// link; the song's tempo and beat times reach it by property name ("tempo", "beats").
#include "HVXDataAttributes.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataSong;

class HVXDataSongWaveform : public HVXManagedObject {
    Q_OBJECT
public:
    static QString entityName();

    std::shared_ptr<HVXCoding> object() const { return archivedObject(QStringLiteral("object")); }
    void setObject(std::shared_ptr<HVXCoding> waveform);

    std::shared_ptr<HVXDataSong> song() const;
    // Stores the song, then hands its tempo and beats to the waveform object.
    void setSong(const std::shared_ptr<HVXDataSong>& song);
    void updateWaveformObjectPropertiesFromSong(const HVXDataSong* song) const;

protected:
    void awakeFromArchiveRead(const QString& key) override;

private:
    using HVXManagedObject::setObject;
};
