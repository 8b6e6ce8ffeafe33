#pragma once
// Steps the song's file operations share: checking the file, opening and saving its tag inside
// the song's file access, and refreshing the file's tag item after a save.
#include <QString>
#include <memory>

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
// Saves inside the song's file access; a refused access fails like a refused save.
bool saveTag(const HVXDataSong& song, HVXTag& tag, HVXError* error);
// Takes the saved tag into the file's tag item and, with updateSong, the item into the song.
void refreshTagItem(HVXDataSong& song, HVXTag& tag, bool updateSong);

}  // namespace TagFileAccess
