/*
 * Keeps the sidebar's list: the stored collections are its content, and arrangeObjects() adds an
 * analysis folder and two built-in smart collections that are not content. The loaded notification
 * brings the database, which fills the content, and later store changes refill it. Song counts are
 * cached beside this and told through songCountsChanged; the count of a built-in item also decides
 * whether it is listed, so a selection that needs one can wait for it. Drops are judged by
 * validateDrop() and carried out by acceptDrop(), which reorders rows, hands files to the
 * analysis, or copies and moves songs.
 */
#include "HVXCollectionsArrayController.h"

#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

namespace {

// In seconds: one day. The leave time given to the count multiplies it by 1000 for milliseconds.
const double kRecentInterval = 86400.0;

// Items backed by the store answer through value(); an item that is no managed object is read
// through its properties, so the same sort descriptors serve both kinds.
QVariant collectionValue(const QObject& object, const QString& keyPath) {
    if (auto* stored = dynamic_cast<const HVXManagedObject*>(&object))
        return stored->value(keyPath);
    return HVXArrayController::readProperty(object, keyPath);
}

// A value the built-in items' predicates read of a song: the store's, or a display value the
// store cannot read.
QVariant smartValueOf(const HVXDataSong& song, const QString& keyPath) {
    if (keyPath == QLatin1String("shouldPostProcess"))
        return QVariant(HVXDataSongTags::shouldPostProcess(song));
    return HVXManagedObjectContext::valueForKeyPath(song, keyPath);
}

// "Improve Tracks": its predicate reads whether a song should be post-processed.
class HVXImproveTracksCollection : public HVXDataSmartCollection {
protected:
    // The count made in watchSongCount() uses the same reader, so the collection and its count
    // read a song's values alike.
    QVariant valueOf(const HVXDataSong& song, const QString& keyPath) const override {
        return smartValueOf(song, keyPath);
    }
};

}  // namespace

HVXCollectionsArrayController::HVXCollectionsArrayController(HVXBrowserAsker& asker,
                                                             HVXUserDefaults& defaults,
                                                             QObject* parent)
    : HVXArrayController(parent),
      m_asker(asker),
      m_defaults(defaults),
      m_improve(std::make_shared<HVXImproveTracksCollection>()),
      m_recents(std::make_shared<HVXDataRecentsCollection>()) {
    m_improve->setName(QStringLiteral("Improve Tracks"));
    m_improve->setPredicate(HVXPredicate::compare(QStringLiteral("shouldPostProcess"),
                                                  HVXPredicate::Operator::Equal, true));
    m_recents->setName(tr("Recently Added"));
    m_recents->setInterval(kRecentInterval);
    // Watched only after name, predicate and interval are set, so no signal from those setters
    // reaches the counts.
    watchSongCount(m_improve);
    // When a song stops being recent: 86,400,000 milliseconds after its analysis date. Time alone
    // can thus change this count, without a change in the store.
    watchSongCount(m_recents, [](const HVXDataSong& song) {
        return song.analysisDate().addMSecs(qint64(kRecentInterval * 1000.0));
    });
    setKeyPathReader(&collectionValue);
    // Any other pick ends the wait; rows moving under a kept selection are no pick.
    connect(this, &HVXArrayController::selectionChanged, this, [this] {
        if (m_selectionWhenListed && selectedObjects() != m_selectionToReplace)
            m_selectionWhenListed = nullptr;
    });
    setSortDescriptors(HVXDatabaseController::collectionSortDescriptors());
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(
        HVXDatabaseControllerDatabaseWasLoadedNotification, nullptr,
        [this](const HVXNotification& note) {
            if (auto* loader = qobject_cast<HVXDatabaseController*>(note.object())) {
                // The order matters: databaseWasLoaded() reads m_database, so the new database
                // must be in place first.
                setDatabase(loader->database());
                databaseWasLoaded();
            }
        }));
    m_observers.push_back(
        center.addObserver(HVXAnalysisControllerDidAnalyzeFileNotification, nullptr,
                           [this](const HVXNotification&) { fileWasAnalyzed(); }));
}

HVXCollectionsArrayController::~HVXCollectionsArrayController() = default;

