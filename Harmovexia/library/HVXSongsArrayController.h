#pragma once
/*
 * The song list of the main window: the songs or queue rows of the sidebar's selected item,
 * sorted by the stored order and filtered by the browse pane's search (the selected keys and
 * the search text). The filter is rebuilt when either input asks, when the selected item
 * changes and when "adjust tempo" changes.
 *
 * Sorting by "key" follows the wheel, whatever notation the table shows. The sort order is kept in
 * "song table sort descriptors 7.0" as a list of key and direction pairs ({"key", "ascending"});
 * without one, the list is sorted by analysis date, oldest first.
 *
 * Its content follows the collections controller's selection: the selected collection's songs,
 * or the analysis queue's rows, reloaded when they change; songs that join a stored collection
 * join the list on their own, at their sorted places, with no reload. A smart collection judges
 * songs that join the library or change in the store alone: taken ones join the list the same
 * way, and only a song leaving it, a new predicate or the clock passing the moment the first shown
 * song would leave a time-bound predicate reload it. Removal: from the library or
 * a smart collection songs leave the store after the alert (a playing one is paused first); from a
 * user collection or the queue they only leave that list (pending analyses of them are cancelled).
 * A drag of rows carries, for the rows whose file exists, the files, the row numbers
 * (HVXSongDragType) and the songs' URIs. Files dropped on the list go to the analysis queue's drop,
 * for the selected user collection. Songs are tested on their search fields (HVXSongSearchFields),
 * kept by content row, read once and kept until the song changes in the store, its snapshot
 * arrives, the key notation changes or it leaves the list. They are read ahead, a few
 * milliseconds' worth at a main-loop turn, from the moment the list shows and after each change,
 * so that a search finds them ready; that reading asks for no tag snapshot (a search with words
 * asks for those of the whole list, top row first, as fast as the tag queue loads them, and
 * stops asking when the search no longer has words; the next search with words asks for the rows
 * not asked for yet, and none once every row of the list was). An arrangement that finds fields
 * missing reads them in the list's order for a few milliseconds, and leaves out the rows still
 * missing theirs: the read-ahead then reads at a quicker pace, and the list is arranged again
 * once every row has them. Songs that change in the store, and while a filter or an order by a
 * tag field is set, songs whose tag snapshots finish loading, are placed again once for a burst:
 * only they are tested and placed again, a few milliseconds' worth at a main-loop turn. Main
 * thread only.
 */
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Harmovexia/library/HVXSongSearch.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/Observe.h"

class HVXAnalysisController;
class HVXBrowserAsker;
class HVXBrowserPlayer;
class HVXCollectionsArrayController;
class HVXDataCollection;
class HVXDataSong;
class HVXDatabase;
class HVXUserDefaults;
class QMimeData;

class HVXSongsArrayController : public HVXArrayController {
    Q_OBJECT
public:
    using KeysSource = std::function<QStringList()>;
    using TextSource = std::function<QString()>;

    explicit HVXSongsArrayController(HVXUserDefaults& defaults, QObject* parent = nullptr);
    ~HVXSongsArrayController() override;

    // The key wheel's selected keys and the search field's text.
    void setSearchSources(KeysSource selectedKeys, TextSource searchText);
    // Rebuilds the filter from the search sources.
    void search();
    void selectedCollectionChanged() { search(); }

    // Sorts by the descriptors and stores them as the table's order.
    void sortAndStore(const QList<HVXSortDescriptor>& descriptors);
    // Whether a stored order reads as one: a list of one or more pairs, each with a key text and,
    // when given, a direction that reads as a boolean.
    static bool isReadableSortOrder(const QVariant& stored);

    void setAsker(HVXBrowserAsker* asker) { m_asker = asker; }
    void setPlayer(std::shared_ptr<HVXBrowserPlayer> player) { m_player = std::move(player); }
    // The store songs leave; by default the collections controller's.
    void setDatabase(std::shared_ptr<HVXDatabase> database) { m_database = std::move(database); }
    std::shared_ptr<HVXDatabase> store() const;
    HVXAnalysisController* analysisController() const;
    void setAnalysisController(HVXAnalysisController* controller);
    HVXCollectionsArrayController* collectionsArrayController() const;
    // Shows the songs of its selected item from now on.
    void setCollectionsArrayController(HVXCollectionsArrayController* controller);
    // The row's song keeps its place at its next change: a value the list's own reading of
    // visible rows finds (a cover that is not there) does not move rows under the user's eyes,
    // nor bring the next screenful into view to be read and moved in turn. The next sort places
    // it.
    void keepPlaceAtNextChange(const QObject* row) { m_keptInPlace.insert(row); }
    // The sidebar item whose songs are shown; null for none.
    const Object& shownCollection() const { return m_shownCollection; }
    // Whether the shown item's songs are being read from the store: the list, empty meanwhile,
    // does not stand for them.
    bool readsShownSongs() const { return m_readingShownSongs; }

