/*
 * Works out an audio file's bitrate on a background queue and hands the number back on the main
 * queue. One entry point gives it to a callback, the other builds on that to store it in a song
 * that is still there.
 */
#include "TagItemBitrate.h"

#include <algorithm>

#include "Harmovexia/shell/HVXAudioFileBitrate.h"
#include "audiofile/HVXAudioFile.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataSong.h"

namespace TagItemBitrate {

qint64 bitrateOfFile(const QString& path) {
    HVXAudioFile* file = nullptr;
    // The temporary UTF-8 bytes live until the end of this statement, so the pointer is valid only
    // during the call.
    const OSStatus opened = HVXAudioFileOpen(&file, path.toUtf8().constData());
    if (opened != 0) {
        HVXLog(QStringLiteral("Unable to open audio file at %1: %2").arg(path).arg(opened));
        return 0;
    }
    if (!file) return 0;
    const uint64_t bitrate = HVXAudioFileBitrate(file, path);
    const OSStatus disposed = HVXAudioFileDispose(file);
    if (disposed != 0) {
        HVXLog(QStringLiteral("Unable to dispose of audio file at %1: %2").arg(path).arg(disposed));
    }
    // Capped before the cast, so a huge unsigned value cannot turn negative.
    return qint64(std::min<uint64_t>(bitrate, INT64_MAX));
}

void computeLater(const QString& path, std::function<void(qint64 bitrate)> done) {
    HVXDispatchQueue::globalAsync([path, done = std::move(done)] {
        const qint64 bitrate = bitrateOfFile(path);
        HVXDispatchQueue::mainAsync([done, bitrate] { done(bitrate); });
    });
}

void storeIntoSongLater(HVXDataSong& song, const QString& path) {
    // A weak pointer keeps the pending work from prolonging the song's life; shared_from_this
    // needs a song already owned by a shared_ptr.
    std::weak_ptr<HVXDataSong> weakSong =
        std::static_pointer_cast<HVXDataSong>(song.shared_from_this());
    computeLater(path, [weakSong](qint64 bitrate) {
        const std::shared_ptr<HVXDataSong> song = weakSong.lock();
        if (!song || song->isDeleted()) return;
        // The song holds 32 bits, so larger values are stored as INT32_MAX.
        const auto stored = qint32(std::min<qint64>(bitrate, INT32_MAX));
        if (stored != song->bitrate()) song->setBitrate(stored);
    });
}

}  // namespace TagItemBitrate
