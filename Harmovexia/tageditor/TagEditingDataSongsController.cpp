/*
 * Serves a content list as flat model rows and derives a list of tag editor rows from it.
 * setContent does both, the model first. rowCount and data read the content alone, so elements
 * that are not songs still appear as rows.
 */
#include "TagEditingDataSongsController.h"

#include "store/HVXDataSong.h"

TagEditingDataSongsController::TagEditingDataSongsController(Content content, QObject* parent)
    : QAbstractListModel(parent) {
    setContent(std::move(content));
}

void TagEditingDataSongsController::setContent(Content content) {
    beginResetModel();
    m_content = std::move(content);
    endResetModel();
    if (!m_content) return;
    HVXTagEditingFileWrapperArray::Songs songs;
    songs.reserve(m_content->size());
    for (const std::shared_ptr<QObject>& element : *m_content) {
        auto song = std::dynamic_pointer_cast<HVXDataSong>(element);
        // The list is built aside in songs, so leaving at a null or non-song element keeps the
        // whole previous m_tagEditingFiles.
        if (!song) return;
        songs.append(std::move(song));
    }
    m_tagEditingFiles = HVXTagEditingFileWrapperArray(std::move(songs));
    emit tagEditingFilesChanged();
}

int TagEditingDataSongsController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_content ? 0 : int(m_content->size());
}

QVariant TagEditingDataSongsController::data(const QModelIndex& index, int role) const {
    if (role != Qt::UserRole || !m_content || index.parent().isValid() || index.row() < 0 ||
        index.row() >= m_content->size()) {
        return {};
    }
    return QVariant::fromValue(m_content->at(index.row()));
}