// Links a built-in collection to its count: songsChanged makes the count look again, and
// countChanged schedules a recount here. The entry keeps the collection's bare address, which
// songCount() compares to recognise it; the collection itself is held by this controller.
void HVXCollectionsArrayController::watchSongCount(
    const std::shared_ptr<HVXDataSmartCollection>& collection,
    HVXSmartCollectionCount::LeaveTime leavesAt) {
    auto count =
        std::make_unique<HVXSmartCollectionCount>(*collection, &smartValueOf, std::move(leavesAt));
    connect(collection.get(), &HVXDataSmartCollection::songsChanged, count.get(),
            &HVXSmartCollectionCount::libraryMayHaveChanged);
    connect(count.get(), &HVXSmartCollectionCount::countChanged, this,
            &HVXCollectionsArrayController::scheduleSongCount);
    m_smartSongCounts.push_back({collection.get(), std::move(count)});
}

// However many counts change in one turn of the event loop, one recount is queued: the first call
// sets the flag and later ones return until countSmartCollections() clears it.
void HVXCollectionsArrayController::scheduleSongCount() {
    if (std::exchange(m_songCountScheduled, true)) return;
    QMetaObject::invokeMethod(this, &HVXCollectionsArrayController::countSmartCollections,
                              Qt::QueuedConnection);
}

void HVXCollectionsArrayController::countSmartCollections() {
    // Cleared before counting, so a change reported during the recount queues another one instead
    // of being lost.
    m_songCountScheduled = false;
    QList<const QObject*> counted;
    bool shownChanged = false;
    for (SmartSongCount& smart : m_smartSongCounts) {
        // While the library is read again the last count stays: the item neither vanishes nor
        // shows a number before there is one.
        const std::optional<qsizetype> count = smart.count->count();
        if (!count || count == smart.told) continue;
        counted.push_back(smart.collection);
        // Only crossing zero changes the rows: from 0 to 5 or from 5 to 0 the list is rearranged,
        // from 5 to 6 it is not. A count never told stands as 0, so a first count of 0 moves
        // nothing.
        shownChanged = shownChanged || (*count == 0) != (smart.told.value_or(0) == 0);
        smart.told = count;
    }
    // The loop has stored the new counts by now, and arrangeObjects() reads them through
    // songCount(). The signal goes out last, so listeners find the rows already in place.
    if (shownChanged) rearrangeObjects();
    settleSelectionWhenListed();
    if (!counted.isEmpty()) emit songCountsChanged(counted);
}

// Selects the item now if it is listed, else once its count brings it into the list. The present
// selection is noted so that the selectionChanged handler can tell a new pick, which ends the
// wait, from rows merely shifting.
void HVXCollectionsArrayController::selectWhenListed(const Object& item) {
    m_selectionWhenListed = item;
    m_selectionToReplace = selectedObjects();
    settleSelectionWhenListed();
}

// Without a database the name is kept for databaseWasLoaded(). Otherwise the first listed row of
// that name is selected, so a listed collection is found before an unlisted built-in item of the
// same name. An unknown name leaves the selection alone.
void HVXCollectionsArrayController::selectItemNamed(const QString& name) {
    if (name.isEmpty()) return;
    if (!m_database) {
        m_nameToOpenOn = name;
        return;
    }
    for (const Object& item : arrangedObjects()) {
        const auto* collection = dynamic_cast<const HVXDataSongCollection*>(item.get());
        if (collection && collection->name() == name) {
            setSelectedObjects({item});
            return;
        }
    }
    // The built-in items are listed only once counted, after the start's rows.
    for (const Object& item : {Object(m_improve), Object(m_recents)}) {
        if (dynamic_cast<const HVXDataSongCollection&>(*item).name() == name) {
            selectWhenListed(item);
            return;
        }
    }
}

void HVXCollectionsArrayController::settleSelectionWhenListed() {
    if (!m_selectionWhenListed) return;
    const auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(m_selectionWhenListed);
    const bool listed = arrangedObjects().contains(m_selectionWhenListed);
    // Not listed and not yet counted: keep waiting. An item that has a count and is still not
    // listed falls through, which ends the wait and leaves the selection as it is.
    if (!listed && collection && !songCount(*collection)) return;
    // Emptied before selecting, so the selectionChanged handler finds no wait left when the new
    // selection is announced.
    const Object item = std::exchange(m_selectionWhenListed, nullptr);
    m_selectionToReplace.clear();
    if (listed) setSelectedObjects({item});
}

