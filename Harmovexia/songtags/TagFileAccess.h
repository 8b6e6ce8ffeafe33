#pragma once
// Steps the song's file operations share: checking the file, opening and saving its tag inside
// the song's file access, and refreshing the file's tag item after a save.
#include <QString>
#include <memory>
#include <mutex>

#include "platform/foundation/HVXError.h"

class HVXDataSong;
class HVXTag;

namespace TagFileAccess {

enum class FileState { NotHandled, Missing, Present };

// The song's file path; for a file that is gone, the path its bookmark records.
QString songPath(const HVXDataSong& song);

// Whether the tag layer handles the path and a file is there; a missing file logs
// "<operation> file not found: <path>".
FileState checkFile(const QString& path, const char* operation);
// The song's tag opened for writing; none when it cannot be opened or accessed.
std::shared_ptr<HVXTag> openTag(const HVXDataSong& song, const QString& path);
// Saves inside the song's file access; a refused access fails like a refused save. After a save,
// the song's tag item takes the file as it now is (TagItem::rememberReadFile).
bool saveTag(HVXDataSong& song, HVXTag& tag, HVXError* error);
// Holds a file for one open-change-save of its tag, so that two operations on the same file (the
// two bulk taggers, say) never save over each other's changes. Released before any hop to the
// main thread.
class FileLock {
public:
    explicit FileLock(const QString& path);
    void unlock() { m_lock.unlock(); }

private:
    std::unique_lock<std::mutex> m_lock;
};

// Takes the saved tag into the file's tag item and, with updateSong, the item into the song.
void refreshTagItem(HVXDataSong& song, HVXTag& tag, bool updateSong);

}  // namespace TagFileAccess