    // The song a row shows: the song itself, or a queue row's song; null for anything else.
    static std::shared_ptr<HVXDataSong> songOf(const Object& object);

    // Removal (Delete in the table, the remove command).
    void remove();
    void removeObjects(const QList<Object>& objects);
    void removeObjectsFromAllCollections(const QList<Object>& objects);

    // Drags and drops of the table.
    QMimeData* mimeDataForRows(const QList<int>& rows) const;
    // Files from elsewhere are copied in; the table's own rows are refused.
    Qt::DropAction validateDrop(bool fromSongTable, const QMimeData& data) const;
    bool acceptDrop(const QMimeData& data);

    // Whether a row warns that its audio quality can be improved: warnings are on, the improve
    // collection is not the one shown, and the song needs post-processing.
    bool showsQualityWarning(int row) const;
    // The quality tool tip of a row, worked out when asked.
    QString qualityToolTip(int row, bool rowSelected) const;
    // Whether a typed text selects by name: not the space key, not a single digit 0 to 8.
    static bool shouldTypeSelect(const QString& text);
    // Whether every song of the content has its search fields read.
    bool searchFieldsPrepared() const;
    // Whether songs that changed wait for a later turn to be placed again.
    bool placesChangedSongsLater() const { return m_placingChanges.isActive(); }
    // How much an arrangement reads of missing search fields: every field of its first rows, then
    // what the time allows (2,000 rows and 20 ms unless set). A list that small is never shown in
    // part, however busy the machine.
    void setFieldReadingLimit(qsizetype rowsAlwaysRead, int milliseconds) {
        m_rowsAlwaysRead = rowsAlwaysRead;
        m_fieldReadingMs = milliseconds;
    }

protected:
    // Reads each row's snapshot once for all the fields the filter and the sort read.
    QList<Object> arrangeObjects(const QList<Object>& objects) const override;
    // Keys sort in wheel order (1A, 1B, 2A ... 12B), rows without a valid key after them.
    QVariant sortValue(const QObject& object, const QString& key) const override;
    // A song's path sorts by the path its bookmark recorded, read from the bookmark off the main
    // thread: the first order by path parses no bookmark on it.
    QVariant plainSortValue(const QObject& object, const QString& key) const override;
    SortValuePreparation sortValuePreparation(const QString& key) const override;
    // Songs are tested on their search fields, read once and kept until the song changes.
    bool matchesContentRow(qsizetype row) const override;
    // Keeps the search fields of the songs that stay in the content, forgets the others'.
    void contentDidChange(const QList<Object>& previous) override;
    // Songs that joined the shown collection have no search fields yet.
    void contentDidGrow(qsizetype first) override;
    // The search fields and the read-ahead of the songs that stay follow them to their new rows.
    void contentDidShrink(const std::vector<qsizetype>& newRows) override;

private:
    QList<HVXSortDescriptor> storedSortDescriptors() const;
    // Every song's search fields are read again at its next test.
    void forgetSearchFields();
    void forgetSetAsideSearchFields();
    // Forgets one song's search fields; they are read again ahead of need.
    void forgetSearchFieldsOf(const QObject* song);
    // Reads what the row's search fields miss: the keys, and the texts when asked. None for a
    // row that is no song (a queue row changes as its file is analysed: it is read at every test).
    HVXSongSearchFields* readSearchFields(qsizetype row, bool withTexts) const;
    // Reads the search fields of the content's songs that have none, forgotten ones first, until
    // the turn's time is up; the others at the next turns. A sort off the main thread holds the
    // preparation until it is shown, unless a search waits for the fields.
    void prepareSearchFields();
    void schedulePreparation();
    // Asks for the tag snapshots of the content's songs in the list's order, as the tag queue takes
    // them, while a search with words stands: each row of a content once, however often the words
    // come and go, and the rows that join it.
    void askForContentSnapshots();
    void stopAskingForContentSnapshots();
    // A new content is walked from its first row.
    void forgetSnapshotWalk();
    // The content's rows in the list's order as the requests began, then the rows that joined,
    // one at each call, for the snapshot requests; null once every row was handed out.
    std::shared_ptr<QObject> nextRowForSnapshots();
    // Forgets the kept search fields, and the sort values, of songs that changed in the store;
    // the list's songs among them are placed again.
    void forgetChangedSearchFields(const QList<HVXManagedObject::Pointer>& updated,
                                   const QList<HVXManagedObject::Pointer>& deleted);
    void watchStoreChanges();
    void showSelectedCollection();
    void reloadContent();
    // The stored collection whose songs the shown item lists, while they are still in the store.
    std::shared_ptr<HVXDataCollection> storedSongsToRead() const;
    void scheduleReload();
    // The queue's row at this index started or ended its analysis: what it sorts by may have
    // changed, so a shown queue places it again.
    void queueRowChanged(qsizetype index);
    // The song joins, or leaves, the list at the next turn.
    void joinSong(HVXManagedObject& song);
    void leaveSong(HVXManagedObject& song);
    // Takes the songs that left the shown collection since the last turn out of the list, and
    // adds those that joined it.
    void followMembers();
    // Songs that changed in the store join or leave the shown smart collection as it judges them.
    void judgeChangedSongs(const QList<HVXManagedObject::Pointer>& updated);
    // The shown smart collection's songs are judged again once the clock passes until, unless
    // they are judged again sooner.
    void rejudgeAt(const QDateTime& until);
    // Places the changed songs again once a burst of changes is over.
    void schedulePlacingChanges();
    // Re-tests and places again the songs that changed in the last burst, as many as the turn's
    // time allows, or every row after an arrival that names no song.
    void placeChangedSongs();
    // Out of the shown list only (a user collection or the queue).
    void removeFromShownCollection(const QList<Object>& objects);

