#include "HVXDataSongTagEditingFile.h"

#include "TagEditingFile.h"
#include "store/HVXDataSong.h"

namespace HVXDataSongTagEditing {

std::shared_ptr<TagEditingFile> tagEditingFile(HVXDataSong& song) {
    return song.attachment<TagEditingFile>(kTagEditingFileKey, [&song] {
        return TagEditingFile::withDataSong(
            std::static_pointer_cast<HVXDataSong>(song.shared_from_this()));
    });
}

void setTagEditingFile(HVXDataSong& song, std::shared_ptr<TagEditingFile> file) {
    song.setAttachment(kTagEditingFileKey, std::move(file));
}

}  // namespace HVXDataSongTagEditing
