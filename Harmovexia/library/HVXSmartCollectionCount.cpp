#include "HVXSmartCollectionCount.h"

#include <QPointer>
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"

namespace {

// Beyond this many changed songs in one batch, the library is read again instead: looking at a
// song one by one may load its collections from the store.
constexpr qsizetype kSongsLookedAtOneByOne = 1000;
// The songs the reading of the library places in one event-loop turn: a few milliseconds' work.
constexpr qsizetype kSongsReadPerTurn = 5000;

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
    m_reading.setSingleShot(true);
    connect(&m_reading, &QTimer::timeout, this, [this] {
        readSome();
        if (!isReading()) emit countChanged();
    });
}

void HVXSmartCollectionCount::libraryMayHaveChanged() {
    std::shared_ptr<HVXDataCollection> library = m_collection.libraryCollection();
    if (library == m_library) return;
    m_library = std::move(library);
    disconnect(m_storeChanges);
    readAgain();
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
                        if (!(m_libraryRead || isReading()) || key != QLatin1String("songs"))
                            return;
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

std::optional<qsizetype> HVXSmartCollectionCount::count() {
    // A library outside a store changes unannounced: it is read at every count.
    if (!m_libraryRead && !isReading()) startReading();
    if (isReading()) return std::nullopt;
    return m_counted.size();
}

void HVXSmartCollectionCount::startReading() {
    m_counted.clear();
    m_leaving.stop();
    m_firstLeaves = {};
    const QString songs = QStringLiteral("songs");
    if (m_library && m_library->isToManyUnread(songs)) {
        m_waitsForLibrary = true;
        m_library->managedObjectContext()->readToManyInBackground(
            m_library, songs, [this, guard = QPointer(this), library = m_library] {
                // A library read again or replaced meanwhile is read from the next count.
                if (!guard || library != m_library || !std::exchange(m_waitsForLibrary, false))
                    return;
                startReading();
                if (!isReading()) emit countChanged();
            });
        return;
    }
    m_unread = m_library ? m_library->songs() : QList<std::shared_ptr<HVXDataSong>>();
    m_nextUnread = 0;
    // Whether a song is in the library is known for all of them from the start, so changes that
    // arrive while the rest is read are placed rightly.
    m_librarySongs.clear();
    m_librarySongs.reserve(m_unread.size());
    for (const std::shared_ptr<HVXDataSong>& song : m_unread) m_librarySongs.insert(song.get());
    // The first share at once: a small library is counted when first asked.
    readSome();
}

void HVXSmartCollectionCount::readSome() {
    const qsizetype end = m_storeChanges
                              ? std::min(m_nextUnread + kSongsReadPerTurn, m_unread.size())
                              : m_unread.size();
    const std::optional<HVXPredicate> predicate = m_collection.predicate();
    for (; m_nextUnread < end; ++m_nextUnread) place(m_unread[m_nextUnread], predicate);
    if (isReading()) {
        m_reading.start(0);
        return;
    }
    m_unread.clear();
    m_nextUnread = 0;
    m_libraryRead = bool(m_storeChanges);
}

void HVXSmartCollectionCount::readAgain() {
    m_libraryRead = false;
    m_waitsForLibrary = false;
    m_reading.stop();
    m_unread.clear();
    m_nextUnread = 0;
}

void HVXSmartCollectionCount::storeObjectsDidChange(
    const QList<HVXManagedObject::Pointer>& inserted,
    const QList<HVXManagedObject::Pointer>& updated,
    const QList<HVXManagedObject::Pointer>& deleted) {
    // Songs changed while the library is read are placed now; the ones not read yet are placed
    // again when their turn comes, which changes nothing.
    if (!m_libraryRead && !isReading()) return;
    if (inserted.size() + updated.size() > kSongsLookedAtOneByOne) {
        readAgain();
        emit countChanged();
        return;
    }
    bool changed = false;
    const std::optional<HVXPredicate> predicate = m_collection.predicate();
    for (const QList<HVXManagedObject::Pointer>* objects : {&inserted, &updated}) {
        for (const HVXManagedObject::Pointer& object : *objects)
            if (auto song = std::dynamic_pointer_cast<HVXDataSong>(object))
                changed = place(song, predicate) || changed;
    }
    for (const HVXManagedObject::Pointer& object : deleted)
        if (const auto* song = dynamic_cast<const HVXDataSong*>(object.get()))
            changed = m_counted.remove(song) > 0 || changed;
    if (changed) emit countChanged();
}

bool HVXSmartCollectionCount::holds(const HVXDataSong& song,
                                    const std::optional<HVXPredicate>& predicate) const {
    if (song.isDeleted() || !isInLibrary(song)) return false;
    return !predicate ||
           predicate->evaluate([&](const QString& keyPath) { return m_read(song, keyPath); });
}

bool HVXSmartCollectionCount::isInLibrary(const HVXDataSong& song) const {
    return m_librarySongs.contains(&song);
}

bool HVXSmartCollectionCount::place(const std::shared_ptr<HVXDataSong>& song,
                                    const std::optional<HVXPredicate>& predicate) {
    if (!holds(*song, predicate)) return m_counted.remove(song.get()) > 0;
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
    const std::optional<HVXPredicate> predicate = m_collection.predicate();
    for (auto counted = m_counted.begin(); counted != m_counted.end();) {
        const std::shared_ptr<HVXDataSong> song = counted.value().lock();
        if (song && holds(*song, predicate)) {
            noteLeaveTime(*song);
            ++counted;
        } else {
            counted = m_counted.erase(counted);
            changed = true;
        }
    }
    if (changed) emit countChanged();
}
