// HVXDatabase: fetches, lookups by ID, URI and path, pasteboard songs and collection editing.
#include <plist/plist.h>

#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <algorithm>

#include "HVXDataCollection.h"
#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "HVXDataSongEnergySegment.h"
#include "HVXDataSongKeySegment.h"
#include "HVXDatabase.h"
#include "HVXSongPathIndex.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXPropertyList.h"
#include "platform/managedobjects/HVXSQLiteStore.h"

namespace {

// Narrows a fetch result to one entity class. A failed fetch (no value) and an empty one both come
// back as an empty list, so callers that must tell them apart have to look at the optional
// themselves. Objects of another class are dropped without notice.
template <class T>
QList<std::shared_ptr<T>> typedList(
    const std::optional<QList<HVXManagedObject::Pointer>>& objects) {
    QList<std::shared_ptr<T>> result;
    if (!objects) return result;
    result.reserve(objects->size());
    for (const HVXManagedObject::Pointer& object : *objects) {
        if (auto typed = std::dynamic_pointer_cast<T>(object)) result.append(typed);
    }
    return result;
}

// Counts format characters, such as the zero-width space U+200B, along with the control characters
// proper. Ordinary spaces are neither, so they survive the trimming below.
bool isControl(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Moves both ends inwards and leaves control characters in the middle alone. For U+200B, "/a.mp3",
// newline (8 characters), begin stops at 1 and end at 7, which leaves the 6 characters of the
// path. Text made up of control characters alone ends with begin equal to end and gives an empty
// string.
QString trimmedOfControlCharacters(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControl(text[begin])) ++begin;
    while (end > begin && isControl(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// Data that does not hold an array yields an empty list, and items that are not strings are
// skipped rather than converted, so a number in the array never turns into a bogus URI.
QStringList stringsOfPropertyListArray(const QByteArray& data) {
    QStringList strings;
    for (const QVariant& item : HVXPropertyListValue(data).toList()) {
        if (item.typeId() == QMetaType::QString) strings.append(item.toString());
    }
    return strings;
}

}  // namespace

// The common fetch behind the song and collection lists. No value means that the fetch could not
// be made or failed; an empty list means that nothing matched. The entity name is checked against
// the model first, so an unknown name ends here without reaching the context.
std::optional<QList<HVXManagedObject::Pointer>> HVXDatabase::objectsInEntityWithName(
    const QString& entityName, Context* context, const std::optional<HVXPredicate>& predicate,
    const QList<HVXSortDescriptor>& sortDescriptors) {
    if (!context || entityName.isEmpty() || !managedObjectModel()->entity(entityName)) {
        return std::nullopt;
    }
    std::optional<QList<HVXManagedObject::Pointer>> result;
    // The block fills locals by reference, which works because performAndWait returns only after
    // the block has run. An asynchronous call here would write to a dead stack frame.
    context->performAndWait([&] {
        HVXError error;
        result = context->executeFetch({entityName, predicate, sortDescriptors, 0}, &error);
        if (!result) {
            HVXLog(QStringLiteral("%1 error:%2")
                       .arg("-[HVXDatabase objectsInEntityWithName:withContext:predicate:"
                            "sortedWithDescriptors:]_block_invoke",
                            error.localizedDescription()));
        }
    });
    return result;
}

// A null ID is an ordinary miss and is not logged; songWithPath relies on this when its cache has
// no entry. An ID that the context cannot resolve is logged and also gives null.
HVXManagedObject::Pointer HVXDatabase::itemWithID(const HVXManagedObjectID& objectID,
                                                  Context* context) {
    if (objectID.isNull() || !context) return nullptr;
    HVXError error;
    HVXManagedObject::Pointer object = context->existingObjectWithID(objectID, &error);
    if (!object) {
        HVXLog(QStringLiteral("Unable to retrieve object with ID %1: %2")
                   .arg(objectID.URIRepresentation().toString(), error.localizedDescription()));
    }
    return object;
}

HVXManagedObject::Pointer HVXDatabase::itemWithID(const HVXManagedObjectID& objectID) {
    return itemWithID(objectID, managedObjectContext());
}

// Turns the URI into an ID through the main context and then looks the ID up in that same context.
// An empty URI, or one that the context cannot map to an ID, gives null before any look-up is
// made.
HVXManagedObject::Pointer HVXDatabase::itemWithURI(const QUrl& uri) {
    if (uri.isEmpty()) return nullptr;
    Context* context = managedObjectContext();
    if (!context) return nullptr;
    const HVXManagedObjectID objectID = context->managedObjectIDForURIRepresentation(uri);
    if (objectID.isNull()) return nullptr;
    return itemWithID(objectID, context);
}

QList<std::shared_ptr<HVXDataSong>> HVXDatabase::allSongsInContext(Context* context) {
    return typedList<HVXDataSong>(objectsInEntityWithName(HVXSongEntityName, context, {}));
}

QList<std::shared_ptr<HVXDataSong>> HVXDatabase::allSongs() {
    return allSongsInContext(managedObjectContext());
}

// The null QVariant stands for a missing value, so this selects songs whose analysisDate was never
// set.
QList<std::shared_ptr<HVXDataSong>> HVXDatabase::unanalyzedSongs() {
    return songsWithPredicate(HVXPredicate::compare(QStringLiteral("analysisDate"),
                                                    HVXPredicate::Operator::Equal, QVariant()));
}

// Answers the same question as unanalyzedSongs but without creating managed objects: it reads one
// column from the store and takes the paths from the path index. It therefore sees stored rows
// only, not unsaved songs or edits. A failed read is logged and gives an empty list.
QList<std::pair<HVXManagedObjectID, QString>> HVXDatabase::unanalyzedSongFiles(
    HVXSQLiteStore& store) {
    const HVXEntityDescription* entity = store.model().entity(HVXSongEntityName);
    if (!entity) return {};
    QList<std::pair<qint64, QVariant>> dates;
    HVXError error;
    if (!store.fetchAttribute(*entity, QStringLiteral("analysisDate"), &dates, &error)) {
        HVXLog(QStringLiteral("songs not read for their analysis dates: %1")
                   .arg(error.localizedDescription()));
        return {};
    }
    const std::shared_ptr<HVXSongPathIndex> paths = HVXSongPathIndex::of(store);
    QList<std::pair<HVXManagedObjectID, QString>> songs;
    for (const auto& [row, date] : dates) {
        // A missing date converts to an invalid QDateTime, and so does a value that is no date;
        // both count as not analysed.
        if (date.toDateTime().isValid()) continue;
        const HVXManagedObjectID song =
            HVXManagedObjectID::permanent(store.identifier(), entity->name(), row);
        // The path is the one last recorded by the bookmark, not a resolved one. It is empty when
        // the index holds no record for the song, and the song is still listed then.
        songs.append({song, paths->latestRecordedPath(song)});
    }
    return songs;
}

// A null context means the main one. The songs belong to the context used, so a caller working in
// its own context has to pass it.
QList<std::shared_ptr<HVXDataSong>> HVXDatabase::songsWithPredicate(const HVXPredicate& predicate,
                                                                    Context* context) {
    return typedList<HVXDataSong>(objectsInEntityWithName(
        HVXSongEntityName, context ? context : managedObjectContext(), predicate));
}

QList<std::shared_ptr<HVXDataCollection>> HVXDatabase::allCollections() {
    return typedList<HVXDataCollection>(
        objectsInEntityWithName(HVXCollectionEntityName, managedObjectContext(), {}));
}

// Names need not be unique, so this returns every collection whose name equals the one given. A
// failed fetch is logged and then looks like no match.
QList<std::shared_ptr<HVXDataCollection>> HVXDatabase::collectionsWithName(const QString& name) {
    Context* context = managedObjectContext();
    if (!context) return {};
    HVXError error;
    const auto found = context->executeFetch(
        {HVXCollectionEntityName,
         HVXPredicate::compare(QStringLiteral("name"), HVXPredicate::Operator::Equal, name),
         {},
         0},
        &error);
    if (!found) {
        HVXLog(QStringLiteral("%1 %2").arg("-[HVXDatabase collectionsWithName:]",
                                           error.localizedDescription()));
    }
    return typedList<HVXDataCollection>(found);
}

QString HVXDatabase::pathTrimmedOfControlCharacters(const QString& path) {
    return trimmedOfControlCharacters(path);
}

// Tries the cache first and falls back to searchSongWithPath. A cache entry is only a hint: the
// song's current path has to equal the requested one before it is returned. The path is compared
// as given, so a caller whose text may carry control characters should pass it through
// pathTrimmedOfControlCharacters first.
std::shared_ptr<HVXDataSong> HVXDatabase::songWithPath(const QString& path, Context* context) {
    if (path.isEmpty() || !context) return nullptr;
    HVXManagedObjectID cachedID;
    {
        // The lock covers the cache alone and is released before the object is fetched, so that a
        // slow look-up in the context does not hold up other users of the cache. If
        // preparePathLookUps is still filling the cache, this waits for it. The first look-up
        // fills the cache itself when nothing has prepared it.
        std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
        if (!m_songsByPathCache) m_songsByPathCache = pathCacheFromIndex(*context->store());
        cachedID = m_songsByPathCache->value(path);
    }
    const auto object = std::dynamic_pointer_cast<HVXDataSong>(itemWithID(cachedID, context));
    {
        std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
        // A song deleted in this context but perhaps not yet saved must not be handed out again.
        // The look-up ends here, without a search.
        if (object && object->isDeleted()) {
            m_songsByPathCache->remove(path);
            return nullptr;
        }
        if (object) {
            const QString currentPath = object->path();
            if (currentPath == path) return object;
            // The file has moved since it was cached: file the song under its new path, but
            // answer only with a song that is at the path asked for.
            m_songsByPathCache->remove(path);
            // Temporary IDs are kept out of the cache because they are replaced when the song is
            // saved, which would leave an entry that leads nowhere. An empty path means that the
            // file could not be located, so there is nothing to file the song under.
            if (!object->objectID().isTemporaryID() && !currentPath.isEmpty()) {
                m_songsByPathCache->insert(currentPath, object->objectID());
            }
        } else if (!cachedID.isNull()) {
            // The cache named a song that no longer resolves. The entry is dropped so that later
            // look-ups do not repeat the failed fetch, and the search below may put another song
            // in its place.
            m_songsByPathCache->remove(path);
        }
    }
    return searchSongWithPath(path, context);
}

// Fills the path cache in the background so that the first look-up need not. A thread stays
// joinable after its work is done, so repeated calls start nothing new until it has been joined.
// The thread uses this object, so it has to be joined before the database is destroyed.
void HVXDatabase::preparePathLookUps() {
    if (m_pathLookUpsPreparation.joinable() || !m_store) return;
    // At the thread's usual priority: a look-up that comes meanwhile waits for the rest of the
    // reading, which a lower priority could stretch without end on a busy machine.
    m_pathLookUpsPreparation = std::thread([this, store = m_store] {
        // Held for the whole reading, so a look-up that arrives meanwhile waits and then uses the
        // finished cache instead of building a second one. The check under the lock covers a
        // look-up that came first. The captured shared pointer keeps the store alive until the
        // reading ends.
        std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
        if (!m_songsByPathCache) m_songsByPathCache = pathCacheFromIndex(*store);
    });
}

// Takes the store rather than a context, so it can run on the preparation thread without touching
// managed objects.
QHash<QString, HVXManagedObjectID> HVXDatabase::pathCacheFromIndex(HVXSQLiteStore& store) {
    // Filed by the paths the bookmarks recorded, which are where the files are unless they have
    // moved or gone: a look-up checks its entry and searches when the song is elsewhere.
    const QList<std::pair<HVXManagedObjectID, QString>> recorded =
        HVXSongPathIndex::of(store)->recordedPaths();
    QHash<QString, HVXManagedObjectID> cache;
    cache.reserve(recorded.size());
    for (const auto& [song, songPath] : recorded) {
        const QString trimmed = trimmedOfControlCharacters(songPath);
        // The index hands the songs over in row order and insert replaces, so of two songs
        // recorded at the same path the one with the higher row stays in the cache. With rows 4
        // and 9 at one path, the entry names row 9.
        if (!trimmed.isEmpty()) cache.insert(trimmed, song);
    }
    return cache;
}

std::shared_ptr<HVXDataSong> HVXDatabase::searchSongWithPath(const QString& path,
                                                             Context* context) {
    // The songs the index names as maybe at the path, each resolved, most recently analysed
    // first; equal dates keep the order of a fetch (stored rows, then unsaved songs).
    struct Found {
        std::shared_ptr<HVXDataSong> song;
        QDateTime analysisDate;
    };
    QList<Found> found;
    for (const HVXManagedObjectID& id : HVXSongPathIndex::of(*context->store())->candidates(path)) {
        std::shared_ptr<HVXDataSong> song;
        context->performAndWait([&] {
            // An unsaved song can only be found among the registered objects, since the store has
            // no row for its temporary ID. The store is asked for permanent IDs only.
            HVXManagedObject::Pointer object = context->objectRegisteredForID(id);
            if (!object && !id.isTemporaryID()) object = context->existingObjectWithID(id);
            song = std::dynamic_pointer_cast<HVXDataSong>(object);
        });
        // The index works from recorded paths and file identities, either of which can lead to a
        // song that now resolves elsewhere. Only a live song whose own path equals the requested
        // one is kept.
        if (!song || song->isDeleted() || song->path() != path) continue;
        found.append({song, song->analysisDate()});
    }
    // The pair sorts stored songs before unsaved ones, then by number within each group. Rows 7
    // and 3 and an unsaved song numbered 1 come out as row 3, row 7, unsaved 1.
    const auto fetchOrder = [](const HVXManagedObjectID& id) {
        return std::pair(id.isTemporaryID(), id.isTemporaryID() ? id.temporaryNumber() : id.row());
    };
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        // Songs with a valid date come before songs without one. Validity is compared first so
        // that the date comparison below never has to order a valid date against an invalid one.
        if (a.analysisDate.isValid() != b.analysisDate.isValid()) return a.analysisDate.isValid();
        if (a.analysisDate != b.analysisDate) return a.analysisDate > b.analysisDate;
        return fetchOrder(a.song->objectID()) < fetchOrder(b.song->objectID());
    });
    if (found.isEmpty()) return nullptr;
    const std::shared_ptr<HVXDataSong>& song = found.first().song;
    std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
    // The find is remembered for the next look-up, but only in a cache that has been built
    // already: creating one here with a single entry would make the other look-ups believe that it
    // was complete.
    if (!song->objectID().isTemporaryID() && m_songsByPathCache) {
        m_songsByPathCache->insert(path, song->objectID());
    }
    return song;
}

std::shared_ptr<HVXDataSong> HVXDatabase::songWithPath(const QString& path) {
    return songWithPath(path, managedObjectContext());
}

// Returns a copy made under the lock, so the caller can read it while other threads change the
// cache. No value means that the cache has not been built yet.
std::optional<QHash<QString, HVXManagedObjectID>> HVXDatabase::songsByPathCache() const {
    std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
    return m_songsByPathCache;
}

// Takes deleted songs out of the path cache at once, but only notes them for the path index, since
// a deletion can still be taken back before it is saved. forgetSavedDeletions finishes the work.
// Deleted objects that are not songs are ignored.
void HVXDatabase::managedObjectContextChanged(const QList<HVXManagedObject::Pointer>& deleted) {
    std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
    QSet<HVXManagedObjectID> songs;
    for (const HVXManagedObject::Pointer& object : deleted) {
        if (dynamic_cast<const HVXDataSong*>(object.get())) songs.insert(object->objectID());
    }
    if (songs.isEmpty()) return;
    // Noted before the check for a cache, because the path index has to forget these songs even
    // when no cache was ever built.
    m_deletedSongs.unite(songs);
    if (!m_songsByPathCache) return;
    // A song's entry is mostly under the path its bookmark recorded; the cache is searched whole
    // once, for all the songs found elsewhere or nowhere.
    for (const HVXManagedObject::Pointer& object : deleted) {
        const auto* song = dynamic_cast<const HVXDataSong*>(object.get());
        if (!song) continue;
        const QString recorded =
            trimmedOfControlCharacters(HVXFileBookmark::recordedPath(song->bookmarkData()));
        const auto entry = m_songsByPathCache->constFind(recorded);
        // The entry may belong to another song recorded at the same path, so the ID is compared
        // before anything is erased. Songs left in the set after this loop are the ones that the
        // full pass has to look for.
        if (entry != m_songsByPathCache->cend() && entry.value() == song->objectID()) {
            m_songsByPathCache->erase(entry);
            songs.remove(song->objectID());
        }
    }
    if (songs.isEmpty()) return;
    // The rows are looked at first: an ID's whole hash is worked out for few entries.
    QSet<qint64> rows;
    for (const HVXManagedObjectID& song : std::as_const(songs)) rows.insert(song.row());
    m_songsByPathCache->removeIf([&](const auto& entry) {
        return rows.contains(entry.value().row()) && songs.contains(entry.value());
    });
}

// Tells the path index to drop the songs whose deletion has gone through. The test is whether the
// context still has the song registered, so this has to run after a save, once the context has let
// its deleted objects go.
void HVXDatabase::forgetSavedDeletions(Context& context) {
    QList<HVXManagedObjectID> gone;
    {
        std::lock_guard<std::recursive_mutex> guard(m_pathCacheLock);
        // Each noted song is erased whichever way the test goes, so the set is empty afterwards
        // and a song whose deletion was undone is noted afresh if it is deleted again. The cache
        // lock is released before the index is called, so the index's own lock is not taken under
        // it here.
        for (auto song = m_deletedSongs.begin(); song != m_deletedSongs.end();) {
            // Still registered: the deletion was taken back.
            if (!context.objectRegisteredForID(*song)) gone.append(*song);
            song = m_deletedSongs.erase(song);
        }
    }
    HVXSongPathIndex::of(*context.store())->forget(gone);
}

// Reads the array that writeDataSongsToPasteboard wrote. Order and duplicates are kept. Entries
// that are malformed, belong to another store or no longer resolve to a song are left out, so the
// result may be shorter than the array.
QList<std::shared_ptr<HVXDataSong>> HVXDatabase::dataSongsFromPasteboard(
    const QMimeData* pasteboard) {
    if (!pasteboard || !pasteboard->hasFormat(HVXDataSongPasteboardType)) return {};
    Context* context = managedObjectContext();
    if (!context) return {};
    // URIs of other stores are skipped before they are parsed: a drop may carry very many.
    const QString store = context->store()->identifier();
    const QString sample =
        HVXManagedObjectID::permanent(store, HVXSongEntityName, 1).URIRepresentation().toString();
    // Builds the prefix from a sample URI, so the URI format is not repeated here. It runs through
    // the store identifier and one character beyond: an identifier of 36 characters starting at
    // position 13 gives 13 + 36 + 1 = 50 characters. That extra character keeps an identifier that
    // merely begins with this one from matching.
    const QString storePrefix = sample.left(sample.indexOf(store) + store.size() + 1);
    QList<std::shared_ptr<HVXDataSong>> songs;
    for (const QString& text :
         stringsOfPropertyListArray(pasteboard->data(HVXDataSongPasteboardType))) {
        if (!text.startsWith(storePrefix)) continue;
        const HVXManagedObjectID objectID =
            context->managedObjectIDForURIRepresentation(QUrl(text, QUrl::StrictMode));
        if (objectID.isNull()) continue;
        if (auto song = std::dynamic_pointer_cast<HVXDataSong>(itemWithID(objectID, context))) {
            songs.append(song);
        }
    }
    return songs;
}

// Returns the first dropped song whose update reports error code 0. Songs after it are not
// updated, so the cost depends on where the first usable song stands.
std::shared_ptr<HVXDataSong> HVXDatabase::validSongWithDraggingInfo(const QMimeData* pasteboard) {
    for (const std::shared_ptr<HVXDataSong>& song : dataSongsFromPasteboard(pasteboard)) {
        if (song->errorCodeByUpdating() == 0) return song;
    }
    return nullptr;
}

// Writes the songs' ID URIs as an XML property list array, replacing what the pasteboard held for
// this type. Null songs are skipped, and an empty list still writes an empty array.
void HVXDatabase::writeDataSongsToPasteboard(const QList<std::shared_ptr<HVXDataSong>>& songs,
                                             QMimeData* pasteboard) {
    if (!pasteboard) return;
    plist_t array = plist_new_array();
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        if (!song) continue;
        const QByteArray uri = song->objectID().URIRepresentation().toEncoded();
        // The array takes ownership of the new string node, so freeing the array below frees the
        // strings too.
        plist_array_append_item(array, plist_new_string(uri.constData()));
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(array, &xml, &length);
    // QByteArray copies the bytes, which is why the buffer from libplist can be released straight
    // afterwards with its own free function.
    pasteboard->setData(HVXDataSongPasteboardType, QByteArray(xml, int(length)));
    plist_to_xml_free(xml);
    plist_free(array);
}

// The file is checked first, so a database that has not been written to disk answers no without
// its context being requested. A failed count also gives false, with the details in error.
bool HVXDatabase::hasInstancesOfEntityNamed(const QString& entityName, HVXError* error) {
    const QFileInfo file(path());
    if (!file.exists() || file.isDir()) return false;
    Context* context = managedObjectContext();
    if (!context) return false;
    std::optional<qint64> count;
    context->performAndWait([&] {
        count = context->countForFetch({entityName, std::nullopt, {}, 1}, error);
    });
    // Comparing with exactly 1 depends on the limit of 1 in the request: an entity with 500 rows
    // has to count as 1 here. Changing the limit means changing this test as well.
    return count.value_or(0) == 1;
}

// Gives HVXNotFound, not 0, when there is no context or the count fails, so callers must check for
// it before doing arithmetic with the result.
qint64 HVXDatabase::countOfInstancesOfEntityNamed(const QString& entityName, Context* context,
                                                  HVXError* error) {
    if (!context) return HVXNotFound;
    std::optional<qint64> count;
    context->performAndWait([&] {
        count = context->countForFetch({entityName, std::nullopt, {}, 0}, error);
    });
    return count.value_or(HVXNotFound);
}

void HVXDatabase::addSongs(const QList<std::shared_ptr<HVXDataSong>>& songs,
                           const std::shared_ptr<HVXDataCollection>& collection) {
    if (!collection) return;
    for (const std::shared_ptr<HVXDataSong>& song : songs) collection->addSong(song);
}

// For the library collection this deletes the songs themselves; for another collection it only
// takes them out. The update notice is posted once at the end, not per song, so its receivers
// refresh once however many songs leave.
void HVXDatabase::removeSongs(const QList<std::shared_ptr<HVXDataSong>>& songs,
                              const std::shared_ptr<HVXDataCollection>& collection) {
    if (!collection || songs.isEmpty()) return;
    Context* context = managedObjectContext();
    const bool deletes = collection->isLibraryCollection() && context;
    // Each song leaves on its own: rebuilding the set would visit every other song of it.
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        if (!song) continue;
        if (deletes) {
            // Posted before the deletion, while the song still has its data and links for
            // receivers that need to let go of it.
            HVXNotificationCenter::defaultCenter().post(
                HVXDatabaseWillDeleteSongNotification, this,
                {{HVXDatabaseSongToDeleteKey, QVariant::fromValue(song)}});
            context->deleteObject(song);
        }
        // A deletion has cut the song's links already.
        if (!song->isDeleted()) collection->removeSong(song);
    }
    HVXNotificationCenter::defaultCenter().post(HVXDataCollectionDidUpdateSongsNotification,
                                                collection.get());
}

