#include "TagItemBitrate.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>
#include <deque>
#include <mutex>

#include "Harmovexia/songtags/HVXAudioFileBitrate.h"
#include "audiofile/HVXAudioFile.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataSong.h"

namespace TagItemBitrate {
namespace {

// The background quality of service: two threads, so that measuring bitrates never crowds out
// the loads. (Idle-priority threads would hold the hand-over lock for ages on a busy machine,
// stalling the main thread that waits for it.)
constexpr int kBackgroundThreads = 2;

QThreadPool& backgroundPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(kBackgroundThreads);
        return made;
    }();
    return *pool;
}

// Measured bitrates wait here for the main thread, which takes them a few milliseconds' worth
// per turn, so that a flood of them never stalls the interface.
class Deliveries {
public:
    void add(std::function<void(qint64)> done, qint64 bitrate) {
        std::lock_guard guard(m_lock);
        m_pending.emplace_back(std::move(done), bitrate);
        if (m_scheduled) return;
        m_scheduled = true;
        HVXDispatchQueue::mainAsync([this] { deliver(); });
    }

private:
    static constexpr qint64 kTurnBudgetMs = 4;

    void deliver() {
        QElapsedTimer turn;
        turn.start();
        for (;;) {
            std::pair<std::function<void(qint64)>, qint64> next;
            {
                std::lock_guard guard(m_lock);
                if (m_pending.empty()) {
                    m_scheduled = false;
                    return;
                }
                if (turn.elapsed() >= kTurnBudgetMs) {
                    HVXDispatchQueue::mainAsync([this] { deliver(); });
                    return;
                }
                next = std::move(m_pending.front());
                m_pending.pop_front();
            }
            next.first(next.second);
        }
    }

    std::mutex m_lock;
    std::deque<std::pair<std::function<void(qint64)>, qint64>> m_pending;
    bool m_scheduled = false;
};

Deliveries& deliveries() {
    static Deliveries* made = new Deliveries();
    return *made;
}

// Runs the block later where the song may be read: on its context's queue, or on the main thread
// for a song of the main context or of none.
void laterInContextOf(const HVXDataSong& song, std::function<void()> block) {
    if (HVXManagedObjectContext* context = song.managedObjectContext())
        context->perform(std::move(block));
    else
        HVXDispatchQueue::mainAsync(std::move(block));
}

// In the song's context: measures its file under its path of now and stores the result, unless
// the song is gone or deleted by then; a song whose file was renamed meanwhile is measured again.
void storeIntoSong(const std::weak_ptr<HVXDataSong>& weakSong) {
    const std::shared_ptr<HVXDataSong> song = weakSong.lock();
    if (!song || song->isDeleted()) return;
    const QString path = song->path();
    if (path.isEmpty()) return;
    computeLater(path, [weakSong, path](qint64 bitrate) {
        const std::shared_ptr<HVXDataSong> measured = weakSong.lock();
        if (!measured) return;
        laterInContextOf(*measured, [weakSong, path, bitrate] {
            const std::shared_ptr<HVXDataSong> song = weakSong.lock();
            if (!song || song->isDeleted()) return;
            if (song->path() != path) return storeIntoSong(weakSong);
            const auto stored = qint32(std::min<qint64>(bitrate, INT32_MAX));
            if (stored == song->bitrate()) return;
            HVXManagedObjectContext::performWithoutUndo(song->managedObjectContext(),
                                                        [&] { song->setBitrate(stored); });
        });
    });
}

}  // namespace

qint64 bitrateOfFile(const QString& path) {
    HVXAudioFile* file = nullptr;
    const OSStatus opened = HVXAudioFileOpen(&file, HVXFilePath::toNative(path).constData());
    if (opened != 0) {
        HVXLog(QStringLiteral("Unable to open audio file at %1: %2")
                   .arg(HVXFilePath::logText(path))
                   .arg(opened));
        return 0;
    }
    if (!file) return 0;
    const uint64_t bitrate = HVXAudioFileBitrate(file, path);
    const OSStatus disposed = HVXAudioFileDispose(file);
    if (disposed != 0) {
        HVXLog(QStringLiteral("Unable to dispose of audio file at %1: %2")
                   .arg(HVXFilePath::logText(path))
                   .arg(disposed));
    }
    return qint64(std::min<uint64_t>(bitrate, INT64_MAX));
}

void computeLater(const QString& path, std::function<void(qint64 bitrate)> done) {
    backgroundPool().start(
        [path, done = std::move(done)] { deliveries().add(done, bitrateOfFile(path)); });
}

void storeIntoSongLater(HVXDataSong& song) {
    const std::weak_ptr<HVXDataSong> weakSong =
        std::static_pointer_cast<HVXDataSong>(song.shared_from_this());
    // The path is read in a later block of the song's context: a file renamed in this one (named
    // after its key right after its tag was saved) is measured under its new name.
    laterInContextOf(song, [weakSong] { storeIntoSong(weakSong); });
}

}  // namespace TagItemBitrate