// Answers without counting a stored collection on the spot. Built-in items give the count last
// told, stored ones their cached count. A stored collection without one is put in line and has no
// value for now; songCountsChanged tells when to ask again.
std::optional<qsizetype> HVXCollectionsArrayController::songCount(
    const HVXDataSongCollection& collection) const {
    for (const SmartSongCount& smart : m_smartSongCounts)
        if (smart.collection == &collection) return smart.told;
    const auto* stored = dynamic_cast<const HVXManagedObject*>(&collection);
    if (!stored) return collection.songCount();
    const auto kept = m_storedSongCounts.constFind(stored);
    if (kept != m_storedSongCounts.cend()) return *kept;
    scheduleStoredCount(*stored);
    return std::nullopt;
}

void HVXCollectionsArrayController::scheduleStoredCount(const HVXManagedObject& collection) const {
    const auto isDue = [&](const std::weak_ptr<const HVXManagedObject>& due) {
        return due.lock().get() == &collection;
    };
    // A collection already in line is not added twice, however often its count is asked for
    // meanwhile. The line holds weak pointers, so waiting keeps no collection alive.
    if (std::any_of(m_storedCountsDue.begin(), m_storedCountsDue.end(), isDue)) return;
    m_storedCountsDue.append(collection.shared_from_this());
    // A line that was not empty already has a call posted, and that call posts the next. Three
    // collections asked for in one repaint therefore post one call here, not three.
    if (m_storedCountsDue.size() > 1) return;
    QMetaObject::invokeMethod(const_cast<HVXCollectionsArrayController*>(this),
                              &HVXCollectionsArrayController::countNextStoredCollection,
                              Qt::QueuedConnection);
}

// Takes one collection per turn of the event loop, so a long sidebar does not hold the main thread
// in one stretch. An entry is passed over when its collection is gone or has been counted since it
// was queued.
void HVXCollectionsArrayController::countNextStoredCollection() {
    if (m_storedCountsDue.isEmpty()) return;
    const std::shared_ptr<const HVXManagedObject> stored = m_storedCountsDue.takeFirst().lock();
    // Posted before the early returns below, so that an entry passed over or sent to the worker
    // does not stop the rest of the line.
    if (!m_storedCountsDue.isEmpty())
        QMetaObject::invokeMethod(this, &HVXCollectionsArrayController::countNextStoredCollection,
                                  Qt::QueuedConnection);
    const auto* collection = dynamic_cast<const HVXDataSongCollection*>(stored.get());
    if (!collection || m_storedSongCounts.contains(stored.get())) return;
    // Songs still in the store are read by a worker, and counted once they are in: the main
    // thread does not wait for every song of the library.
    const QString songs = QStringLiteral("songs");
    HVXManagedObjectContext* context = stored->managedObjectContext();
    if (stored->isToManyUnread(songs) &&
        context->concurrencyType() == HVXManagedObjectContext::ConcurrencyType::MainQueue) {
        // The callback takes no count; it puts the collection back in line, and a later run comes
        // through the unread test again. Controller and collection may both be gone by then, hence
        // the guard and the weak pointer.
        context->readToManyInBackground(
            std::const_pointer_cast<HVXManagedObject>(stored), songs,
            [this, guard = QPointer(this), read = std::weak_ptr(stored)] {
                if (const auto collection = read.lock(); guard && collection)
                    scheduleStoredCount(*collection);
            });
        return;
    }
    // Counted once, then kept by the songs' joins and leaves: the library's count costs no walk
    // over the library at each repaint.
    const HVXManagedObject* key = stored.get();
    m_storedSongCounts.insert(key, collection->songCount());
    // Both connections have m_storedSongCountWatch as their context, so they end with it. From
    // here a join adds one to the cached count and a leave takes one off.
    connect(key, &HVXManagedObject::toManyChanged, &m_storedSongCountWatch,
            [this, key](const QString& changed, HVXManagedObject*, bool added) {
                if (changed == QLatin1String("songs")) m_storedSongCounts[key] += added ? 1 : -1;
            });
    // The cache is keyed by address: without this, a new collection created at the same address
    // would be given the old one's count.
    connect(key, &QObject::destroyed, &m_storedSongCountWatch,
            [this, key] { m_storedSongCounts.remove(key); });
    emit songCountsChanged({key});
}

