#include "HVXSongsArrayController.h"

#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXBrowserAsker.h"
#include "Harmovexia/library/HVXBrowserPlayer.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongRowValues.h"
#include "Harmovexia/library/HVXSongSearch.h"
#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "store/HVXSongPathIndex.h"

namespace {

const QString kKey = QStringLiteral("key");
const QString kPath = QStringLiteral("path");
const QString kCuePointCount = QStringLiteral("cuePoints.@count");
const QString kCuePoints = QStringLiteral("cuePoints");
const QString kSongs = QStringLiteral("songs");
const QString kAscending = QStringLiteral("ascending");
const int kChangesCoalescingMs = 150;
const qint64 kReloadSpacingMs = 100;
// Main-loop time given to re-placing changed songs at a turn; the rest wait for the next turn.
const int kPlacingPerTurnMs = 8;
// Main-loop time given to reading search fields ahead at a turn, or while the list waits for
// them, and the rows read between two looks at the clock.
const int kPreparePerTurnMs = 4;
const int kPrepareForWaitingListPerTurnMs = 12;
const qsizetype kRowsBetweenClockReads = 64;
const qsizetype kRowsAlwaysReadPerArrangement = 2000;
const int kFieldReadingPerArrangementMs = 20;
// Lists from this long on are sorted by a new order off the main thread, showing the previous
// order meanwhile; shorter ones sort at once.
const qsizetype kSortsOffMainThreadFrom = 5000;

// A Keywheel code's place on the wheel: number first, then A before B; past every key for
// anything else (no key, a code outside 1A to 12B).
int keywheelOrder(const QString& code) {
    constexpr int kNoKey = 2 * 13;
    // Found once for the wheel's codes: a sort by key reads every row's.
    static const QHash<QString, int> places = [] {
        QHash<QString, int> found;
        for (const QString& key : HVXKeyNames(HVXKeyNotationKeywheel))
            found.insert(key,
                         2 * key.chopped(1).toInt() + (key.endsWith(QLatin1Char('B')) ? 1 : 0));
        return found;
    }();
    return places.value(code, kNoKey);
}

// Whether a row is a song, not a queue row. The exact class test reads only the row's first
// bytes, which a search testing every row of a large library feels.
bool isSong(const QObject* row) { return row && typeid(*row) == typeid(HVXDataSong); }

// The song a row shows, or null.
const HVXDataSong* songOfRow(const QObject& row) {
    if (const auto* song = qobject_cast<const HVXDataSong*>(&row)) return song;
    if (const auto* file = qobject_cast<const HVXAnalysisFile*>(&row)) return file->song().get();
    return nullptr;
}

// How many cue points each stored song has, by store row, counted once in the store (off the
// main thread) the first time a sort asks.
class StoredCuePointCounts {
public:
    explicit StoredCuePointCounts(std::shared_ptr<HVXSQLiteStore> store)
        : m_store(std::move(store)) {}
    qint64 of(qint64 row) {
        std::call_once(m_counted, [this] {
            // A cue point's song is a column of the cue points' table holding the song's row
            // (HVXManagedObjectModel.h): read alone, as a column of numbers.
            const QString song = QStringLiteral("song");
            const HVXEntityDescription songColumn(HVXDataCuePoint::entityName(),
                                                  {{song, HVXAttributeType::Integer64}}, {}, {});
            QList<std::pair<qint64, QVariant>> songs;
            HVXError error;
            if (!m_store->fetchAttribute(songColumn, song, &songs, &error)) {
                HVXLog(QStringLiteral("song list: cue points not counted: %1")
                           .arg(error.localizedDescription()));
            }
            for (const auto& [cuePoint, songRow] : std::as_const(songs))
                ++m_counts[songRow.toLongLong()];
        });
        return m_counts.value(row);
    }

private:
    std::shared_ptr<HVXSQLiteStore> m_store;
    std::once_flag m_counted;
    QHash<qint64, qint64> m_counts;
};

QList<std::shared_ptr<HVXDataSong>> songsOf(const QList<HVXArrayController::Object>& objects) {
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const auto& object : objects)
        if (auto song = HVXSongsArrayController::songOf(object)) songs.append(song);
    return songs;
}

}  // namespace

