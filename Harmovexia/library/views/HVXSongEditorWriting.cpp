// Writing the panel's edits into the song, its file name and its tags, all or nothing.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "HVXSongEditor.h"
#include "HVXSongInfoPanel.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "store/HVXDataSong.h"
#include "tags/HVXTag.h"

// What the write may change in the song, as it was before.
struct HVXSongEditor::WrittenState {
    QString key;
    float tempo;
    // The file reference, which keeps the song's file even when it cannot be found now.
    QByteArray bookmark;
    QDateTime tagUpdateDate;
    QString fileName;
};

// The tag fields to save into the song's file, and how the save went; run on the write queue.
struct HVXSongEditor::TagWrite {
    std::shared_ptr<HVXDataSong> song;
    std::shared_ptr<TagItem> item;
    QString path;
    QString title;
    QString artist;
    QString comment;
    WrittenState before;
    bool renamed = false;
    std::function<void()> afterWrite;

    bool saved = false;
    QString failure;

    void run();
};

QString HVXSongEditor::invalidNameReason() const {
    const QString name = m_panel->nameField->text();
    if (name.trimmed().isEmpty()) return tr("the name is empty");
    const QString reason = HVXDataSongTags::invalidFileNameReason(name);
    return reason.isEmpty() ? QString() : reason;
}

void HVXSongEditor::writeSongProperties(std::function<void()> afterWrite) {
    showError({});
    const auto current = song();
    if (m_filePath.isEmpty() || !current) return;
    HVXDataSong& target = *current;
    HVXSongInfoPanel& panel = *m_panel;
    const QString newName = panel.nameField->text();
    const bool renames = newName != m_fileName;
    if (renames) {
        if (const QString reason = invalidNameReason(); !reason.isEmpty()) {
            showError(tr("The file cannot be renamed to \"%1\": %2.").arg(newName, reason));
            return;
        }
    }
    const WrittenState before{target.key(), target.tempo(), target.bookmarkData(),
                              target.tagUpdateDate(), m_fileName};

    const int selected = panel.firstKeyPopUp->currentIndex();
    const qint64 chosen = selected < 2 ? HVXNotFound : selected - 2;
    if (chosen != m_firstKey) {
        if (selected < 2) {
            target.setKey(HVXNoKeyCode);
        } else {
            const qint64 row = HVXKeyNames(m_notation).indexOf(panel.firstKeyPopUp->currentText());
            target.setKey(HVXKeyString(row < 0 ? HVXNotFound : row, HVXKeyNotationKeywheel));
        }
    }
    const qint64 tempo = panel.tempoField->text().toLongLong();
    if (tempo != m_tempo) target.setTempo(float(tempo));
    const bool located = SongTableSongFileURL(target).toLocalFile() != m_filePath;
    target.setPath(m_filePath);
    // The store's copy of the tags is the old file's: the located file's are read instead.
    if (located) target.setTagUpdateDate({});

    if (renames && !HVXDataSongTags::renameFileTo(target, newName)) {
        restore(target, before, false);
        showError(tr("The file could not be renamed to \"%1\": %2.").arg(newName, renameFailure()));
        return;
    }
    const QString path = target.path();
    if (!HVXTag::canInitWithPath(path)) return afterWrite();
    const QUrl url = target.fileURL();
    auto write = std::make_shared<TagWrite>();
    write->song = current;
    write->item = url.isEmpty() ? nullptr : m_tagItems.itemAtURL(url);
    write->path = path;
    write->title = panel.songField->text();
    write->artist = panel.artistField->text();
    write->comment = panel.commentsField->text();
    write->before = before;
    write->renamed = renames;
    write->afterWrite = std::move(afterWrite);
    writeTags(write);
}

QString HVXSongEditor::renameFailure() const {
    if (!HVXFilePath::exists(m_filePath)) return tr("the file could not be found");
    const QString extension = QFileInfo(m_filePath).suffix();
    QString name = m_panel->nameField->text();
    if (QFileInfo(name).suffix() != extension) name += QLatin1Char('.') + extension;
    if (HVXFilePath::exists(HVXFilePath::folderPath(m_filePath) + QLatin1Char('/') + name))
        return tr("a file with that name already exists");
    return tr("the file could not be moved");
}

void HVXSongEditor::writeTags(const std::shared_ptr<TagWrite>& write) {
    m_writing = true;
    m_selectionChangedWhileWriting = false;
    m_panel->setBusy(true);
    if (!m_writeQueue) m_writeQueue = std::make_unique<HVXOperationQueue>(QString(), 1);
    m_writeQueue->addOperationWithBlock([write, self = QPointer(this)] {
        write->run();
        HVXOperationQueue::mainQueue().addOperationWithBlock([write, self] {
            if (self) self->finishWrite(*write);
        });
    });
}

void HVXSongEditor::TagWrite::run() {
    // A file whose tag already reads as the fields is left untouched, bytes and date.
    if (const std::shared_ptr<HVXTag> now = HVXTag::tagAtPath(path, true);
        now && now->title() == title && now->artist() == artist && now->comment() == comment) {
        // The store still takes the file's tags, as a located file's may differ from its copy.
        if (item) item->update(*song);
        saved = true;
        return;
    }
    if (!item) {
        failure = HVXSongEditor::tr("the file could not be found");
        return;
    }
    // The panel's fields are compared with the tag as the file holds it at saving time, so the
    // file as it is now is the one the save starts from.
    item->rememberReadFile();
    HVXError error;
    saved = item->saveTagChangesForDataSong(song, &error, [this](HVXTag& tag) {
        if (title != tag.title()) tag.setTitle(title);
        if (artist != tag.artist()) tag.setArtist(artist);
        if (comment != tag.comment()) tag.setComment(comment);
    });
    if (!saved) failure = error.localizedDescription();
}

void HVXSongEditor::finishWrite(const TagWrite& write) {
    m_writing = false;
    m_panel->setBusy(false);
    m_panel->confirmButton->setEnabled(canEdit());
    if (write.saved) {
        if (m_selectionChangedWhileWriting) selectionChanged();
        if (m_editing) write.afterWrite();
    } else {
        restore(*write.song, write.before, write.renamed);
        if (m_selectionChangedWhileWriting) selectionChanged();
        HVXLog(QStringLiteral("Unable to update tags for file at %1: %2")
                   .arg(write.path, write.failure));
        showError(tr("The tags could not be saved: %1").arg(write.failure));
    }
    emit writeFinished();
}

void HVXSongEditor::restore(HVXDataSong& song, const WrittenState& before, bool renamed) {
    // The renamed file is the one at filePath; it takes that file's name back.
    if (renamed && !HVXDataSongTags::renameFileTo(song, before.fileName))
        HVXLog(QStringLiteral("Could not give '%1' its name back").arg(song.path()));
    if (song.key() != before.key) song.setKey(before.key);
    if (song.tempo() != before.tempo) song.setTempo(before.tempo);
    if (song.bookmarkData() != before.bookmark) song.setBookmarkData(before.bookmark);
    if (song.tagUpdateDate() != before.tagUpdateDate) song.setTagUpdateDate(before.tagUpdateDate);
}
