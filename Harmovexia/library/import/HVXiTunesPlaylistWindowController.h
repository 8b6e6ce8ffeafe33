#pragma once
/*
 * HVXiTunesPlaylistWindowController: the window that lists the music library's playlists
 * (HVXiTunesPlaylists::importable, arranged by name) and hands the chosen ones to its delegate:
 * the Import button (enabled while a playlist is selected) hands the selection, a double click
 * the clicked row or the whole selection around it. Refresh reads the library again. Cancel and
 * Escape close the window without importing; closing it tells the delegate.
 *
 * The library (ITLibrary) is read on first load and kept until refresh(); when it cannot be read,
 * "Unable to get iTunes library: %@" is logged, the list stays as it was and the window's
 * message says that the file could not be read and why; a library without importable playlists
 * says so too. Main thread only.
 */
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "HVXITunesTableView.h"
#include "HVXiTunesPlaylistTableModel.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/musiclibrary/ITLibrary.h"

class HVXCellButton;
class HVXiTunesPlaylistWindowController;

// Both callbacks are optional: the controller calls one only when answers() says the delegate
// has it.
class HVXiTunesPlaylistWindowControllerDelegate {
public:
    enum class Callback { PlaylistsWereSelected, WillClose };

    virtual ~HVXiTunesPlaylistWindowControllerDelegate() = default;
    virtual bool answers(Callback callback) const = 0;
    virtual void iTunesPlaylistWindowControllerPlaylistsWereSelected(
        HVXiTunesPlaylistWindowController& controller, const QList<ITLibPlaylistPtr>& playlists);
    virtual void iTunesPlaylistWindowControllerWillClose(
        HVXiTunesPlaylistWindowController& controller);
};

class HVXiTunesPlaylistWindowController : public QWidget {
    Q_OBJECT
public:
    // A new controller with its window built and the playlists loaded.
    static std::unique_ptr<HVXiTunesPlaylistWindowController> windowController();
    // YES when the music library file can be read.
    static bool canAccessiTunes();
    // NO: no music application of that name exists on this platform. Computed once.
    static bool hasMusicApp();

    explicit HVXiTunesPlaylistWindowController(QWidget* parent = nullptr);
    ~HVXiTunesPlaylistWindowController() override;

    // The name the user knows the playlists' source by: the exported music library file.
    static QString musicAppName();

    // Not owned: the delegate outlives the controller or clears itself.
    HVXiTunesPlaylistWindowControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(HVXiTunesPlaylistWindowControllerDelegate* delegate) { m_delegate = delegate; }
    const QList<ITLibPlaylistPtr>& playlists() const { return m_playlists; }
    HVXITunesTableView& tableView() const { return *m_tableView; }
    HVXiTunesPlaylistTableModel& arrayController() const { return *m_arrayController; }
    HVXCellButton& importButton() const { return *m_importButton; }
    HVXCellButton& refreshButton() const { return *m_refreshButton; }
    HVXCellButton& cancelButton() const { return *m_cancelButton; }

    // Centres the window on anchor (the primary screen without one), kept fully on its screen.
    void placeOver(const QWidget* anchor);
    // What the window asks for, or why it lists nothing.
    QString messageText() const { return m_message->text(); }

    void loadiTunesPlaylists();
    void refresh();
    void importSelected();
    void tableDoubleClicked(int row);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void updateTextColors();
    void updateImportButton();
    void choose(const QList<ITLibPlaylistPtr>& playlists);

    std::shared_ptr<const ITLibrary> m_library;
    HVXiTunesPlaylistWindowControllerDelegate* m_delegate = nullptr;
    QList<ITLibPlaylistPtr> m_playlists;
    HVXITunesTableView* m_tableView = nullptr;
    HVXiTunesPlaylistTableModel* m_arrayController = nullptr;
    QLabel* m_message = nullptr;
    HVXCellButton* m_importButton = nullptr;
    HVXCellButton* m_refreshButton = nullptr;
    HVXCellButton* m_cancelButton = nullptr;
    HVXThemedView m_themedView;
};
