/*
 * Hands out the tag editor row attached to the song at a position, looked up on each read.
 */
#include "HVXTagEditingFileWrapperArray.h"

#include "HVXDataSongTagEditingFile.h"
#include "TagEditingFile.h"
#include "store/HVXDataSong.h"

std::shared_ptr<TagEditingFile> HVXTagEditingFileWrapperArray::objectAtIndex(
    qsizetype index) const {
    return HVXDataSongTagEditing::tagEditingFile(*m_internalArray.at(index));
}
