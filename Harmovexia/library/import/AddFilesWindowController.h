#pragma once
/*
 * AddFilesWindowController: the small modal dialog that asks how to add files: through the
 * add-files panel or from the music library's playlists. Each choice button carries its mode as
 * its "tag" property; a button ends the dialog with its tag, closing it with 2.
 */
#include <QDialog>

enum class AddFilesMode : int { Files = 0, Playlists = 1, Cancelled = 2 };

class AddFilesWindowController : public QDialog {
    Q_OBJECT
public:
    explicit AddFilesWindowController(QWidget* parent = nullptr);

    // Runs a new dialog modally and answers its mode's raw value (2 for anything else).
    static int showModalDialog(QWidget* parent = nullptr);
    // "ADD ITUNES PLAYLIST", or "ADD MUSIC PLAYLIST" with the music application.
    static QString addPlaylistButtonTitle();

    void decide(QObject* sender);
    // Closing the window and Escape end the dialog as cancelled (2), never as 0.
    void reject() override;
};