HVXSongsArrayController::HVXSongsArrayController(HVXUserDefaults& defaults, QObject* parent)
    : HVXArrayController(parent),
      m_defaults(defaults),
      m_rowsAlwaysRead(kRowsAlwaysReadPerArrangement),
      m_fieldReadingMs(kFieldReadingPerArrangementMs) {
    setKeyPathReader(&HVXSongRowValue);
    setSortsOffMainThreadFrom(kSortsOffMainThreadFrom);
    setSortDescriptors(storedSortDescriptors());
    m_adjustTempoObservation = std::make_unique<Observe>(&defaults, HVXAdjustTempoKey,
                                                         [this](const QVariant&) { search(); });
    // Snapshots arriving and songs changing in the store change what a search finds and where a
    // song sorts; a burst of them places the list's songs again once.
    m_placingChanges.setSingleShot(true);
    connect(&m_placingChanges, &QTimer::timeout, this, &HVXSongsArrayController::placeChangedSongs);
    m_followingMembers.setSingleShot(true);
    connect(&m_followingMembers, &QTimer::timeout, this, &HVXSongsArrayController::followMembers);
    m_rejudging.setSingleShot(true);
    connect(&m_rejudging, &QTimer::timeout, this, &HVXSongsArrayController::scheduleReload);
    m_preparing.setSingleShot(true);
    connect(&m_preparing, &QTimer::timeout, this, &HVXSongsArrayController::prepareSearchFields);
    connect(this, &HVXArrayController::arrangedSortDescriptorsChanged, this,
            &HVXSongsArrayController::schedulePreparation);
    // The key column's text follows the notation, and searches read it.
    for (const QString& key : {HVXKeyViewOptionKey, HVXPadKeywheelKeysWithZeroKey}) {
        m_keyNotationObservations.push_back(std::make_unique<Observe>(
            &defaults, key, [this](const QVariant&) { forgetSearchFields(); }));
    }
    m_observers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
        HVXSongRowTagsDidLoadNotification, nullptr, [this](const HVXNotification& notification) {
            if (notification.object()) {
                forgetSearchFieldsOf(notification.object());
            } else {
                forgetSearchFields();
            }
            if (!filterPredicate()) return;
            if (notification.object()) {
                m_changedSongs.append(notification.object());
            } else {
                m_allTagsArrived = true;
            }
            schedulePlacingChanges();
        }));
}

HVXSongsArrayController::~HVXSongsArrayController() { stopAskingForContentSnapshots(); }

void HVXSongsArrayController::setSearchSources(KeysSource selectedKeys, TextSource searchText) {
    m_selectedKeys = std::move(selectedKeys);
    m_searchText = std::move(searchText);
}

void HVXSongsArrayController::search() {
    const QStringList keys = m_selectedKeys ? m_selectedKeys() : QStringList();
    const QString text = m_searchText ? m_searchText() : QString();
    HVXSongSearchTerms terms =
        HVXSongSearchTerms::parse(keys, text, HVXTempoSearchSettings::fromDefaults(m_defaults));
    std::optional<HVXPredicate> predicate = terms.predicate();
    std::optional<HVXSongSearchTerms> searched =
        terms.filters() ? std::optional(std::move(terms)) : std::nullopt;
    watchStoreChanges();
    // The rows shown stand unless something they were tested on changed unseen (arrived snapshots
    // are placed again on their own); queue rows change as their files are analysed.
    const bool shownStand = m_searchFieldsStand && !m_allTagsArrived && arrangementStands() &&
                            !dynamic_cast<HVXAnalysisFolder*>(m_shownCollection.get());
    // A list just shown was arranged by the filter it kept.
    if (shownStand && searched == m_searchTerms) return;
    // A text that only grew tests the rows shown, and so does a first filter of a list that shows
    // every row, once every row's fields are read.
    const bool narrows = shownStand && searched &&
                         (m_searchTerms ? searched->narrows(*m_searchTerms)
                                        : !filterPredicate() && searchFieldsPrepared());
    m_searchTerms = std::move(searched);
    if (m_searchTerms && m_searchTerms->needsTexts()) {
        askForContentSnapshots();
    } else {
        stopAskingForContentSnapshots();
    }
    if (narrows) {
        const HVXSongRowValuesPass pass;
        narrowFilterPredicate(std::move(predicate));
    } else {
        setFilterPredicate(std::move(predicate));
    }
}

bool HVXSongsArrayController::matchesContentRow(qsizetype row) const {
    if (!m_searchTerms) return HVXArrayController::matchesContentRow(row);
    const bool needsTexts = m_searchTerms->needsTexts();
    const std::optional<HVXSongSearchFields>& kept = m_searchFields[size_t(row)];
    if (kept && (kept->hasTexts || !needsTexts)) return m_searchTerms->matches(*kept);
    if (!isSong(content()[row].get())) return HVXArrayController::matchesContentRow(row);
    if (++m_rowsReadInArrangement > m_rowsAlwaysRead && m_fieldReading.hasExpired()) {
        m_waitsForSearchFields = true;
        return false;
    }
    return m_searchTerms->matches(*readSearchFields(row, needsTexts));
}

HVXSongSearchFields* HVXSongsArrayController::readSearchFields(qsizetype row,
                                                               bool withTexts) const {
    const QObject* object = content()[row].get();
    if (!isSong(object)) return nullptr;
    std::optional<HVXSongSearchFields>& fields = m_searchFields[size_t(row)];
    if (fields && (fields->hasTexts || !withTexts)) return &*fields;
    // The content's snapshots are asked for as a whole when a search needs them.
    const HVXSongRowValuesPass pass(HVXSongRowValuesPass::SnapshotLoads::NotAsked);
    const auto read = [&](const QString& keyPath) { return value(*object, keyPath); };
    if (!fields) fields = HVXSongSearchFields::readKeys(read);
    if (withTexts) fields->readTexts(read);
    return &*fields;
}

