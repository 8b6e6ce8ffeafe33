/*
 * Gives a song its one editing row, made on first request and kept as an attachment under a fixed
 * key.
 */
#include "HVXDataSongTagEditingFile.h"

#include "TagEditingFile.h"
#include "store/HVXDataSong.h"

namespace HVXDataSongTagEditing {

std::shared_ptr<TagEditingFile> tagEditingFile(HVXDataSong& song) {
    // The cast is unchecked, so nothing but a TagEditingFile may be stored under this key.
    if (auto attached =
            std::static_pointer_cast<TagEditingFile>(song.attachment(kTagEditingFileKey))) {
        return attached;
    }
    // Made outside the attachment's lock: making a row reaches the song's other attachments.
    const std::shared_ptr<TagEditingFile> made = TagEditingFile::withDataSong(
        std::static_pointer_cast<HVXDataSong>(song.shared_from_this()));
    // Returns the song's answer rather than made, as another row may have been attached in the
    // meantime.
    return song.attachment<TagEditingFile>(kTagEditingFileKey, [&made] { return made; });
}

void setTagEditingFile(HVXDataSong& song, std::shared_ptr<TagEditingFile> file) {
    song.setAttachment(kTagEditingFileKey, std::move(file));
}

}  // namespace HVXDataSongTagEditing
