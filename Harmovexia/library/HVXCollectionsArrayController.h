#pragma once
/*
 * The collections sidebar's list: the analysis-queue item (while included and set), the stored
 * collections with the library first, and behind the library "Improve Tracks" then "Recently
 * Added", each only while it holds songs. It answers which kind of item is selected and guards
 * removal: the library and built-in items beep, an empty user collection goes unasked, one with
 * songs only when the removal panel answers 1; removing the selected collection selects the one
 * that takes its row. It fetches the store's collections when the store
 * controller reports the store loaded, and again whenever collections are inserted into or deleted
 * from the store by anyone else (the selection is kept).
 *
 * It is the sidebar's drag-and-drop data source: user collections are reordered (new "index"
 * values in one undo group); audio files from outside go to the analysis queue for a user
 * collection while analysis can start; songs dragged from the song list join a user collection,
 * copied when Alt is held or they come from a list other than a user collection, else moved (or,
 * with "show song drag dialog" on, as the dialog answers: Move, Copy, or Cancel, which drops
 * nothing). The dropped songs are the ones the drag names by URI, never rows looked up again in a
 * list that may have changed.
 * Main thread only.
 */
#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/library/HVXSmartCollectionCount.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXAnalysisController;
class HVXBrowserAsker;
class HVXDataCollection;
class HVXDataSongCollection;
class HVXDatabase;
class HVXUserDefaults;
class QMimeData;

// Where a drop lands: on the row, or in the gap above it.
enum class HVXDropOperation { On = 0, Above = 1 };

// A drag over the sidebar as its table reports it.
struct HVXCollectionDrop {
    // The sidebar itself, elsewhere in the application (the song list), or another program.
    enum class Source { Sidebar, Application, Outside };
    Source source = Source::Outside;
    const QMimeData* data = nullptr;
    int row = -1;
    HVXDropOperation operation = HVXDropOperation::On;
    bool altHeld = false;
};

// What validation accepts: the action (IgnoreAction refuses) and where the drop is drawn.
struct HVXDropValidation {
    Qt::DropAction action = Qt::IgnoreAction;
    int row = -1;
    HVXDropOperation operation = HVXDropOperation::On;
};
class HVXDataRecentsCollection;
class HVXDataSmartCollection;