void HVXSongsArrayController::watchStoreChanges() {
    const std::shared_ptr<HVXDatabase> database = store();
    HVXManagedObjectContext* context = database ? database->managedObjectContext() : nullptr;
    if (context == m_watchedContext) return;
    disconnect(m_storeChanges);
    forgetSearchFields();
    m_watchedContext = context;
    if (context) {
        m_storeChanges = connect(context, &HVXManagedObjectContext::objectsDidChange, this,
                                 [this](const auto&, const auto& updated, const auto& deleted) {
                                     forgetChangedSearchFields(updated, deleted);
                                 });
    }
}

void HVXSongsArrayController::forgetChangedSearchFields(
    const QList<HVXManagedObject::Pointer>& updated,
    const QList<HVXManagedObject::Pointer>& deleted) {
    // Deleted songs leave the list at its reload; updated ones are placed again.
    for (const HVXManagedObject::Pointer& object : deleted) {
        forgetSearchFieldsOf(object.get());
        m_keptInPlace.remove(object.get());
    }
    if (!deleted.isEmpty()) {
        forgetSetAsideSearchFields();
        forgetSetAside();
    }
    judgeChangedSongs(updated);
    QList<const QObject*> shownUpdated;
    QList<const QObject*> updatedElsewhere;
    for (const HVXManagedObject::Pointer& object : updated) {
        forgetSearchFieldsOf(object.get());
        if (m_keptInPlace.remove(object.get())) continue;
        if (contentRows().contains(object.get())) {
            shownUpdated.append(object.get());
        } else {
            updatedElsewhere.append(object.get());
        }
    }
    forgetSetAsideSortValuesOf(updatedElsewhere);
    if (shownUpdated.isEmpty()) return;
    forgetSortValuesOf(shownUpdated);
    m_changedSongs.append(shownUpdated);
    schedulePlacingChanges();
}

void HVXSongsArrayController::contentDidChange(const QList<Object>& previous) {
    if (previous != content()) {
        std::vector<std::optional<HVXSongSearchFields>> kept(size_t(content().size()));
        // The new content's rows are looked up once a row has fields to keep.
        const std::vector<qsizetype>* rowsNow = nullptr;
        for (qsizetype row = 0; row < qsizetype(m_searchFields.size()); ++row) {
            std::optional<HVXSongSearchFields>& fields = m_searchFields[size_t(row)];
            if (!fields) continue;
            if (!rowsNow) rowsNow = &rowsOfPreviousContent();
            const qsizetype now = size_t(row) < rowsNow->size() ? (*rowsNow)[size_t(row)] : -1;
            if (now >= 0) {
                kept[size_t(now)] = std::move(fields);
            } else if (isSong(previous[row].get())) {
                m_setAsideSearchFields.emplace(previous[row].get(), std::move(*fields));
            }
        }
        for (qsizetype row = 0; row < content().size() && !m_setAsideSearchFields.isEmpty();
             ++row) {
            if (kept[size_t(row)]) continue;
            const auto found = m_setAsideSearchFields.find(content()[row].get());
            if (found == m_setAsideSearchFields.end()) continue;
            kept[size_t(row)] = std::move(*found);
            m_setAsideSearchFields.erase(found);
        }
        releaseOffMainThread(std::exchange(m_searchFields, std::move(kept)));
        stopAskingForContentSnapshots();
        forgetSnapshotWalk();
    }
    if (m_searchTerms && m_searchTerms->needsTexts()) askForContentSnapshots();
    m_preparedRows = 0;
    m_forgottenSearchFields.clear();
    schedulePreparation();
}

void HVXSongsArrayController::askForContentSnapshots() {
    // A content whose every row was asked for has nothing more to ask.
    if (m_contentAskedForSnapshots ||
        (m_snapshotWalkBegun && m_snapshotWalkPlace >= m_snapshotWalk.size()))
        return;
    m_contentAskedForSnapshots = true;
    HVXSongRowAskForSnapshots(*this, [this] { return nextRowForSnapshots(); });
}

void HVXSongsArrayController::stopAskingForContentSnapshots() {
    if (!std::exchange(m_contentAskedForSnapshots, false)) return;
    HVXSongRowStopAskingForSnapshots(*this);
}

void HVXSongsArrayController::forgetSnapshotWalk() {
    m_snapshotWalkBegun = false;
    std::vector<qsizetype>().swap(m_snapshotWalk);
    m_snapshotWalkPlace = 0;
}

std::shared_ptr<QObject> HVXSongsArrayController::nextRowForSnapshots() {
    // The order is taken once the content is arranged, at the first row asked for.
    if (!std::exchange(m_snapshotWalkBegun, true)) m_snapshotWalk = sortedContentRows();
    if (m_snapshotWalkPlace >= m_snapshotWalk.size()) {
        // The requests let the feed go: rows that join later are walked by a feed of their own.
        std::vector<qsizetype>().swap(m_snapshotWalk);
        m_snapshotWalkPlace = 0;
        m_contentAskedForSnapshots = false;
        return nullptr;
    }
    return content()[m_snapshotWalk[m_snapshotWalkPlace++]];
}

