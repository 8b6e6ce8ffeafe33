#pragma once
/*
 * TagEditingDataSongsController: the tag editor's list of songs as a Qt list model (one row per
 * content element, the element under Qt::UserRole), publishing the matching row list as
 * tagEditingFiles.
 *
 * - Content is a list of objects, or nothing. setContent sets it first; then, when every element
 *   is a song, tagEditingFiles becomes a new row list over it (tagEditingFilesChanged). Nothing,
 *   or a list holding anything but songs, keeps the previous row list.
 * - tagEditingFiles starts as a row list over no songs.
 * Main thread.
 */
#include <QAbstractListModel>
#include <QList>
#include <memory>
#include <optional>

#include "HVXTagEditingFileWrapperArray.h"

class TagEditingDataSongsController : public QAbstractListModel {
    Q_OBJECT
public:
    using Content = std::optional<QList<std::shared_ptr<QObject>>>;

    explicit TagEditingDataSongsController(Content content = std::nullopt,
                                           QObject* parent = nullptr);

    const Content& content() const { return m_content; }
    void setContent(Content content);
    const HVXTagEditingFileWrapperArray& tagEditingFiles() const { return m_tagEditingFiles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void tagEditingFilesChanged();

private:
    Content m_content;
    HVXTagEditingFileWrapperArray m_tagEditingFiles;
};
