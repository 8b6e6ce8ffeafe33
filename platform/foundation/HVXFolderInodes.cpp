/*
 * Answers from a kept, sorted list of a folder's inode numbers when the folder's status still
 * matches the list's, and reads the folder again otherwise. The lock covers the kept lists alone,
 * not the file system calls, so two threads may read the same folder at once; the later keep()
 * then replaces the earlier.
 */
#include "HVXFolderInodes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "HVXFilePath.h"

namespace {

constexpr size_t kKeptInodes = 1'000'000;

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<std::vector<qint64>> inodesIn(const QByteArray& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.constData()), &::closedir);
    if (!directory) return std::nullopt;
    std::vector<qint64> inodes;
    while (const dirent* entry = ::readdir(directory.get())) inodes.push_back(qint64(entry->d_ino));
    std::sort(inodes.begin(), inodes.end());
    return inodes;
}

}  // namespace

HVXFolderInodes& HVXFolderInodes::shared() {
    static HVXFolderInodes folders;
    return folders;
}

HVXFolderInodes::HVXFolderInodes(std::chrono::nanoseconds settling)
    : m_settlingNs(settling.count()) {}

bool HVXFolderInodes::mayHold(const QString& folder, qint64 inode) {
    const QByteArray encoded = HVXFilePath::toNative(folder);
    const auto stateNow = [&]() -> std::optional<FolderState> {
        struct stat status {};
        if (::stat(encoded.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::nullopt;
        return FolderState{qint64(status.st_dev), qint64(status.st_ino),
                           nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    };
    const std::optional<FolderState> state = stateNow();
    // True promises nothing, so it is the answer whenever the folder cannot be examined.
    if (!state) return true;
    {
        std::lock_guard guard(m_lock);
        const auto kept = m_readings.constFind(folder);
        if (kept != m_readings.constEnd() && (*kept)->state == *state)
            return std::binary_search((*kept)->inodes.begin(), (*kept)->inodes.end(), inode);
    }
    // Taken before the entries are read, so that a slow reading does not make a recent change look
    // settled.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::optional<std::vector<qint64>> inodes = inodesIn(encoded);
    if (!inodes) return true;
    const bool held = std::binary_search(inodes->begin(), inodes->end(), inode);
    const qint64 latest = std::max(state->modifiedNs, state->changedNs);
    // With three seconds of settling, a folder changed two seconds ago is answered for but not
    // kept. The second status check discards a reading during which the folder changed.
    if (nanoseconds(now) - latest >= m_settlingNs && stateNow() == state)
        keep(folder, {*state, std::move(*inodes)});
    return held;
}

void HVXFolderInodes::keep(const QString& folder, Reading reading) {
    std::lock_guard guard(m_lock);
    // The old reading's count must come off first, or replacing it would count its inodes twice.
    if (const auto previous = m_readings.constFind(folder); previous != m_readings.constEnd()) {
        m_keptInodes -= (*previous)->inodes.size();
        m_order.erase(std::find(m_order.begin(), m_order.end(), folder));
    }
    m_keptInodes += reading.inodes.size();
    m_readings.insert(folder, std::make_shared<Reading>(std::move(reading)));
    m_order.push_back(folder);
    // The newest reading is at the back and stays even when it alone exceeds the limit.
    while (m_keptInodes > kKeptInodes && m_order.size() > 1) {
        m_keptInodes -= m_readings.take(m_order.front())->inodes.size();
        m_order.erase(m_order.begin());
    }
}