void HVXSongsArrayController::forgetSetAsideSearchFields() {
    releaseOffMainThread(std::exchange(m_setAsideSearchFields, {}));
}

void HVXSongsArrayController::forgetSearchFields() {
    forgetSetAsideSearchFields();
    std::fill(m_searchFields.begin(), m_searchFields.end(), std::nullopt);
    m_searchFieldsStand = false;
    m_preparedRows = 0;
    m_forgottenSearchFields.clear();
    schedulePreparation();
}

void HVXSongsArrayController::forgetSearchFieldsOf(const QObject* song) {
    m_setAsideSearchFields.remove(song);
    const QHash<const QObject*, qsizetype>& rows = contentRows();
    // A song held twice has no one row.
    if (rows.size() != content().size()) {
        forgetSearchFields();
        return;
    }
    const auto row = rows.constFind(song);
    if (row == rows.constEnd() || !m_searchFields[size_t(*row)]) return;
    m_searchFields[size_t(*row)].reset();
    m_forgottenSearchFields.push_back(*row);
    schedulePreparation();
}

bool HVXSongsArrayController::searchFieldsPrepared() const {
    return m_preparedRows >= content().size() && m_forgottenSearchFields.empty();
}

void HVXSongsArrayController::schedulePreparation() {
    // A sort asked for goes first, unless a search waits for the fields.
    if (isSorting() && !m_waitsForSearchFields) return;
    if (!m_preparing.isActive() && !searchFieldsPrepared()) m_preparing.start(0);
}

void HVXSongsArrayController::prepareSearchFields() {
    const QDeadlineTimer turn(
        m_waitsForSearchFields ? kPrepareForWaitingListPerTurnMs : kPreparePerTurnMs,
        Qt::PreciseTimer);
    while (!m_forgottenSearchFields.empty() && !turn.hasExpired()) {
        const qsizetype row = m_forgottenSearchFields.back();
        m_forgottenSearchFields.pop_back();
        readSearchFields(row, true);
    }
    while (m_preparedRows < content().size() && !turn.hasExpired()) {
        const qsizetype end = std::min(content().size(), m_preparedRows + kRowsBetweenClockReads);
        for (; m_preparedRows < end; ++m_preparedRows) readSearchFields(m_preparedRows, true);
    }
    if (m_waitsForSearchFields && searchFieldsPrepared()) {
        m_waitsForSearchFields = false;
        setFilterPredicate(filterPredicate());
    }
    schedulePreparation();
}

QList<HVXArrayController::Object> HVXSongsArrayController::arrangeObjects(
    const QList<Object>& objects) const {
    const HVXSongRowValuesPass pass;
    m_waitsForSearchFields = false;
    m_rowsReadInArrangement = 0;
    m_fieldReading = QDeadlineTimer(m_fieldReadingMs, Qt::PreciseTimer);
    QList<Object> arranged = HVXArrayController::arrangeObjects(objects);
    m_fieldReading = QDeadlineTimer(QDeadlineTimer::Forever);
    // Every row is tested on fields read from now on, unless some were left out.
    m_searchFieldsStand = !m_waitsForSearchFields;
    return arranged;
}

QVariant HVXSongsArrayController::sortValue(const QObject& object, const QString& key) const {
    if (key == kCuePointCount) {
        const HVXDataSong* song = songOfRow(object);
        return song ? QVariant(qint64(song->objectCount(kCuePoints))) : QVariant();
    }
    const QVariant value = HVXSongRowSortValue(object, key);
    return key == kKey ? QVariant(keywheelOrder(value.toString())) : value;
}

QVariant HVXSongsArrayController::plainSortValue(const QObject& object, const QString& key) const {
    // A stored song's path and cue points are looked up by its ID off the main thread: the path
    // in the store's path index (which files what each song's bookmark recorded, decoded once),
    // the cue points counted in the store all at once. A song whose unsaved changes the store does
    // not know yet gives its own.
    const HVXDataSong* song = songOfRow(object);
    const bool storedAsIs = song && !song->hasChanges() && !song->objectID().isTemporaryID();
    // A queue row's path is its file's, not its song's.
    if (key == kPath && song && static_cast<const QObject*>(song) == &object)
        return storedAsIs ? QVariant::fromValue(song->objectID()) : QVariant(song->bookmarkData());
    if (key == kCuePointCount && storedAsIs) return QVariant::fromValue(song->objectID());
    return sortValue(object, key);
}

