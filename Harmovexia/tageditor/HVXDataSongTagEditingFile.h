#pragma once
/*
 * A song's tag editor row: one TagEditingFile per song object, attached to the song on first
 * demand and kept for the song's life, so its pending edits survive the song leaving and
 * re-entering the editor's list. setTagEditingFile replaces the attached row. Main thread.
 */
#include <QString>
#include <memory>

class HVXDataSong;
class TagEditingFile;

namespace HVXDataSongTagEditing {

// The song attachment that holds the row.
inline const QString kTagEditingFileKey = QStringLiteral("TagEditingFile");

std::shared_ptr<TagEditingFile> tagEditingFile(HVXDataSong& song);
void setTagEditingFile(HVXDataSong& song, std::shared_ptr<TagEditingFile> file);

}  // namespace HVXDataSongTagEditing
