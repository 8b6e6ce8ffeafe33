#pragma once
/*
 * TagItem (stand-in until the tag editor lands): a snapshot of one file's title, artist, album
 * and genre, read through the tag layer. load() reads the file (any thread; a file without tags
 * or that cannot be opened leaves the fields empty); update() loads and then copies the
 * non-empty fields that differ into a song and stamps its tag update date (main thread).
 * Thread-safe accessors; the item never reads the song store.
 */
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

class HVXDataSong;

class TagItem {
public:
    TagItem(const QUrl& url, bool ignoreSong);
    static std::shared_ptr<TagItem> itemWithUrl(const QUrl& url, bool ignoreSong) {
        return std::make_shared<TagItem>(url, ignoreSong);
    }

    const QUrl& url() const { return m_url; }
    QString name() const;
    QString artist() const;
    QString album() const;
    QString genre() const;

    void load();
    bool isLoaded() const;
    void update(HVXDataSong& song);
    void setBitrateSong(const std::shared_ptr<HVXDataSong>& song) { m_bitrateSong = song; }

private:
    const QUrl m_url;
    mutable std::mutex m_lock;
    bool m_loaded = false;
    QString m_name;
    QString m_artist;
    QString m_album;
    QString m_genre;
    std::weak_ptr<HVXDataSong> m_bitrateSong;
};