HVXArrayController::SortValuePreparation HVXSongsArrayController::sortValuePreparation(
    const QString& key) const {
    if (key != kPath && key != kCuePointCount) return {};
    const std::shared_ptr<HVXDatabase> database = store();
    std::shared_ptr<HVXSQLiteStore> sqlite =
        database ? database->persistentStoreCoordinator() : nullptr;
    const auto storedRow = [](const QVariant& plain) {
        return plain.metaType() == QMetaType::fromType<HVXManagedObjectID>()
                   ? std::optional(plain.value<HVXManagedObjectID>())
                   : std::nullopt;
    };
    if (key == kPath) {
        std::shared_ptr<HVXSongPathIndex> paths = sqlite ? HVXSongPathIndex::of(*sqlite) : nullptr;
        return [paths, storedRow](const QVariant& plain) {
            if (plain.typeId() == QMetaType::QByteArray)
                return QVariant(HVXFileBookmark::recordedPath(plain.toByteArray()));
            const std::optional<HVXManagedObjectID> song = storedRow(plain);
            return song && paths ? QVariant(paths->latestRecordedPath(*song)) : plain;
        };
    }
    if (!sqlite) return {};
    auto counts = std::make_shared<StoredCuePointCounts>(std::move(sqlite));
    return [counts, storedRow](const QVariant& plain) {
        const std::optional<HVXManagedObjectID> song = storedRow(plain);
        return song ? QVariant(counts->of(song->row())) : plain;
    };
}

void HVXSongsArrayController::schedulePlacingChanges() {
    if (!m_placingChanges.isActive()) m_placingChanges.start(kChangesCoalescingMs);
}

void HVXSongsArrayController::placeChangedSongs() {
    // Queue rows are not the songs the snapshots name: the queue is re-filtered whole.
    if (std::exchange(m_allTagsArrived, false) ||
        dynamic_cast<HVXAnalysisFolder*>(m_shownCollection.get())) {
        m_changedSongs.clear();
        rearrangeObjects();
        return;
    }
    {
        const HVXSongRowValuesPass pass;
        rearrangeChangedObjects(m_changedSongs,
                                QDeadlineTimer(kPlacingPerTurnMs, Qt::PreciseTimer));
    }
    // The others at the next turn, after what else waits on the main loop.
    if (!m_changedSongs.isEmpty()) m_placingChanges.start(0);
}

QList<HVXSortDescriptor> HVXSongsArrayController::storedSortDescriptors() const {
    const QVariant stored = m_defaults.objectForKey(HVXSongTableSortDescriptorsKey);
    if (!stored.isValid()) return {{QStringLiteral("analysisDate"), true}};
    QList<HVXSortDescriptor> descriptors;
    for (const QVariant& entry : stored.toList()) {
        const QVariantMap pair = entry.toMap();
        const QString key = pair.value(kKey).toString();
        if (!key.isEmpty()) descriptors.append({key, pair.value(kAscending, true).toBool()});
    }
    return descriptors;
}

bool HVXSongsArrayController::isReadableSortOrder(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantList) return false;
    const QVariantList entries = stored.toList();
    return !entries.isEmpty() &&
           std::all_of(entries.begin(), entries.end(), [](const QVariant& entry) {
               if (entry.typeId() != QMetaType::QVariantMap) return false;
               const QVariantMap pair = entry.toMap();
               const QVariant ascending = pair.value(kAscending, true);
               return !pair.value(kKey).toString().isEmpty() &&
                      (ascending.typeId() == QMetaType::Bool ||
                       QStringList{"true", "false", "1", "0"}.contains(ascending.toString()));
           });
}

void HVXSongsArrayController::sortAndStore(const QList<HVXSortDescriptor>& descriptors) {
    QVariantList stored;
    for (const HVXSortDescriptor& descriptor : descriptors) {
        stored.append(QVariantMap{{kKey, descriptor.key}, {kAscending, descriptor.ascending}});
    }
    m_defaults.setObject(HVXSongTableSortDescriptorsKey, stored);
    setSortDescriptors(descriptors);
}

std::shared_ptr<HVXDatabase> HVXSongsArrayController::store() const {
    if (m_database || !m_collectionsController) return m_database;
    return m_collectionsController->database();
}

std::shared_ptr<HVXDataSong> HVXSongsArrayController::songOf(const Object& object) {
    if (auto song = std::dynamic_pointer_cast<HVXDataSong>(object)) return song;
    if (auto row = std::dynamic_pointer_cast<HVXAnalysisFile>(object)) return row->song();
    return nullptr;
}

HVXAnalysisController* HVXSongsArrayController::analysisController() const {
    return m_analysisController;
}

HVXCollectionsArrayController* HVXSongsArrayController::collectionsArrayController() const {
    return m_collectionsController;
}

void HVXSongsArrayController::setAnalysisController(HVXAnalysisController* controller) {
    if (m_analysisController) disconnect(m_analysisController, nullptr, this, nullptr);
    m_analysisController = controller;
    if (controller)
        connect(controller, &HVXAnalysisController::rowNeedsDisplay, this,
                &HVXSongsArrayController::queueRowChanged);
}

void HVXSongsArrayController::queueRowChanged(qsizetype index) {
    if (!m_analysisController || !dynamic_cast<HVXAnalysisFolder*>(m_shownCollection.get())) return;
    const HVXAnalysisController::Rows& files = m_analysisController->files();
    if (index < 0 || index >= files.size()) return;
    const QObject* row = files.at(index).get();
    forgetSortValuesOf({row});
    m_changedSongs.append(row);
    schedulePlacingChanges();
}

