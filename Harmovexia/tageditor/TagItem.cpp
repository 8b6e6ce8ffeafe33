/*
 * Reads a file's title, artist, album and genre into a snapshot guarded by a mutex, and can copy
 * that snapshot into a song. The file is read into local variables before the lock is taken, so
 * the accessors are not held up by it and never see a half-replaced set.
 */
#include "TagItem.h"

#include <QDateTime>

#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

TagItem::TagItem(const QUrl& url, bool ignoreSong) : m_url(url) { Q_UNUSED(ignoreSong); }

QString TagItem::name() const {
    std::lock_guard lock(m_lock);
    return m_name;
}

QString TagItem::artist() const {
    std::lock_guard lock(m_lock);
    return m_artist;
}

QString TagItem::album() const {
    std::lock_guard lock(m_lock);
    return m_album;
}

QString TagItem::genre() const {
    std::lock_guard lock(m_lock);
    return m_genre;
}

bool TagItem::isLoaded() const {
    std::lock_guard lock(m_lock);
    return m_loaded;
}

void TagItem::load() {
    QString name, artist, album, genre;
    if (m_url.isLocalFile()) {
        if (const auto tag = HVXTag::tagAtPath(m_url.toLocalFile(), true)) {
            name = tag->title();
            artist = tag->artist();
            album = tag->album();
            genre = tag->genre();
        }
    }
    // A URL that is not a local file also gets here, with four empty texts that replace earlier
    // ones, and counts as loaded.
    std::lock_guard lock(m_lock);
    m_name = name;
    m_artist = artist;
    m_album = album;
    m_genre = genre;
    m_loaded = true;
}

void TagItem::update(HVXDataSong& song) {
    // The lock is released again when load returns; the accessors below take it themselves, and
    // std::mutex is not recursive.
    load();
    const auto copyIfNew = [](const QString& value, const QString& current, auto setter) {
        // An empty value read from the file leaves the song's own value in place.
        if (!value.isEmpty() && value != current) setter(value);
    };
    copyIfNew(name(), song.name(), [&song](const QString& v) { song.setName(v); });
    copyIfNew(artist(), song.artist(), [&song](const QString& v) { song.setArtist(v); });
    copyIfNew(album(), song.album(), [&song](const QString& v) { song.setAlbum(v); });
    copyIfNew(genre(), song.genre(), [&song](const QString& v) { song.setGenre(v); });
    song.setTagUpdateDate(QDateTime::currentDateTimeUtc());
}