// Moves the watch from the old store to the new one and leaves the content to databaseWasLoaded().
// The old connection is cut even when the new database is null or has no context.
void HVXCollectionsArrayController::setDatabase(std::shared_ptr<HVXDatabase> database) {
    if (database == m_database) return;
    m_database = std::move(database);
    disconnect(m_storeChanges);
    if (!m_database || !m_database->managedObjectContext()) return;
    m_storeChanges =
        connect(m_database->managedObjectContext(), &HVXManagedObjectContext::objectsDidChange,
                this, &HVXCollectionsArrayController::storeObjectsDidChange);
}

void HVXCollectionsArrayController::storeObjectsDidChange(
    const QList<HVXManagedObject::Pointer>& inserted, const QList<HVXManagedObject::Pointer>&,
    const QList<HVXManagedObject::Pointer>& deleted) {
    // Collections made or removed elsewhere (a playlist import, the queue's matching) show at
    // once; the ones the sidebar itself added or removed are already in step.
    const auto isCollection = [](const HVXManagedObject::Pointer& object) {
        return bool(std::dynamic_pointer_cast<HVXDataCollection>(object));
    };
    const bool added = std::any_of(inserted.begin(), inserted.end(), [&](const auto& object) {
        return isCollection(object) && !content().contains(object);
    });
    // A collection inserted and deleted before a save is not reported as deleted: the content
    // itself is asked.
    const bool removed =
        std::any_of(deleted.begin(), deleted.end(),
                    [&](const auto& object) {
                        return isCollection(object) && content().contains(object);
                    }) ||
        std::any_of(content().begin(), content().end(), [](const Object& item) {
            const auto collection = std::dynamic_pointer_cast<HVXDataCollection>(item);
            return collection && (collection->isDeleted() || !collection->managedObjectContext());
        });
    if (!added && !removed) return;
    // Taken before the content is replaced and put back as objects, since row numbers may shift.
    // If nothing selected is left, the first row is selected so that something stays shown.
    const QList<Object> selected = selectedObjects();
    QList<Object> collections;
    for (const auto& collection : m_database->allCollections())
        if (!collection->isDeleted()) collections.append(collection);
    setContent(collections);
    setSelectedObjects(selected);
    if (selectionIndexes().isEmpty() && !arrangedObjects().isEmpty()) setSelectionIndexes({0});
}

void HVXCollectionsArrayController::databaseWasLoaded() {
    if (!m_database || !m_database->managedObjectContext()) {
        HVXLog(QStringLiteral("%1 could not fetch collection controller content (%2)")
                   .arg(QLatin1String(Q_FUNC_INFO), QStringLiteral("the store is not open")));
        return;
    }
    QList<Object> collections;
    for (const auto& collection : m_database->allCollections()) collections.append(collection);
    setContent(collections);
    // The sidebar opens on the item asked for, or on its first item (the queue while it is
    // listed) rather than on nothing; a built-in item asked for replaces it once listed.
    const QString name = std::exchange(m_nameToOpenOn, {});
    const bool builtIn = name == m_improve->name() || name == m_recents->name();
    if (!builtIn) selectItemNamed(name);
    if (selectionIndexes().isEmpty() && !arrangedObjects().isEmpty()) setSelectionIndexes({0});
    // Asked for after row 0 is selected, so that row 0 is noted as the selection to replace. The
    // other way round, selecting row 0 would count as a new pick and end the wait.
    if (builtIn) selectItemNamed(name);
}

HVXAnalysisController* HVXCollectionsArrayController::analysisController() const {
    return m_analysisController;
}

void HVXCollectionsArrayController::setAnalysisController(HVXAnalysisController* controller) {
    m_analysisController = controller;
    // A folder is made only when none is set yet; one set earlier stays.
    if (!controller || m_analysisFolder) return;
    auto folder = std::make_shared<HVXAnalysisFolder>();
    folder->setAnalysisArrayController(controller);
    setAnalysisFolder(folder);
}

// Null while the folder is excluded, although the object is kept. Listing, selecting and the
// built-in items' position ask here, so they agree, and including it again brings back the same
// folder.
HVXArrayController::Object HVXCollectionsArrayController::analysisFolder() const {
    return m_includesAnalysisFolder ? m_analysisFolder : nullptr;
}

void HVXCollectionsArrayController::setAnalysisFolder(Object item) {
    m_analysisFolder = std::move(item);
    rearrangeObjects();
}

