#pragma once
/*
 * HVXSavedQueueState: the pending analysis queue as it is kept between launches, the keyed
 * archive "SavedQueueState" in the application-support folder, of three entries:
 * - "bookmarks": the bookmark bytes of the pending new files, and of the files of songs being
 *   re-analysed that the store has not saved yet, in queue order (always present);
 * - "existingSongURIs": the object-ID URIs of the saved songs being re-analysed, in queue order
 *   (always present; a null entry is allowed and skipped by readers);
 * - "playlistMap": file URL to playlist name, present only when not empty;
 * - "paused": true when the user had paused the queue, so that it stays paused at the next
 *   launch; present only when true.
 *
 * write() replaces the file atomically (temporary file, then rename), so a crash leaves the old
 * file or the new one, never half of one. read() answers null for a missing file, and with one
 * log line for a file that is truncated, not CBOR, an archive of another class, or holds values
 * of the wrong types.
 */
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

#include "platform/foundation/HVXError.h"
#include "platform/foundation/HVXKeyedArchive.h"

class HVXSavedQueueState : public HVXCoding {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("SavedQueueState");

    // "Harmovexia/SavedQueueState" in the user's data folder; the folder is made at start-up.
    static QString filePath();

    const QList<QByteArray>& bookmarks() const { return m_bookmarks; }
    void setBookmarks(const QList<QByteArray>& bookmarks) { m_bookmarks = bookmarks; }
    // Null URLs stand for null entries.
    const QList<QUrl>& existingSongURIs() const { return m_existingSongURIs; }
    void setExistingSongURIs(const QList<QUrl>& uris) { m_existingSongURIs = uris; }
    const QHash<QUrl, QString>& playlistMap() const { return m_playlistMap; }
    void setPlaylistMap(const QHash<QUrl, QString>& map) { m_playlistMap = map; }
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

    QString archiveClassName() const override;
    void encode(QCborMap& keys) const override;
    static std::shared_ptr<HVXSavedQueueState> decode(const QCborMap& keys);

    bool write(const QString& path, HVXError* error = nullptr) const;
    static std::shared_ptr<HVXSavedQueueState> read(const QString& path);

private:
    QList<QByteArray> m_bookmarks;
    QList<QUrl> m_existingSongURIs;
    QHash<QUrl, QString> m_playlistMap;
    bool m_paused = false;
};