void HVXSongsArrayController::setCollectionsArrayController(
    HVXCollectionsArrayController* controller) {
    if (m_collectionsController) m_collectionsController->disconnect(this);
    m_collectionsController = controller;
    if (controller) {
        connect(controller, &HVXArrayController::selectionChanged, this,
                &HVXSongsArrayController::showSelectedCollection);
        connect(controller, &HVXArrayController::arrangedObjectsChanged, this,
                &HVXSongsArrayController::showSelectedCollection);
    }
    showSelectedCollection();
}

void HVXSongsArrayController::showSelectedCollection() {
    const QList<Object> selected =
        m_collectionsController ? m_collectionsController->selectedObjects() : QList<Object>();
    const Object item = selected.isEmpty() ? nullptr : selected.last();
    if (item == m_shownCollection) return;
    if (m_shownCollection) m_shownCollection->disconnect(this);
    m_shownCollection = item;
    if (auto* folder = dynamic_cast<HVXAnalysisFolder*>(item.get())) {
        connect(folder, &HVXAnalysisFolder::rowsChanged, this,
                &HVXSongsArrayController::scheduleReload);
    } else if (auto* smart = dynamic_cast<HVXDataSmartCollection*>(item.get())) {
        // A song joining the library joins the list on its own when taken, and one leaving it
        // leaves; a new predicate reloads it.
        connect(smart, &HVXDataSmartCollection::predicateChanged, this,
                &HVXSongsArrayController::scheduleReload);
        connect(smart, &HVXDataSmartCollection::librarySongChanged, this,
                [this, smart](HVXDataSong* song, bool added) {
                    if (!song) {
                        scheduleReload();
                    } else if (!added) {
                        leaveSong(*song);
                    } else if (smart->takes(*song)) {
                        joinSong(*song);
                    }
                });
    } else if (auto* stored = dynamic_cast<HVXManagedObject*>(item.get())) {
        // A song joining or leaving the collection joins or leaves the list on its own.
        connect(stored, &HVXManagedObject::toManyChanged, this,
                [this](const QString& key, HVXManagedObject* song, bool added) {
                    if (key != QLatin1String("songs")) return;
                    if (!song) {
                        scheduleReload();
                    } else if (added) {
                        joinSong(*song);
                    } else {
                        leaveSong(*song);
                    }
                });
    }
    watchStoreChanges();
    reloadContent();
    selectedCollectionChanged();
}

void HVXSongsArrayController::scheduleReload() {
    if (std::exchange(m_reloadScheduled, true)) return;
    // A list that changes at every turn (queue rows made a few at a time) is reloaded at most once
    // a spacing: the first change of a quiet list shows at once.
    const qint64 wait = m_sinceReload.isValid()
                            ? std::max<qint64>(0, kReloadSpacingMs - m_sinceReload.elapsed())
                            : 0;
    QTimer::singleShot(wait, this, [this] {
        m_reloadScheduled = false;
        reloadContent();
    });
}

namespace {

// Moves the song from one list of songs waiting to join or leave to the other: the last word on
// a song is the one that counts.
void moveSong(HVXManagedObject& song, QList<std::weak_ptr<QObject>>& from,
              QList<std::weak_ptr<QObject>>& to) {
    from.removeIf([&](const std::weak_ptr<QObject>& held) { return held.lock().get() == &song; });
    to.append(std::static_pointer_cast<QObject>(song.shared_from_this()));
}

}  // namespace

void HVXSongsArrayController::joinSong(HVXManagedObject& song) {
    moveSong(song, m_leftSongs, m_joinedSongs);
    if (!m_followingMembers.isActive()) m_followingMembers.start(0);
}

void HVXSongsArrayController::leaveSong(HVXManagedObject& song) {
    moveSong(song, m_joinedSongs, m_leftSongs);
    if (!m_followingMembers.isActive()) m_followingMembers.start(0);
}

void HVXSongsArrayController::followMembers() {
    // Called at once after a deletion, the turn it was set for has nothing left to do.
    m_followingMembers.stop();
    // Held until they left: an address is no one else's meanwhile.
    QList<Object> left;
    QList<const QObject*> leaving;
    for (const std::weak_ptr<QObject>& song : std::exchange(m_leftSongs, {})) {
        if (Object held = song.lock()) {
            leaving.append(held.get());
            left.append(std::move(held));
        }
    }
    if (!leaving.isEmpty()) removeContentObjects(leaving);
    QList<Object> joined;
    for (const std::weak_ptr<QObject>& song : std::exchange(m_joinedSongs, {}))
        if (Object held = song.lock()) joined.append(std::move(held));
    if (joined.isEmpty()) return;
    {
        const HVXSongRowValuesPass pass;
        addContentObjects(joined);
    }
    if (auto* smart = dynamic_cast<HVXDataSmartCollection*>(m_shownCollection.get()))
        rejudgeAt(smart->songsValidUntil(songsOf(joined)));
}

