#pragma once
/*
 * HVXSongEditor: the song information panel, where the user edits one song of the song list at a
 * time: file name, location, main and second key, tempo, and the artist, title and comment of the
 * file's tags.
 *
 * - startEditing runs the panel modally (QDialog::exec) for the song of the controller's last
 *   selected row (a queue row's song); while it runs, every single-row selection reloads it.
 * - Changing a key or pressing the stepper (typing a tempo only with renaming formats 1 and 3)
 *   rewrites the name and tag fields into what renaming and tag writing will make of them
 *   (HVXSongEditorPreviews.h). Nothing is computed on opening.
 * - Previous and Next write the song, then step the selection to the neighbouring row that has a
 *   song; OK writes and closes; Cancel closes without writing. A failed write keeps the panel on
 *   the song and shows why.
 * - writeSongProperties stores the key, the tempo and the location, renames the file and saves
 *   the title, artist and comment that differ from the tag, in that order, all or nothing: a
 *   refused name, a failed rename or a failed tag save puts the song's key, tempo and path and
 *   the file's name back (HVXSongEditorWriting.cpp). A tag that already reads as the fields is
 *   not saved: the file stays as it is. The tag is read and saved off the main thread, the
 *   panel busy meanwhile; afterWrite runs once all is written, and writeFinished is emitted when
 *   a tag write ends, saved or not.
 * - Choose File (locating a moved file) refuses, with a message, a file that is not there, not
 *   audio, or another song's file; otherwise the chosen file's artist, title and comment fill
 *   their fields, with a warning when they name another song than the stored one. Confirming
 *   then changes the song's location, writes only what the user changed and gives the song the
 *   file's tags (the store's copy was the old file's); Cancel changes nothing.
 * Settings are read at each use. Main thread only.
 */
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "Harmovexia/theme/HVXThemedView.h"
#include "analysis/HVXKeyTable.h"

class HVXArrayController;
class HVXDataSong;
class HVXOperationQueue;
class HVXSongInfoPanel;
class TagItemManager;

class HVXSongEditor : public QObject {
    Q_OBJECT
public:
    // Asks for another audio file for the song, starting in folder; empty when cancelled.
    using FileChooser =
        std::function<QString(QWidget& panel, const QString& folder, const QStringList& fileTypes)>;

    explicit HVXSongEditor(HVXArrayController& controller, TagItemManager& tagItems,
                           QWidget* parentWindow = nullptr);
    ~HVXSongEditor() override;

    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    HVXSongInfoPanel& panel() const;

    void startEditing();
    void stopEditing();
    void editPrevious();
    void editNext();
    void editCurrent();
    void changeKey();
    void changeTempo();
    void changePath();
    void cleanFileName();
    void cleanTagArtist();
    void cleanTagSong();
    void cleanTagComments();
    void readSongProperties();
    void updateTextFields();
    void writeSongProperties(std::function<void()> afterWrite);

    bool isEditing() const { return m_editing; }
    bool isWriting() const { return m_writing; }
    std::shared_ptr<HVXDataSong> song() const;
    // The key names of the "key view option" notation, in numeric order.
    QStringList keyNames() const;
    bool canEdit() const;
    bool validPath() const;
    QString displayedFilePath() const;
    QColor filePathColor() const;
    QString filePathToolTip() const;
    const QString& fileName() const { return m_fileName; }
    const QString& filePath() const { return m_filePath; }
    // Why the last write failed; empty after a successful one and on each reload.
    const QString& errorMessage() const { return m_errorMessage; }

    // "key view option" as a notation; out of range logged and taken as Keywheel codes.
    static HVXKeyNotation keyViewOption();

signals:
    void writeFinished();

private:
    struct WrittenState;
    struct TagWrite;

    void connectControls();
    // Steps the selection by one row in direction, over rows without a song.
    void moveSelection(int direction);
    void selectionChanged();
    void tempoTextChanged();
    void tempoEditingFinished();
    void fillKeyPopUps();
    void showFilePath();
    void showError(const QString& message);
    // Why the chosen file cannot be the song's: not there, not audio, another song's file.
    QString locateRefusal(const QString& chosen) const;
    // The chosen file's artist, title and comment in their fields, and a warning when they name
    // another song than the stored one.
    void showChosenFileTags();
    // Without the file's tags (missing, unreadable, no tag format), the artist and title fields
    // show, greyed, what the library holds for the song.
    void showLibraryNames(bool fileUnread);
    // The name field's text checked as a new file name; the reason when it cannot be one.
    QString invalidNameReason() const;
    // Why renameFileTo refused the name field's text.
    QString renameFailure() const;
    // Saves the tag fields into the song's file on the write queue, then finishes the write.
    void writeTags(const std::shared_ptr<TagWrite>& write);
    void finishWrite(const TagWrite& write);
    void restore(HVXDataSong& song, const WrittenState& before, bool renamed);

    HVXArrayController& m_controller;
    TagItemManager& m_tagItems;
    QPointer<HVXSongInfoPanel> m_panel;
    FileChooser m_fileChooser;
    // The notation of this opening of the panel.
    HVXKeyNotation m_notation = HVXKeyNotationKeywheel;
    QString m_fileName;
    QString m_filePath;
    qint64 m_firstKey = HVXNotFound;
    qint64 m_secondKey = HVXNotFound;
    qint64 m_tempo = 0;
    QString m_tagArtist;
    QString m_tagSong;
    QString m_tagComments;
    bool m_supportsTags = false;
    bool m_editing = false;
    bool m_writing = false;
    bool m_selectionChangedWhileWriting = false;
    std::unique_ptr<HVXOperationQueue> m_writeQueue;
    QString m_errorMessage;
    std::unique_ptr<HVXThemedView> m_themedView;
};