    HVXUserDefaults& m_defaults;
    KeysSource m_selectedKeys;
    TextSource m_searchText;
    std::optional<HVXSongSearchTerms> m_searchTerms;
    // By content row: the song's search fields as last read; none while unread.
    mutable std::vector<std::optional<HVXSongSearchFields>> m_searchFields;
    // The search fields of songs that left the list (the library left for a collection), by song,
    // for their return; let go when any song is deleted, as a new song may take a deleted one's
    // address.
    QHash<const QObject*, HVXSongSearchFields> m_setAsideSearchFields;
    // Whether the shown rows were tested on the kept fields: none was forgotten since the last
    // full arrangement, but those of arrived songs waiting to be placed again.
    mutable bool m_searchFieldsStand = false;
    // The content rows before this one have had their search fields read ahead.
    qsizetype m_preparedRows = 0;
    // Content rows whose search fields were forgotten after the read-ahead passed them.
    std::vector<qsizetype> m_forgottenSearchFields;
    QTimer m_preparing;
    qsizetype m_rowsAlwaysRead;
    int m_fieldReadingMs;
    // The rows whose missing fields the running arrangement has read.
    mutable qsizetype m_rowsReadInArrangement = 0;
    // Until when the running arrangement may read missing search fields; rows still missing
    // theirs then are left out, and the list waits for the read-ahead to be arranged again.
    mutable QDeadlineTimer m_fieldReading{QDeadlineTimer::Forever};
    mutable bool m_waitsForSearchFields = false;
    // Whether the snapshot requests hold a feed of the content's rows; whether its walk took the
    // list's order (at the first row asked for), the rows still to hand out from the place on.
    bool m_contentAskedForSnapshots = false;
    bool m_snapshotWalkBegun = false;
    std::vector<qsizetype> m_snapshotWalk;
    size_t m_snapshotWalkPlace = 0;
    HVXManagedObjectContext* m_watchedContext = nullptr;
    QMetaObject::Connection m_storeChanges;
    std::vector<std::unique_ptr<Observe>> m_keyNotationObservations;
    std::unique_ptr<Observe> m_adjustTempoObservation;
    HVXBrowserAsker* m_asker = nullptr;
    std::shared_ptr<HVXBrowserPlayer> m_player;
    std::shared_ptr<HVXDatabase> m_database;
    QPointer<HVXAnalysisController> m_analysisController;
    QPointer<HVXCollectionsArrayController> m_collectionsController;
    Object m_shownCollection;
    QSet<const QObject*> m_keptInPlace;
    bool m_readingShownSongs = false;
    // Reloads the shown smart collection when the clock changes what its predicate takes.
    QTimer m_rejudging;
    bool m_reloadScheduled = false;
    // Songs that joined or left the shown collection, waiting for the next turn to join or leave
    // the list; a song is in one of the two at most.
    QList<std::weak_ptr<QObject>> m_joinedSongs;
    QList<std::weak_ptr<QObject>> m_leftSongs;
    QTimer m_followingMembers;
    QElapsedTimer m_sinceReload;
    QTimer m_placingChanges;
    // Songs of the list whose snapshot arrived or which changed in the store since they were
    // placed, waiting to be placed again.
    QList<const QObject*> m_changedSongs;
    bool m_allTagsArrived = false;
    std::vector<HVXNotificationObserver> m_observers;
};