void HVXSongsArrayController::judgeChangedSongs(const QList<HVXManagedObject::Pointer>& updated) {
    auto* smart = dynamic_cast<HVXDataSmartCollection*>(m_shownCollection.get());
    if (!smart || !smart->libraryCollection()) return;
    for (const HVXManagedObject::Pointer& object : updated) {
        const auto song = std::dynamic_pointer_cast<HVXDataSong>(object);
        if (!song) continue;
        const bool shown = contentRows().contains(song.get());
        if (!smart->takes(*song)) {
            if (shown) leaveSong(*song);
            continue;
        }
        if (shown) {
            // The moment it leaves by the clock may have come closer.
            rejudgeAt(smart->songsValidUntil({song}));
        } else if (song->collections().contains(smart->libraryCollection())) {
            joinSong(*song);
        }
    }
}

void HVXSongsArrayController::rejudgeAt(const QDateTime& until) {
    if (!until.isValid()) return;
    // Past the moment, so that the predicate no longer takes what leaves then.
    const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(until) + 1, 0,
                                           std::numeric_limits<int>::max());
    if (!m_rejudging.isActive() || wait < m_rejudging.remainingTime()) m_rejudging.start(int(wait));
}

void HVXSongsArrayController::contentDidShrink(const std::vector<qsizetype>& newRows) {
    keepRowsThatStay(m_searchFields, newRows);
    m_preparedRows = std::count_if(newRows.begin(), newRows.begin() + m_preparedRows,
                                   [](qsizetype row) { return row != kRowLeft; });
    renumberRows(m_forgottenSearchFields, newRows);
    if (!m_snapshotWalk.empty()) {
        m_snapshotWalkPlace = size_t(std::count_if(
            m_snapshotWalk.begin(), m_snapshotWalk.begin() + qsizetype(m_snapshotWalkPlace),
            [&](qsizetype row) { return newRows[size_t(row)] != kRowLeft; }));
        renumberRows(m_snapshotWalk, newRows);
    }
}

void HVXSongsArrayController::contentDidGrow(qsizetype first) {
    m_searchFields.resize(size_t(content().size()));
    schedulePreparation();
    // A walk not begun takes every row when it begins.
    if (!m_snapshotWalkBegun) return;
    for (qsizetype row = first; row < content().size(); ++row) m_snapshotWalk.push_back(row);
    if (m_searchTerms && m_searchTerms->needsTexts()) askForContentSnapshots();
}

void HVXSongsArrayController::reloadContent() {
    // The reload reads the songs that joined or left since.
    m_joinedSongs.clear();
    m_leftSongs.clear();
    m_keptInPlace.clear();
    m_followingMembers.stop();
    m_sinceReload.start();
    QList<Object> rows;
    m_rejudging.stop();
    m_readingShownSongs = false;
    if (auto* folder = dynamic_cast<HVXAnalysisFolder*>(m_shownCollection.get())) {
        const HVXAnalysisRows queued = folder->rows();
        rows.reserve(queued.size());
        for (const auto& row : queued) rows.append(row);
    } else if (const std::shared_ptr<HVXDataCollection> stored = storedSongsToRead()) {
        // A worker reads them; the list shows them once they are in, the main thread meanwhile
        // free, however many they are.
        HVXManagedObjectContext* context = stored->managedObjectContext();
        const Object shown = m_shownCollection;
        m_readingShownSongs = true;
        context->readToManyInBackground(stored, kSongs, [this, guard = QPointer(this), shown] {
            if (guard && shown == m_shownCollection) reloadContent();
        });
    } else if (auto* collection = dynamic_cast<HVXDataSongCollection*>(m_shownCollection.get())) {
        const QList<std::shared_ptr<HVXDataSong>> songs = collection->songs();
        rows.reserve(songs.size());
        for (const auto& song : songs) rows.append(song);
        if (auto* smart = dynamic_cast<HVXDataSmartCollection*>(collection))
            rejudgeAt(smart->songsValidUntil(songs));
    }
    setContent(rows);
}

std::shared_ptr<HVXDataCollection> HVXSongsArrayController::storedSongsToRead() const {
    std::shared_ptr<HVXDataCollection> stored;
    if (auto* smart = dynamic_cast<HVXDataSmartCollection*>(m_shownCollection.get())) {
        stored = smart->libraryCollection();
    } else {
        stored = std::dynamic_pointer_cast<HVXDataCollection>(m_shownCollection);
    }
    // A context of no main queue reads at once.
    const bool readsInBackground = stored && stored->isToManyUnread(kSongs) &&
                                   stored->managedObjectContext()->concurrencyType() ==
                                       HVXManagedObjectContext::ConcurrencyType::MainQueue;
    return readsInBackground ? stored : nullptr;
}

void HVXSongsArrayController::remove() { removeObjects(selectedObjects()); }