class HVXCollectionsArrayController : public HVXArrayController,
                                      public HVXAnalysisSidebarSelection {
    Q_OBJECT
public:
    HVXCollectionsArrayController(HVXBrowserAsker& asker, HVXUserDefaults& defaults,
                                  QObject* parent = nullptr);
    ~HVXCollectionsArrayController() override;

    // The store whose collections are shown, its undo manager and its songs; set by the loaded
    // notification or directly.
    const std::shared_ptr<HVXDatabase>& database() const { return m_database; }
    void setDatabase(std::shared_ptr<HVXDatabase> database);
    // Fetches the store's collections as the content.
    void databaseWasLoaded();
    HVXAnalysisController* analysisController() const;
    // The queue for drops of files; without an analysis-queue item yet, one following the
    // queue's rows is made.
    void setAnalysisController(HVXAnalysisController* controller);

    // The analysis-queue item; shown first while included.
    Object analysisFolder() const;
    void setAnalysisFolder(Object item);
    bool includesAnalysisFolder() const { return m_includesAnalysisFolder; }
    void setIncludesAnalysisFolder(bool includes);

    std::shared_ptr<HVXDataCollection> libraryCollection() const { return m_libraryCollection; }
    std::shared_ptr<HVXDataSmartCollection> improveCollection() const { return m_improve; }
    std::shared_ptr<HVXDataRecentsCollection> recentlyAddedCollection() const { return m_recents; }

    // Shows "Recently Added" after the first analysis, counting the store's changes at once.
    void fileWasAnalyzed();
    // The number of songs the item lists as last counted, or none before its first count: the
    // counts are made in event-loop turns of their own, after the one that asks, so that a start
    // shows the songs first (songCountsChanged tells of a new count).
    std::optional<qsizetype> songCount(const HVXDataSongCollection& collection) const;
    // Selects a built-in item as soon as its first count lists it, so that a selection put back
    // at the start is not lost to the counts coming after the rows. Another pick of the user's
    // before then wins, and an item counted empty stays hidden with the selection left as it is.
    void selectWhenListed(const Object& item);
    // Selects the item of that name: a listed collection at once, a built-in item once listed.
    // Asked before the store's collections are listed, the sidebar opens on that item when they
    // are, instead of on its first item, whose list is then never read for nothing.
    void selectItemNamed(const QString& name);

    bool isUserCollectionSelected() const override;
    bool isLibrarySelected() const override;
    void selectAnalysisFolder() override;
    bool isAnalysisFolderSelected() const;
    bool isImproveCollectionSelected() const;
    bool isSmartFolderSelected() const;

    bool mayRemoveCollection(const Object& item);
    // Removes the selection when the last selected item may go.
    void removeSelection();
    // Removes each object that may go, deleting stored ones from their store.
    void removeObjects(const QList<Object>& objects);

    // Drag and drop. The drag of rows (user collections only, as the table allows).
    QMimeData* mimeDataForRows(const QList<int>& rows) const;
    HVXDropValidation validateDrop(const HVXCollectionDrop& drop) const;
    // drop.row and drop.operation are those validation answered.
    bool acceptDrop(const HVXCollectionDrop& drop);

signals:
    // The items whose counts changed.
    void songCountsChanged(const QList<const QObject*>& items);

protected:
    QList<Object> arrangeObjects(const QList<Object>& objects) const override;

private:
    Object lastSelected() const;
    Object itemAt(int row) const;
    int firstUserCollectionRow() const;
    bool isUserCollectionAt(int row) const;
    void reorder(int dragged, int target);
    void addDroppedFiles(const HVXCollectionDrop& drop);
    void addDroppedSongs(const HVXCollectionDrop& drop);
    // What a drop of songs on a collection does; asking may cancel it.
    enum class SongDropAction { Move, Copy, Cancel };
    SongDropAction droppedSongsAction(bool altHeld);
    void removeObjectsFromContent(const QList<Object>& objects);
    void settleSelectionWhenListed();
    // The built-in items show while they hold songs. Their songs are worked out over the whole
    // library, so they are counted as the store changes (HVXSmartCollectionCount), the counts told
    // once an event-loop turn.
    void watchSongCount(const std::shared_ptr<HVXDataSmartCollection>& collection,
                        HVXSmartCollectionCount::LeaveTime leavesAt = {});
    void scheduleSongCount();
    void countSmartCollections();
    // A stored collection is counted once, in a turn of its own, then its count follows its
    // joins and leaves.
    void scheduleStoredCount(const HVXManagedObject& collection) const;
    void countNextStoredCollection();
    void storeObjectsDidChange(const QList<HVXManagedObject::Pointer>& inserted,
                               const QList<HVXManagedObject::Pointer>& updated,
                               const QList<HVXManagedObject::Pointer>& deleted);

    HVXBrowserAsker& m_asker;
    HVXUserDefaults& m_defaults;
    std::shared_ptr<HVXDatabase> m_database;
    QMetaObject::Connection m_storeChanges;
    QPointer<HVXAnalysisController> m_analysisController;
    std::vector<HVXNotificationObserver> m_observers;
    bool m_includesAnalysisFolder = true;
    Object m_analysisFolder;
    mutable std::shared_ptr<HVXDataCollection> m_libraryCollection;
    std::shared_ptr<HVXDataSmartCollection> m_improve;
    std::shared_ptr<HVXDataRecentsCollection> m_recents;
    // Each built-in item's count, and the number last told (none before the first).
    struct SmartSongCount {
        const HVXDataSmartCollection* collection;
        std::unique_ptr<HVXSmartCollectionCount> count;
        std::optional<qsizetype> told;
    };
    std::vector<SmartSongCount> m_smartSongCounts;
    bool m_songCountScheduled = false;
    // The item selectWhenListed waits for, and the selection it may replace.
    Object m_selectionWhenListed;
    QList<Object> m_selectionToReplace;
    // The name of the item to open on, asked for before the store's collections were listed.
    QString m_nameToOpenOn;
    // Each stored collection's count, once made, the receiver of its changes, and the ones asked
    // for and not counted yet.
    mutable QHash<const HVXManagedObject*, qsizetype> m_storedSongCounts;
    mutable QObject m_storedSongCountWatch;
    mutable QList<std::weak_ptr<const HVXManagedObject>> m_storedCountsDue;
};
