#pragma once
/*
 * HVXMissingWindowController: the window listing the songs whose files were not found when the
 * user asked to analyse them again, built in code: the message, a table of the songs (name and
 * recorded path, several rows selectable) and a Remove button, which deletes the selected songs
 * from the library of its store and from the list. It is the analysis queue's missing-files
 * window (setFiles, then showWindow). One process-wide instance serves the application
 * (sharedController); it keeps its last list until the next setFiles. Main thread only.
 */
#include <QDialog>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/theme/HVXThemedView.h"

class HVXDatabase;
class HVXThemeTableView;
class QLabel;
class QPushButton;

class HVXMissingWindowController : public QDialog, public HVXMissingFilesWindow {
    Q_OBJECT
public:
    using Songs = QList<std::shared_ptr<HVXDataSong>>;

    // Works on database; null: the shared main store.
    explicit HVXMissingWindowController(std::shared_ptr<HVXDatabase> database = {},
                                        QWidget* parent = nullptr);
    ~HVXMissingWindowController() override;

    static std::shared_ptr<HVXMissingWindowController> sharedController();

    const Songs& files() const { return m_files; }
    void setFiles(const Songs& songs) override;
    void showWindow() override;
    QString messageText() const;

    HVXThemeTableView& filesTable() const { return *m_filesTable; }
    QPushButton& removeButton() const { return *m_removeButton; }
    // Deletes the selected songs from the library and takes them off the list.
    void removeFiles();

private:
    class FilesModel;

    // The message in the look's text colour.
    void applyLook();

    std::shared_ptr<HVXDatabase> m_database;
    Songs m_files;
    std::unique_ptr<FilesModel> m_filesModel;
    QLabel* m_message;
    HVXThemeTableView* m_filesTable;
    QPushButton* m_removeButton;
    HVXThemedView m_themedView;
};
