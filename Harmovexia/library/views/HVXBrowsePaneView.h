#pragma once
/*
 * HVXBrowsePaneView: the browse pane as one widget for the main window: the collections
 * sidebar beside the song list, with the search field above the list and the song count under
 * it, and the key-wheel filter under the sidebar. It owns the two browser controllers and the
 * counters, and wires them: the list shows the sidebar's selected item, the search field and the
 * keys selected on the wheel filter it, drops reach the analysis queue. The analysis queue keeps
 * its own search text (its folder's filter): the field shows it while the queue is selected, and
 * the text of the other lists again once the queue is left. The wheel stays in sight
 * under the sidebar: the sidebar shows as many of its rows as the pane leaves it (at least three,
 * at most kSidebarRowsKept) and scrolls the others itself; in a short pane the room under the
 * wheel goes first, then the wheel shrinks to kMinimumKeywheelSize, then the rows give way to
 * three, then the wheel shrinks a little further, and only below that the sidebar column scrolls
 * (its scroller "sidebarScroller"). The selected collection is scrolled
 * into view in both. The plain constructor asks
 * its questions through HVXBrowserDialogs on its own window and reads the standard settings; the
 * collections arrive with the store controller's loaded notification (or setDatabase). Main thread
 * only.
 */
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class HVXAnalysisController;
class HVXBrowsePaneBindingsHelper;
class HVXBrowserAsker;
class HVXBrowserDialogs;
class HVXBrowserPlayer;
class HVXCollectionsArrayController;
class HVXCollectionsTableView;
class HVXDatabase;
class HVXDatabaseController;
class HVXKeywheelControl;
class HVXKeywheelView;
class HVXSongEditor;
class HVXSongsArrayController;
class HVXSongsTableViewCommands;
class HVXSongsTableView;
class QScrollArea;
class HVXThemedView;
class HVXUserDefaults;
class QLabel;
class QLineEdit;

class HVXBrowsePaneView : public QWidget {
    Q_OBJECT
public:
    // The row controls end where the badges do, 236 points in.
    static constexpr int kSidebarWidth = 257;
    static constexpr int kKeywheelSize = 210;
    static constexpr int kMinimumKeywheelSize = 180;
    // The wheel in a pane too short for kMinimumKeywheelSize: its labels still read.
    static constexpr int kSmallestKeywheelSize = 170;
    static constexpr int kSidebarRowsKept = 12;

    explicit HVXBrowsePaneView(QWidget* parent = nullptr);
    HVXBrowsePaneView(HVXBrowserAsker& asker, HVXUserDefaults& defaults, QWidget* parent = nullptr);
    ~HVXBrowsePaneView() override;

    void setAnalysisController(HVXAnalysisController* queue);
    void setDatabaseController(HVXDatabaseController* controller);
    // Shows the store's collections now (without waiting for the loaded notification).
    void setDatabase(const std::shared_ptr<HVXDatabase>& database);
    void setPlayer(std::shared_ptr<HVXBrowserPlayer> player);
    // The keys the filter reads in place of the wheel's; call search() when they change.
    void setSelectedKeysSource(std::function<QStringList()> keys);
    void search();

    HVXCollectionsArrayController& collectionsController() const { return *m_collections; }
    HVXSongsArrayController& songsController() const { return *m_songs; }
    HVXBrowsePaneBindingsHelper& counters() const { return *m_counters; }
    HVXCollectionsTableView& collectionsTableView() const { return *m_sidebar; }
    HVXSongsTableView& songsTableView() const { return *m_table; }
    HVXSongEditor& songEditor() const { return *m_songEditor; }
    HVXSongsTableViewCommands& songCommands() const { return *m_songCommands; }
    QLineEdit& searchField() const { return *m_searchField; }
    QLabel& countField() const { return *m_countField; }
    HVXKeywheelControl& keywheelControl() const { return *m_keywheelControl; }
    HVXKeywheelView& keywheelView() const { return *m_keywheelView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void appearanceChanged();
    // The sidebar with the wheel under it, in a scroller that only scrolls in a short pane.
    QWidget* makeSidebarColumn(QWidget* keywheel);
    void fitKeywheel();
    void revealSelectedCollection();
    // Swaps the field's text between the queue's own and the other lists' as the queue is
    // selected or left.
    void showSearchTextOfSelectedList();
    // The wheel in its host, which shows the clear-filter pill under it.
    QWidget* makeKeywheel();

    std::unique_ptr<HVXBrowserDialogs> m_dialogs;
    HVXBrowserAsker& m_asker;
    std::unique_ptr<HVXCollectionsArrayController> m_collections;
    std::unique_ptr<HVXSongsArrayController> m_songs;
    std::unique_ptr<HVXBrowsePaneBindingsHelper> m_counters;
    std::function<QStringList()> m_selectedKeys;
    HVXCollectionsTableView* m_sidebar;
    QLineEdit* m_searchField;
    HVXSongsTableView* m_table;
    std::unique_ptr<HVXSongEditor> m_songEditor;
    HVXSongsTableViewCommands* m_songCommands;
    QLabel* m_countField;
    HVXKeywheelView* m_keywheelView = nullptr;
    HVXKeywheelControl* m_keywheelControl = nullptr;
    bool m_searchFieldShowsQueue = false;
    // The other lists' search text while the field shows the queue's.
    QString m_listsSearchText;
    // The text swapped in is searched by the songs controller as it shows the new list.
    bool m_swappingSearchText = false;
    QScrollArea* m_sidebarScroller = nullptr;
    std::unique_ptr<HVXThemedView> m_themedView;
};
