#include "HVXDataSongWaveform.h"

#include "HVXDataEntities.h"
#include "HVXDataSong.h"

QString HVXDataSongWaveform::entityName() { return HVXWaveformEntityName; }

void HVXDataSongWaveform::setObject(std::shared_ptr<HVXCoding> waveform) {
    setArchivedObject(QStringLiteral("object"), std::move(waveform));
}

std::shared_ptr<HVXDataSong> HVXDataSongWaveform::song() const {
    return std::dynamic_pointer_cast<HVXDataSong>(HVXManagedObject::object(QStringLiteral("song")));
}

void HVXDataSongWaveform::setSong(const std::shared_ptr<HVXDataSong>& song) {
    HVXManagedObject::setObject(QStringLiteral("song"), song);
    updateWaveformObjectPropertiesFromSong(song.get());
}

void HVXDataSongWaveform::awakeFromArchiveRead(const QString& key) {
    Q_UNUSED(key);
    // The waveform object is read on first use, not with the entity (a song's deletion fetches its
    // waveform only to delete it); the song's values are handed over once it is read.
    if (const std::shared_ptr<HVXDataSong> owner = song()) {
        updateWaveformObjectPropertiesFromSong(owner.get());
    }
}

void HVXDataSongWaveform::updateWaveformObjectPropertiesFromSong(const HVXDataSong* song) const {
    if (!song) return;
    const std::shared_ptr<HVXCoding> waveform = object();
    if (!waveform) return;
    waveform->setProperty("tempo", song->tempo());
    const std::shared_ptr<HVXCoding> beats = song->beats();
    waveform->setProperty("beats", beats ? beats->property("beatTimes") : QVariant());
}