void HVXSongsArrayController::removeObjects(const QList<Object>& objects) {
    if (m_collectionsController && (m_collectionsController->isLibrarySelected() ||
                                    m_collectionsController->isSmartFolderSelected())) {
        removeObjectsFromAllCollections(objects);
        return;
    }
    if (m_analysisController && m_analysisController->isAnalyzing()) {
        HVXAnalysisController::Rows rows;
        for (const auto& queued : m_analysisController->files()) {
            const bool named = std::any_of(objects.begin(), objects.end(), [&](const Object& o) {
                return o == queued || (queued->song() && o == queued->song());
            });
            if (named) rows.append(queued);
        }
        m_analysisController->removeSongs(rows);
    }
    removeFromShownCollection(objects);
}

void HVXSongsArrayController::removeFromShownCollection(const QList<Object>& objects) {
    if (objects.isEmpty()) return;
    if (auto* folder = dynamic_cast<HVXAnalysisFolder*>(m_shownCollection.get())) {
        HVXAnalysisRows rows = folder->rows();
        rows.removeIf([&](const auto& row) { return objects.contains(row); });
        folder->setRows(rows);
    } else if (auto* collection = dynamic_cast<HVXDataSongCollection*>(m_shownCollection.get())) {
        QList<std::shared_ptr<HVXDataSong>> songs = collection->songs();
        for (const auto& song : songsOf(objects)) songs.removeAll(song);
        collection->setSongs(songs);
    }
    reloadContent();
}

void HVXSongsArrayController::removeObjectsFromAllCollections(const QList<Object>& objects) {
    if (objects.isEmpty()) return;
    const bool one = objects.size() == 1;
    const QString message = one ? tr("Remove selected song") : tr("Remove selected songs");
    const QString informative =
        one ? tr("You are about to permanently remove the selected song from your results "
                 "database. You cannot undo this operation.")
            : tr("You are about to permanently remove the selected songs from your results "
                 "database. You cannot undo this operation.");
    if (!m_asker || !m_asker->confirmSongRemoval(message, informative)) return;
    const QList<std::shared_ptr<HVXDataSong>> songs = songsOf(objects);
    if (m_player && m_player->isPlaying() && m_player->song() && songs.contains(m_player->song()))
        m_player->togglePlayback();
    if (m_collectionsController) {
        if (auto folder = std::dynamic_pointer_cast<HVXAnalysisFolder>(
                m_collectionsController->analysisFolder()))
            folder->removeAnalyzedSongs(songs);
    }
    if (const std::shared_ptr<HVXDatabase> database = store())
        database->removeSongs(songs, database->libraryCollection());
    // They leave the list at once, not at the next turn.
    followMembers();
}

QMimeData* HVXSongsArrayController::mimeDataForRows(const QList<int>& rows) const {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QList<int> dragged;
    QList<QUrl> files;
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const int row : sorted) {
        if (row < 0 || row >= arrangedObjects().size()) continue;
        const Object& object = arrangedObjects()[row];
        const std::shared_ptr<HVXDataSong> song = songOf(object);
        QUrl file = song ? song->fileURL() : QUrl();
        if (file.isEmpty())
            if (auto queued = std::dynamic_pointer_cast<HVXAnalysisFile>(object))
                file = queued->fileURL();
        if (file.toLocalFile().isEmpty() || !HVXFilePath::exists(file.toLocalFile())) continue;
        dragged.append(row);
        files.append(file);
        if (song) songs.append(song);
    }
    auto* data = new QMimeData;
    data->setUrls(files);
    HVXWriteRowIndexes(*data, HVXSongDragType, dragged);
    HVXDatabase::writeDataSongsToPasteboard(songs, data);
    return data;
}

Qt::DropAction HVXSongsArrayController::validateDrop(bool fromSongTable,
                                                     const QMimeData& data) const {
    if (fromSongTable || HVXLocalFileURLs(data).isEmpty()) return Qt::IgnoreAction;
    return Qt::CopyAction;
}

bool HVXSongsArrayController::acceptDrop(const QMimeData& data) {
    if (!m_analysisController) return false;
    std::shared_ptr<HVXDataCollection> collection;
    if (m_collectionsController && m_collectionsController->isUserCollectionSelected())
        collection = std::dynamic_pointer_cast<HVXDataCollection>(
            m_collectionsController->selectedObjects().last());
    return m_analysisController->handleDrop(data, collection);
}

bool HVXSongsArrayController::showsQualityWarning(int row) const {
    if (row < 0 || row >= arrangedObjects().size()) return false;
    if (!m_defaults.boolForKey(HVXShowAudioQualityWarningsKey)) return false;
    if (m_collectionsController && m_collectionsController->isImproveCollectionSelected())
        return false;
    const auto song = songOf(arrangedObjects()[row]);
    return song && HVXDataSongTags::shouldPostProcess(*song);
}

QString HVXSongsArrayController::qualityToolTip(int row, bool rowSelected) const {
    if (!showsQualityWarning(row)) return {};
    const QString tip = tr("The audio quality of this file can be improved.");
    return rowSelected ? tip
                       : QStringLiteral("%1\n%2").arg(tip, tr("Select the row to find out more."));
}

bool HVXSongsArrayController::shouldTypeSelect(const QString& text) {
    if (text == QLatin1String(" ")) return false;
    if (text.size() != 1) return true;
    return !(text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('8'));
}
