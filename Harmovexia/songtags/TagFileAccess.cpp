/*
 * Provides the steps of one tag operation on a song's file, from finding the path to passing on
 * the saved result. A caller settles the file with songPath and checkFile, holds a FileLock while
 * openTag and saveTag work on it, and then lets refreshTagItem bring the tag item, and if wanted
 * the song, up to date.
 */
#include "TagFileAccess.h"

#include <array>

#include "HVXDataSongSideCache.h"
#include "TagItem.h"
#include "TagItemManager.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

namespace TagFileAccess {
namespace {

// Paths share a few locks: a bounded set, and two files rarely wait for each other.
constexpr size_t kFileLocks = 64;

// The text of the path picks the lock, so callers must spell one file's path alike. Two paths can
// share a lock, and std::mutex is not recursive: a thread holding one FileLock must not take a
// second.
std::mutex& lockForPath(const QString& path) {
    static std::array<std::mutex, kFileLocks> locks;
    return locks[qHash(path) % kFileLocks];
}

}  // namespace

FileLock::FileLock(const QString& path) : m_lock(lockForPath(path)) {}

QString songPath(const HVXDataSong& song) {
    const QString path = song.path();
    return path.isEmpty() ? HVXFileBookmark::recordedPath(song.bookmarkData()) : path;
}

FileState checkFile(const QString& path, const char* operation) {
    if (!HVXTag::canInitWithPath(path)) return FileState::NotHandled;
    if (!HVXFilePath::isRegularFile(path)) {
        HVXLog(QStringLiteral("%1 file not found: %2").arg(QLatin1String(operation), path));
        return FileState::Missing;
    }
    return FileState::Present;
}

std::shared_ptr<HVXTag> openTag(const HVXDataSong& song, const QString& path) {
    std::shared_ptr<HVXTag> tag;
    // The block may not run when access is refused; the tag then stays null, the same answer as
    // for a file that cannot be opened.
    song.performFileAccess([&] { tag = TagItem::openTag(path, false); });
    return tag;
}

bool saveTag(HVXDataSong& song, HVXTag& tag, HVXError* error) {
    bool saved = false;
    HVXError saveError;
    bool accessed = false;
    song.performFileAccess([&] {
        accessed = true;
        saved = tag.save(&saveError);
    });
    if (!accessed) {
        saveError = HVXError(HVXTagErrorDomain, 1);
    }
    if (!saved) {
        HVXError::set(error, saveError);
        return false;
    }
    // The song's tag item reads the fields of the file as it is now, for its next save.
    if (const auto item = HVXDataSongSideCache::of(song)->tagItem()) item->rememberReadFile();
    return saveError.isNull();
}

void refreshTagItem(HVXDataSong& song, HVXTag& tag, bool updateSong) {
    const std::shared_ptr<TagItem> item =
        TagItemManager::sharedManager().itemAtURL(QUrl::fromLocalFile(tag.path()));
    // Without an item for the file nothing is refreshed, and the song stays as it is even with
    // updateSong.
    if (!item) return;
    item->updateWithTag(tag);
    if (updateSong) item->update(song);
}

}  // namespace TagFileAccess
