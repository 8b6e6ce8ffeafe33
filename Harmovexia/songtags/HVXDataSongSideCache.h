#pragma once
/*
 * HVXDataSongSideCache: what the tag editor keeps with a song object and never stores: the file
 * URL resolved for the path its bookmark records, the song's TagItem and the URL of one on its
 * way, the deletion flag, the cropped artwork and the undo manager of its cue-point segment edits
 * (main thread).
 *
 * - One object per song, attached through the managed-object layer on first use (any thread),
 *   living as long as the song. Values are replaced whole, under the object's lock.
 * - tagItemChanged is emitted on the main thread only.
 * - While the object lives, the song re-announces its derived display values: a change of one of
 *   its attributes also emits the song's valueChanged for each value that depends on it
 *   (HVXDataSongTags::keysAffectedBy).
 * - The store's will-delete notice (HVXDatabaseWillDeleteSongNotification, any store) runs
 *   HVXDataSongTags::prepareForDeletion on the song; the observation starts with the first side
 *   cache of the process.
 */
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

#include "platform/foundation/HVXUndoManager.h"

class HVXDataSong;
class TagItem;

class HVXDataSongSideCache : public QObject {
    Q_OBJECT
public:
    // The song's side cache, made and attached when it has none.
    static std::shared_ptr<HVXDataSongSideCache> of(HVXDataSong& song);

    HVXDataSongSideCache() = default;

    // The URL cached for this recorded path; empty for another path or none.
    QUrl cachedURL(const QString& recordedPath) const;
    // Replaces the one entry; an empty path or URL drops it.
    void setCachedURL(const QString& recordedPath, const QUrl& url);

    std::shared_ptr<TagItem> tagItem() const;
    // Stores without announcing; announce with tagItemChanged on the main thread.
    void setTagItem(const std::shared_ptr<TagItem>& item);
    QUrl pendingTagItemURL() const;
    void setPendingTagItemURL(const QUrl& url);

    bool isBeingDeleted() const;
    void setBeingDeleted();

    HVXUndoManager& undoManager() { return m_undoManager; }

    QImage croppedAlbumArtwork() const;
    void setCroppedAlbumArtwork(const QImage& image);

signals:
    void tagItemChanged();

private:
    mutable std::mutex m_lock;
    QString m_cachedPath;
    QUrl m_cachedURL;
    std::shared_ptr<TagItem> m_tagItem;
    QUrl m_pendingTagItemURL;
    bool m_beingDeleted = false;
    QImage m_croppedAlbumArtwork;
    HVXUndoManager m_undoManager;
};
