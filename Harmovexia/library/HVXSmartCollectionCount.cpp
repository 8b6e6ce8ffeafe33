#include "HVXSmartCollectionCount.h"

#include <algorithm>
#include <limits>

#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"

namespace {

// Beyond this many changed songs in one batch, the library is read again instead: looking at a
// song one by one may load its collections from the store.
constexpr qsizetype kSongsLookedAtOneByOne = 1000;

}  // namespace

HVXSmartCollectionCount::HVXSmartCollectionCount(const HVXDataSmartCollection& collection,
                                                 ValueReader reader, LeaveTime leavesAt,
                                                 QObject* parent)
    : QObject(parent),
      m_collection(collection),
      m_read(std::move(reader)),
      m_leavesAt(std::move(leavesAt)) {
    m_leaving.setSingleShot(true);
    m_leaving.setTimerType(Qt::PreciseTimer);
    connect(&m_leaving, &QTimer::timeout, this, &HVXSmartCollectionCount::countedSongsMayHaveLeft);
}

void HVXSmartCollectionCount::libraryMayHaveChanged() {
    std::shared_ptr<HVXDataCollection> library = m_collection.libraryCollection();
    if (library == m_library) return;
    m_library = std::move(library);
    disconnect(m_storeChanges);
    m_libraryRead = false;
    m_counted.clear();
    m_librarySongs.clear();
    m_leaving.stop();
    m_firstLeaves = {};
    disconnect(m_libraryChanges);
    if (HVXManagedObjectContext* context = m_library ? m_library->managedObjectContext() : nullptr)
        m_storeChanges = connect(context, &HVXManagedObjectContext::objectsDidChange, this,
                                 &HVXSmartCollectionCount::storeObjectsDidChange);
    // A song deleted before it was ever saved is not named by the store's changes: it leaves the
    // library, which says so.
    if (m_library)
        m_libraryChanges =
            connect(m_library.get(), &HVXManagedObject::toManyChanged, this,
                    [this](const QString& key, HVXManagedObject* object, bool added) {
                        if (!m_libraryRead || key != QLatin1String("songs")) return;
                        const auto* song = static_cast<const HVXDataSong*>(object);
                        if (added) {
                            m_librarySongs.insert(song);
                            return;
                        }
                        m_librarySongs.remove(song);
                        if (m_counted.remove(song) > 0) emit countChanged();
                    });
    emit countChanged();
}

qsizetype HVXSmartCollectionCount::count() {
    // A library outside a store changes unannounced: it is read at every count.
    if (!m_libraryRead) readLibrary();
    return m_counted.size();
}

void HVXSmartCollectionCount::readLibrary() {
    m_counted.clear();
    m_leaving.stop();
    m_firstLeaves = {};
    if (!m_library) return;
    const std::optional<HVXPredicate> predicate = m_collection.predicate();
    const QList<std::shared_ptr<HVXDataSong>> songs = m_library->songs();
    m_librarySongs.clear();
    m_librarySongs.reserve(songs.size());
    for (const std::shared_ptr<HVXDataSong>& song : songs) {
        m_librarySongs.insert(song.get());
        if (predicate &&
            !predicate->evaluate([&](const QString& keyPath) { return m_read(*song, keyPath); }))
            continue;
        m_counted.insert(song.get(), song);
        noteLeaveTime(*song);
    }
    m_libraryRead = bool(m_storeChanges);
}

void HVXSmartCollectionCount::storeObjectsDidChange(
    const QList<HVXManagedObject::Pointer>& inserted,
    const QList<HVXManagedObject::Pointer>& updated,
    const QList<HVXManagedObject::Pointer>& deleted) {
    if (!m_libraryRead) return;
    if (inserted.size() + updated.size() > kSongsLookedAtOneByOne) {
        m_libraryRead = false;
        emit countChanged();
        return;
    }
    bool changed = false;
    for (const QList<HVXManagedObject::Pointer>* objects : {&inserted, &updated}) {
        for (const HVXManagedObject::Pointer& object : *objects)
            if (auto song = std::dynamic_pointer_cast<HVXDataSong>(object))
                changed = place(song) || changed;
    }
    for (const HVXManagedObject::Pointer& object : deleted)
        if (const auto* song = dynamic_cast<const HVXDataSong*>(object.get()))
            changed = m_counted.remove(song) > 0 || changed;
    if (changed) emit countChanged();
}

bool HVXSmartCollectionCount::holds(const HVXDataSong& song) const {
    if (song.isDeleted() || !isInLibrary(song)) return false;
    const std::optional<HVXPredicate> predicate = m_collection.predicate();
    return !predicate ||
           predicate->evaluate([&](const QString& keyPath) { return m_read(song, keyPath); });
}

bool HVXSmartCollectionCount::isInLibrary(const HVXDataSong& song) const {
    return m_librarySongs.contains(&song);
}

bool HVXSmartCollectionCount::place(const std::shared_ptr<HVXDataSong>& song) {
    if (!holds(*song)) return m_counted.remove(song.get()) > 0;
    noteLeaveTime(*song);
    if (m_counted.contains(song.get())) return false;
    m_counted.insert(song.get(), song);
    return true;
}

void HVXSmartCollectionCount::noteLeaveTime(const HVXDataSong& song) {
    const QDateTime leaves = m_leavesAt ? m_leavesAt(song) : QDateTime();
    if (!leaves.isValid() || (m_firstLeaves.isValid() && m_firstLeaves <= leaves)) return;
    m_firstLeaves = leaves;
    // A precise timer never fires early; the millisecond after is when the song is out.
    const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(leaves) + 1;
    m_leaving.start(int(std::clamp<qint64>(wait, 1, std::numeric_limits<int>::max())));
}

void HVXSmartCollectionCount::countedSongsMayHaveLeft() {
    m_firstLeaves = {};
    bool changed = false;
    for (auto counted = m_counted.begin(); counted != m_counted.end();) {
        const std::shared_ptr<HVXDataSong> song = counted.value().lock();
        if (song && holds(*song)) {
            noteLeaveTime(*song);
            ++counted;
        } else {
            counted = m_counted.erase(counted);
            changed = true;
        }
    }
    if (changed) emit countChanged();
}
