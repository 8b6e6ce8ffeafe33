/*
 * Fills in the artwork strips of the rows on screen through a thread pool of one thread.
 * setVisibleRows drops the loads of rows no longer shown and calls start for those that
 * needsArtwork accepts. start gathers what the worker needs and queues a job, which posts finish
 * back to the loader's thread to store the result. The atomic flag in m_loads ties these steps
 * together: once set, the load stops at its next check.
 */
#include "HVXSongsArtworkLoader.h"

#include <QSet>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/songtags/HVXArtworkSong.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "store/HVXDataSong.h"

namespace {

std::shared_ptr<HVXDataSong> songOf(const std::shared_ptr<QObject>& row) {
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(row)) return song;
    if (auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row)) return file->song();
    return nullptr;
}

}  // namespace

HVXSongsArtworkLoader::HVXSongsArtworkLoader(QObject* parent)
    : QObject(parent), m_reader(&HVXArtworkSong::pictureOfFileIfRead) {
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("com.harmovexia.application.ArtworkLoadingQueue"));
}

HVXSongsArtworkLoader::~HVXSongsArtworkLoader() {
    // The flags come first, so that a running job returns at its next check. clear() drops just
    // the jobs not yet started, and the wait is needed because a running job still uses this.
    for (const auto& cancelled : std::as_const(m_loads)) *cancelled = true;
    m_worker.clear();
    m_worker.waitForDone();
}

bool HVXSongsArtworkLoader::needsArtwork(const Object& row) const {
    const auto unread = m_unread.constFind(row.get());
    // An address can be reused after its row is gone, so an entry counts only if its weak pointer
    // still locks to this very row.
    if (unread != m_unread.cend() && unread->lock() == row) return false;
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(row)) {
        return song->hasArtwork() && !song->isDeleted() &&
               HVXDataSongTags::croppedAlbumArtwork(*song).isNull();
    }
    if (auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row))
        return file->hasArtwork() && file->croppedAlbumArtwork().isNull();
    return false;
}

void HVXSongsArtworkLoader::setVisibleRows(const QList<Object>& rows) {
    QSet<const QObject*> visible;
    for (const Object& row : rows) visible.insert(row.get());
    for (auto it = m_loads.begin(); it != m_loads.end();) {
        if (visible.contains(it.key())) {
            ++it;
            continue;
        }
        *it.value() = true;
        // The job keeps its own hold on the flag, so the entry can go now; if the row returns, it
        // gets a new load with a new flag.
        it = m_loads.erase(it);
    }
    for (const Object& row : rows)
        if (row && !m_loads.contains(row.get()) && needsArtwork(row)) start(row);
}

void HVXSongsArtworkLoader::start(const Object& row) {
    // The bookmark is read on this thread, as the worker never touches the song; finding its
    // file, which for a file gone from its place searches its folder, is the worker's.
    const std::shared_ptr<HVXDataSong> song = songOf(row);
    const QByteArray bookmark = song ? song->bookmarkData() : QByteArray();
    QString path;
    if (bookmark.isEmpty())
        if (auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row))
            path = file->fasterFileURL().toLocalFile();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_loads.insert(row.get(), cancelled);
    // The worker holds the row weakly: the last reference never goes on the worker.
    m_worker.start([this, weakRow = std::weak_ptr<QObject>(row), bookmark, path, cancelled,
                    reader = m_reader]() mutable {
        if (*cancelled) return;
        if (!bookmark.isEmpty()) {
            bool moved = false;
            path = HVXDataSong::resolvedFileURL(bookmark, &moved).toLocalFile();
        }
        // Three outcomes travel on from here: no value for an unreadable file, a null image for no
        // picture, and a picture, which alone is cropped.
        std::optional<QImage> strip = reader(path);
        if (*cancelled) return;
        if (strip && !strip->isNull())
            strip = HVXDataSongTags::croppedAlbumArtworkFromFullSizeArtwork(*strip);
        QMetaObject::invokeMethod(
            this,
            [this, weakRow, cancelled, strip] {
                if (const Object row = weakRow.lock()) finish(row, cancelled, strip);
            },
            Qt::QueuedConnection);
    });
}

void HVXSongsArtworkLoader::finish(const Object& row,
                                   const std::shared_ptr<std::atomic_bool>& cancelled,
                                   const std::optional<QImage>& strip) {
    // A row that left and came back has a newer flag here. When the first load ends late, the
    // flags differ and the second load's entry stays.
    if (m_loads.value(row.get()) == cancelled) m_loads.remove(row.get());
    if (*cancelled) return;
    if (!strip) {
        m_unread.insert(row.get(), row);
    } else if (auto file = std::dynamic_pointer_cast<HVXAnalysisFile>(row)) {
        if (!strip->isNull())
            file->setCroppedAlbumArtwork(*strip);
        else
            file->setHasArtwork(false);
    } else if (auto song = std::dynamic_pointer_cast<HVXDataSong>(row)) {
        if (song->isDeleted()) return;
        if (!strip->isNull()) {
            HVXDataSongTags::setCroppedAlbumArtwork(*song, *strip);
        } else {
            emit artworkFoundMissing(row);
            song->setHasArtwork(false);
        }
    }
    // Sent for unreadable files and missing pictures too, not just for a stored strip.
    emit artworkLoaded(row);
}