// The library collection is refused because it is the one that holds the songs of the database.
// Deleting another collection goes through the main context and takes effect in the store when
// that is saved.
void HVXDatabase::removeCollection(const std::shared_ptr<HVXDataCollection>& collection) {
    if (!collection || collection->isLibraryCollection()) return;
    if (Context* context = managedObjectContext()) context->deleteObject(collection);
}

// Each segment is first taken out of the song's relationship and then deleted, so the song does
// not go on listing a deleted segment. Without a context nothing is changed, which avoids segments
// that are detached but still stored.
void HVXDatabase::removeSegments(const QList<std::shared_ptr<HVXDataSongKeySegment>>& segments,
                                 const std::shared_ptr<HVXDataSong>& song) {
    Context* context = managedObjectContext();
    if (!song || segments.isEmpty() || !context) return;
    for (const std::shared_ptr<HVXDataSongKeySegment>& segment : segments) {
        song->removeObject(QStringLiteral("keySegments"), segment);
        context->deleteObject(segment);
    }
}

// Follows the same two steps as removeSegments, on the energySegments relationship.
void HVXDatabase::removeEnergySegments(
    const QList<std::shared_ptr<HVXDataSongEnergySegment>>& segments,
    const std::shared_ptr<HVXDataSong>& song) {
    Context* context = managedObjectContext();
    if (!song || segments.isEmpty() || !context) return;
    for (const std::shared_ptr<HVXDataSongEnergySegment>& segment : segments) {
        song->removeObject(QStringLiteral("energySegments"), segment);
        context->deleteObject(segment);
    }
}
