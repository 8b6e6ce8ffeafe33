#pragma once
/*
 * HVXTagEditingFileWrapperArray: a read-only list of tag editor rows over a copy of a song list.
 * Element i is the row of song i (HVXDataSongTagEditing::tagEditingFile), made only when read;
 * later changes of the list it was made from do not reach it. Copies share the song list.
 * Main thread.
 */
#include <QList>
#include <memory>

class HVXDataSong;
class TagEditingFile;

class HVXTagEditingFileWrapperArray {
public:
    using Songs = QList<std::shared_ptr<HVXDataSong>>;

    HVXTagEditingFileWrapperArray() = default;
    explicit HVXTagEditingFileWrapperArray(Songs dataSongs)
        : m_internalArray(std::move(dataSongs)) {}

    qsizetype count() const { return m_internalArray.size(); }
    bool isEmpty() const { return m_internalArray.isEmpty(); }
    // index must lie inside the list.
    std::shared_ptr<TagEditingFile> objectAtIndex(qsizetype index) const;
    std::shared_ptr<TagEditingFile> operator[](qsizetype index) const {
        return objectAtIndex(index);
    }

private:
    Songs m_internalArray;
};