void HVXCollectionsArrayController::setIncludesAnalysisFolder(bool includes) {
    if (includes == m_includesAnalysisFolder) return;
    m_includesAnalysisFolder = includes;
    rearrangeObjects();
}

QList<HVXArrayController::Object> HVXCollectionsArrayController::arrangeObjects(
    const QList<Object>& objects) const {
    QList<Object> arranged;
    if (const Object folder = analysisFolder()) arranged.append(folder);
    arranged.append(HVXArrayController::arrangeObjects(objects));
    // The first library collection seen is remembered and handed to both built-in items as the one
    // they draw on. Until it is found, neither of them is listed.
    if (!m_libraryCollection) {
        for (const Object& object : arranged) {
            auto collection = std::dynamic_pointer_cast<HVXDataCollection>(object);
            if (!collection || !collection->isLibraryCollection()) continue;
            m_libraryCollection = collection;
            m_improve->setLibraryCollection(collection);
            m_recents->setLibraryCollection(collection);
            break;
        }
    }
    if (m_libraryCollection) {
        // Row 2 with the folder shown, row 1 without it, but not past the end: with the folder as
        // the only row, the position is 1.
        const qsizetype position = std::min<qsizetype>(analysisFolder() ? 2 : 1, arranged.size());
        // Both go in at the same position, so the one inserted second ends up above: Improve
        // Tracks, then Recently Added.
        if (songCount(*m_recents).value_or(0) > 0) arranged.insert(position, m_recents);
        if (songCount(*m_improve).value_or(0) > 0) arranged.insert(position, m_improve);
    }
    return arranged;
}

void HVXCollectionsArrayController::fileWasAnalyzed() {
    // The song's new analysis date counts now rather than at the end of the turn.
    if (HVXManagedObjectContext* context =
            m_libraryCollection ? m_libraryCollection->managedObjectContext() : nullptr)
        context->processPendingChanges();
    // Counts directly rather than through scheduleSongCount(). A recount already queued still runs
    // and tells only what has changed since.
    countSmartCollections();
}

// With several items selected, the questions below are answered for the last one; with none, this
// is null and the casts on it give null too.
HVXArrayController::Object HVXCollectionsArrayController::lastSelected() const {
    const QList<Object> selected = selectedObjects();
    return selected.isEmpty() ? nullptr : selected.last();
}

bool HVXCollectionsArrayController::isUserCollectionSelected() const {
    const auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(lastSelected());
    return collection && collection->isUserCollection();
}

bool HVXCollectionsArrayController::isLibrarySelected() const {
    const Object selected = lastSelected();
    // Without the null test, an empty selection would equal a library collection not yet found and
    // pass as selected.
    return selected && selected == m_libraryCollection;
}

void HVXCollectionsArrayController::selectAnalysisFolder() {
    if (const Object folder = analysisFolder()) setSelectedObjects({folder});
}

bool HVXCollectionsArrayController::isAnalysisFolderSelected() const {
    const Object folder = analysisFolder();
    return folder && lastSelected() == folder;
}

bool HVXCollectionsArrayController::isImproveCollectionSelected() const {
    return lastSelected() == m_improve;
}

bool HVXCollectionsArrayController::isSmartFolderSelected() const {
    return bool(std::dynamic_pointer_cast<HVXDataSmartCollection>(lastSelected()));
}

// Beeps and refuses for null, for built-in items and for anything that is not a user's collection.
// An empty collection goes without a question; one with songs goes only when the panel answers 1.
bool HVXCollectionsArrayController::mayRemoveCollection(const Object& item) {
    const auto collection = std::dynamic_pointer_cast<HVXDataCollection>(item);
    if (!collection || !collection->isUserCollection()) {
        m_asker.beep();
        return false;
    }
    if (collection->songs().isEmpty()) return true;
    const QString message = tr("You are about to permanently remove the collection '%1' from "
                               "your results database. You cannot undo this operation.")
                                .arg(collection->name());
    return m_asker.runRemoveCollectionPanel(message) == 1;
}

void HVXCollectionsArrayController::removeSelection() {
    if (!mayRemoveCollection(lastSelected())) return;
    removeObjectsFromContent(selectedObjects());
}

// Asks about each object on its own, then removes the accepted ones together. A refusal keeps that
// object without stopping the others.
void HVXCollectionsArrayController::removeObjects(const QList<Object>& objects) {
    QList<Object> removable;
    for (const Object& object : objects) {
        if (mayRemoveCollection(object)) removable.append(object);
    }
    removeObjectsFromContent(removable);
}

void HVXCollectionsArrayController::removeObjectsFromContent(const QList<Object>& objects) {
    if (objects.isEmpty()) return;
    // Noted before the content changes. If row 4 of 5 was removed, 4 rows remain and min(4, 3)
    // selects row 3; if row 2 was removed, row 2 now holds the collection that followed it.
    const QList<int> selection = selectionIndexes();
    QList<Object> remaining = content();
    for (const Object& object : objects) {
        remaining.removeAll(object);
        const auto stored = std::dynamic_pointer_cast<HVXManagedObject>(object);
        if (stored && stored->managedObjectContext()) {
            stored->managedObjectContext()->deleteObject(stored);
        }
    }
    setContent(remaining);
    // A removed selection leaves a collection shown: the one now in its row, or the last one.
    if (selectionIndexes().isEmpty() && !selection.isEmpty() && !arrangedObjects().isEmpty())
        setSelectionIndexes({std::min(selection.first(), int(arrangedObjects().size()) - 1)});
}

HVXArrayController::Object HVXCollectionsArrayController::itemAt(int row) const {
    // Null for a row outside the list, so drop rows such as -1 can be passed in unchecked.
    return row >= 0 && row < arrangedObjects().size() ? arrangedObjects()[row] : nullptr;
}

bool HVXCollectionsArrayController::isUserCollectionAt(int row) const {
    const auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(itemAt(row));
    return collection && collection->isUserCollection();
}

// The lowest row a reordering drop may aim at, which keeps dropped rows from landing above the
// user's first collection. Without a user collection it is 0 and sets no bound.
int HVXCollectionsArrayController::firstUserCollectionRow() const {
    for (int row = 0; row < arrangedObjects().size(); ++row)
        if (isUserCollectionAt(row)) return row;
    return 0;
}

QMimeData* HVXCollectionsArrayController::mimeDataForRows(const QList<int>& rows) const {
    auto* data = new QMimeData;
    QList<int> sorted = rows;
    // The row list is ascending by contract, and the drop code takes its last entry as the dragged
    // row. The caller takes over the returned object.
    std::sort(sorted.begin(), sorted.end());
    HVXWriteRowIndexes(*data, HVXCollectionDragType, sorted);
    return data;
}

HVXDropValidation HVXCollectionsArrayController::validateDrop(const HVXCollectionDrop& drop) const {
    const HVXDropValidation refused;
    if (!drop.data) return refused;
    switch (drop.source) {
        case HVXCollectionDrop::Source::Sidebar: {
            const QList<int> dragged = HVXRowIndexes(*drop.data, HVXCollectionDragType);
            if (drop.operation == HVXDropOperation::On || dragged.isEmpty()) return refused;
            const int target = std::max(drop.row, firstUserCollectionRow());
            // These two gaps border the dragged row, so dropping there would move nothing: for row
            // 4, targets 4 and 5 are refused.
            if (target == dragged.last() || target == dragged.last() + 1) return refused;
            return {Qt::MoveAction, target, HVXDropOperation::Above};
        }
        case HVXCollectionDrop::Source::Outside:
            // Files are taken only on a user's collection, not between rows, and only while an
            // analysis can start.
            if (!m_analysisController || !m_analysisController->canStartAnalysis() ||
                drop.operation != HVXDropOperation::On || !isUserCollectionAt(drop.row) ||
                !drop.data->hasUrls())
                return refused;
            return {Qt::CopyAction, drop.row, HVXDropOperation::On};
        case HVXCollectionDrop::Source::Application: {
            if (drop.operation != HVXDropOperation::On || selectionIndexes().contains(drop.row) ||
                !isUserCollectionAt(drop.row) || !drop.data->hasFormat(HVXSongDragType))
                return refused;
            // The same test as in droppedSongsAction(), so the action offered matches the drop.
            // Only the dialog can still turn an offered move into a copy or a cancel.
            const bool copies = drop.altHeld || !isUserCollectionSelected();
            return {copies ? Qt::CopyAction : Qt::MoveAction, drop.row, HVXDropOperation::On};
        }
    }
    return refused;
}

bool HVXCollectionsArrayController::acceptDrop(const HVXCollectionDrop& drop) {
    if (!drop.data) return true;
    switch (drop.source) {
        case HVXCollectionDrop::Source::Sidebar: {
            const QList<int> dragged = HVXRowIndexes(*drop.data, HVXCollectionDragType);
            if (!dragged.isEmpty())
                reorder(dragged.last(), std::max(drop.row, firstUserCollectionRow()));
            break;
        }
        case HVXCollectionDrop::Source::Outside:
            addDroppedFiles(drop);
            break;
        case HVXCollectionDrop::Source::Application:
            addDroppedSongs(drop);
            break;
    }
    return true;
}

void HVXCollectionsArrayController::reorder(int dragged, int target) {
    QList<Object> items = arrangedObjects();
    if (dragged < 0 || dragged >= items.size()) return;
    // Asked while the rows still stand as before. The moved item is selected again only if it was
    // the whole selection.
    const bool wasSelected = selectionIndexes() == QList<int>{dragged};
    const Object moved = items.takeAt(dragged);
    // The target is a gap in the list before the item was taken out, so gaps below it move up by
    // one. Dragging row 2 to gap 5 inserts at 4; dragging row 4 to gap 2 inserts at 2.
    const int position = std::clamp(dragged < target ? target - 1 : target, 0, int(items.size()));
    items.insert(position, moved);
    HVXUndoManager* undo = m_database ? m_database->undoManager() : nullptr;
    // Grouped so that one undo takes back the indexes the loop writes, which are the song
    // collections' rows in the new order.
    if (undo) undo->beginUndoGrouping();
    for (int index = 0; index < items.size(); ++index) {
        if (auto collection = std::dynamic_pointer_cast<HVXDataSongCollection>(items[index]))
            collection->setIndex(qint16(index));
    }
    if (undo) undo->endUndoGrouping();
    rearrangeObjects();
    if (wasSelected) setSelectedObjects({moved});
}

void HVXCollectionsArrayController::addDroppedFiles(const HVXCollectionDrop& drop) {
    if (!m_analysisController) return;
    m_analysisController->addFileURLs(
        HVXLocalFileURLs(*drop.data),
        std::dynamic_pointer_cast<HVXDataCollection>(itemAt(drop.row)));
}

// Alt, or a selection that is not a user's collection, copies without asking. For a user's
// collection the setting decides whether the dialog runs; with the setting off, the songs move.
HVXCollectionsArrayController::SongDropAction HVXCollectionsArrayController::droppedSongsAction(
    bool altHeld) {
    if (altHeld || !isUserCollectionSelected()) return SongDropAction::Copy;
    if (!m_defaults.boolForKey(HVXShowSongDragDialogKey)) return SongDropAction::Move;
    switch (m_asker.runDragDialog()) {
        case HVXBrowserAsker::kMoveAnswer:
            return SongDropAction::Move;
        case HVXBrowserAsker::kCancelDragAnswer:
            return SongDropAction::Cancel;
        default:
            return SongDropAction::Copy;
    }
}

void HVXCollectionsArrayController::addDroppedSongs(const HVXCollectionDrop& drop) {
    const auto target = std::dynamic_pointer_cast<HVXDataCollection>(itemAt(drop.row));
    if (!m_database || !target || !target->isUserCollection()) return;
    // The songs the drag names, whatever happened to the song list's rows since it began.
    const QList<std::shared_ptr<HVXDataSong>> songs =
        m_database->dataSongsFromPasteboard(drop.data);
    if (songs.isEmpty()) return;
    // Read before the dialog may run, so a move takes the songs from the collection that was
    // selected at the drop.
    const auto source = std::dynamic_pointer_cast<HVXDataSongCollection>(lastSelected());
    const SongDropAction action = droppedSongsAction(drop.altHeld);
    if (action == SongDropAction::Cancel) return;
    if (action == SongDropAction::Move && source) {
        // The remaining songs keep their order, and a dragged song the source does not hold
        // changes nothing here. The source is written once, before the target receives the songs.
        QList<std::shared_ptr<HVXDataSong>> remaining = source->songs();
        for (const auto& song : songs) remaining.removeAll(song);
        source->setSongs(remaining);
    }
    m_database->addSongs(songs, target);
}
