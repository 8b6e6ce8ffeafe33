#include "HVXSongRowValues.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaProperty>
#include <optional>
#include <utility>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"

namespace {

const QString kTagItemPrefix = QStringLiteral("tagItem.");

// Main-loop time given to snapshot requests at a turn, so that arrivals never stall the loop.
const qint64 kSnapshotRequestsPerTurnMs = 8;
// Loads on the tag queue at once. Their arrivals come back in main-loop hops (one an operation,
// and one for each load that read its file), and the main loop runs every hop waiting in one
// turn: thousands of loads at once would hold it for long.
const int kLoadsInFlight = 64;
// Loads handed to the tag queue together: waking one of its threads costs the main thread more
// than making a load ready does.
const int kLoadsPerOperation = 8;

// Asks for songs' snapshots a few at a time on the main loop, so that a search over many songs
// never waits for the item cache; the loads themselves run on the tag queue.
class SnapshotRequests {
public:
    enum class State { Unknown, Asked, Arrived };

    static SnapshotRequests& shared() {
        static SnapshotRequests requests;
        return requests;
    }

    // Unknown for a song never asked for (or a later song at an asked song's address). One whose
    // snapshot cannot be loaded (no file, no item) stays asked for.
    State stateOf(const HVXDataSong& song) const {
        const auto found = m_songs.constFind(&song);
        if (found == m_songs.constEnd() || found->song.lock().get() != &song) return State::Unknown;
        return found->state;
    }

    // The song's snapshot once it has arrived and is loaded; none otherwise. Songs not asked for
    // are not looked for, so that a first search over many songs makes none of their side caches.
    std::shared_ptr<TagItem> loadedItem(const HVXDataSong& song) const {
        const auto found = m_songs.constFind(&song);
        if (found == m_songs.constEnd() || found->state != State::Arrived ||
            found->song.lock().get() != &song)
            return nullptr;
        const std::shared_ptr<HVXDataSongSideCache> cache = found->cache.lock();
        if (!cache || cache->isBeingDeleted() || song.isDeleted()) return nullptr;
        std::shared_ptr<TagItem> item = cache->tagItem();
        return item && item->hasLoadedTags() ? item : nullptr;
    }

    void ask(HVXDataSong& song) {
        if (stateOf(song) == State::Asked) return;
        markAsked(song);
        m_waiting.append(&song);
        scheduleAsking();
    }

    void askFor(const QObject& owner, HVXSongRowFeed feed) {
        stopAsking(owner);
        m_feeds.append({&owner, std::move(feed)});
        scheduleAsking();
    }

    void stopAsking(const QObject& owner) {
        m_feeds.removeIf([&](const Feed& feed) { return feed.owner == &owner; });
    }

    // Rows waiting to be asked for are due at a turn already scheduled, unless loads fill the
    // queue, and then those loads are in flight.
    bool loading() const { return m_inFlight > 0 || m_scheduled; }

private:
    struct Entry {
        std::weak_ptr<HVXDataSong> song;
        State state;
        // Once arrived, the song's side cache, which it keeps for life.
        std::weak_ptr<HVXDataSongSideCache> cache = {};
    };
    struct Feed {
        const QObject* owner;
        HVXSongRowFeed next;
    };

    void markAsked(HVXDataSong& song) {
        m_songs.insert(
            &song, {std::static_pointer_cast<HVXDataSong>(song.shared_from_this()), State::Asked});
    }

    // Asks at the next turn, unless already due or nothing can be asked now: loads start once a
    // whole operation's worth can.
    void scheduleAsking() {
        const bool canLoad = (!m_waiting.isEmpty() || !m_feeds.isEmpty()) &&
                             m_inFlight <= kLoadsInFlight - kLoadsPerOperation;
        if (m_scheduled || !canLoad) return;
        m_scheduled = true;
        HVXDispatchQueue::mainAsync([this] { askSome(); });
    }

    // The next song to load, marked asked for: the songs whose fields were read first, then the
    // feeds' rows; none when there is none, or the turn's time ran out passing rows asked before.
    std::shared_ptr<HVXDataSong> nextToLoad(const QElapsedTimer& turn) {
        while (!m_waiting.isEmpty()) {
            const HVXDataSong* address = m_waiting.takeFirst();
            if (std::shared_ptr<HVXDataSong> song = m_songs.value(address).song.lock()) return song;
            m_songs.remove(address);
        }
        constexpr int kRowsBetweenClockReads = 256;
        for (int passed = 1; !m_feeds.isEmpty(); ++passed) {
            if (passed % kRowsBetweenClockReads == 0 &&
                turn.elapsed() >= kSnapshotRequestsPerTurnMs)
                return nullptr;
            const std::shared_ptr<QObject> row = m_feeds.first().next();
            if (!row) {
                m_feeds.removeFirst();
                continue;
            }
            auto* song = qobject_cast<HVXDataSong*>(row.get());
            if (!song || stateOf(*song) == State::Asked || loadedItem(*song)) continue;
            markAsked(*song);
            return std::static_pointer_cast<HVXDataSong>(row);
        }
        return nullptr;
    }

    void askSome() {
        m_scheduled = false;
        QElapsedTimer turn;
        turn.start();
        std::vector<Load> loads;
        while (m_inFlight < kLoadsInFlight && turn.elapsed() < kSnapshotRequestsPerTurnMs) {
            const std::shared_ptr<HVXDataSong> song = nextToLoad(turn);
            if (!song) break;
            if (song->isDeleted()) continue;
            loads.push_back({song, song->bookmarkData(), TagItemStoreCopy::of(*song)});
            ++m_inFlight;
            if (loads.size() == size_t(kLoadsPerOperation)) start(std::exchange(loads, {}));
        }
        if (!loads.empty()) start(std::move(loads));
        scheduleAsking();
    }

    // What a load takes from the main thread, where the song may be read: its bookmark, to find
    // its file, and its store copy. The song is handed in too: looked up by path, the first load
    // would file every song of the store by path on the main thread.
    struct Load {
        std::weak_ptr<HVXDataSong> song;
        QByteArray bookmark;
        TagItemStoreCopy storeCopy;
    };
    struct Arrival {
        std::shared_ptr<HVXDataSong> song;
        std::shared_ptr<TagItem> item;
        bool announced;
    };

    // Finding the files, making their items and loading them is the tag queue's; the main thread
    // takes the arrivals of an operation in one turn.
    void start(std::vector<Load> loads) {
        TagItemManager::sharedManager().operationQueue().addOperationWithBlock(
            [this, loads = std::move(loads)] {
                std::vector<Arrival> arrivals;
                arrivals.reserve(loads.size());
                for (const Load& load : loads) arrivals.push_back(loaded(load));
                HVXDispatchQueue::mainAsync([this, arrivals = std::move(arrivals)] {
                    m_inFlight -= int(arrivals.size());
                    scheduleAsking();
                    for (const Arrival& arrival : arrivals) arrived(arrival);
                });
            });
    }

    // A snapshot that is the store's copy the song held when asked, which its fields showed
    // meanwhile, is not announced: the lists' rows stand as they were tested. The song stays held
    // until its arrival reaches the main thread, so that it never goes on the queue.
    static Arrival loaded(const Load& load) {
        std::shared_ptr<HVXDataSong> song = load.song.lock();
        if (!song) return {};
        std::shared_ptr<TagItem> item = HVXDataSongTags::tagItemFromBookmark(*song, load.bookmark);
        if (!item) return {std::move(song), nullptr, false};
        const TagItem::LoadSource source = item->loadTags(song, load.storeCopy);
        return {std::move(song), std::move(item), source != TagItem::LoadSource::StoreCopy};
    }

    // A song gone meanwhile is in no list; one without a file stays asked for.
    void arrived(const Arrival& arrival) {
        if (!arrival.song || !arrival.item) return;
        HVXDataSong& song = *arrival.song;
        HVXDataSongTags::installTagItem(song, arrival.item);
        if (stateOf(song) == State::Asked) {
            Entry& entry = m_songs[&song];
            entry.state = State::Arrived;
            entry.cache = HVXDataSongSideCache::of(song);
        }
        if (arrival.announced)
            HVXNotificationCenter::defaultCenter().post(HVXSongRowTagsDidLoadNotification, &song);
    }

    // By address, with the song itself to tell a later song at a reused address from it.
    QHash<const HVXDataSong*, Entry> m_songs;
    // Songs asked for one by one, loaded before the feeds' rows.
    QList<const HVXDataSong*> m_waiting;
    QList<Feed> m_feeds;
    bool m_scheduled = false;
    int m_inFlight = 0;
};

// The song's snapshot once loaded; until then none, and a load is asked for when asksLoad.
std::shared_ptr<TagItem> loadedTagItem(HVXDataSong& song, bool asksLoad) {
    SnapshotRequests& requests = SnapshotRequests::shared();
    std::shared_ptr<TagItem> item = requests.loadedItem(song);
    if (!item && asksLoad) requests.ask(song);
    return item;
}

// While a pass is open, the last row read, the song it is, and the last song's snapshot: a filter
// tests several fields of each row in turn.
struct PassMemo {
    int openPasses = 0;
    bool asksLoads = true;
    const QObject* row = nullptr;
    const HVXDataSong* rowSong = nullptr;
    const HVXDataSong* song = nullptr;
    std::shared_ptr<TagItem> item;

    void forget() {
        row = nullptr;
        rowSong = nullptr;
        song = nullptr;
        item.reset();
    }
};

PassMemo& passMemo() {
    static PassMemo memo;
    return memo;
}

// The song a row is, or none (a queue row).
const HVXDataSong* memoizedSongOfRow(const QObject& row) {
    PassMemo& memo = passMemo();
    if (memo.openPasses == 0) return qobject_cast<const HVXDataSong*>(&row);
    if (memo.row != &row) {
        memo.rowSong = qobject_cast<const HVXDataSong*>(&row);
        memo.row = &row;
    }
    return memo.rowSong;
}

std::shared_ptr<TagItem> rowTagItem(HVXDataSong& song) {
    PassMemo& memo = passMemo();
    if (memo.openPasses == 0) return loadedTagItem(song, true);
    if (memo.song != &song) {
        memo.item = loadedTagItem(song, memo.asksLoads);
        memo.song = &song;
    }
    return memo.item;
}

// A field of a snapshot, through its meta-property, found once for each name.
QVariant itemField(const TagItem& item, const QString& field) {
    static QHash<QString, QMetaProperty> properties;
    auto found = properties.constFind(field);
    if (found == properties.constEnd()) {
        const QMetaObject& meta = TagItem::staticMetaObject;
        // The field may view a caller's text: the table keeps a copy of its own.
        found = properties.insert(QString(field.constData(), field.size()),
                                  meta.property(meta.indexOfProperty(field.toUtf8().constData())));
    }
    return found->isValid() ? found->read(&item) : QVariant();
}

// The store's copy of a tag field: the song's attribute of that name, or nil.
QVariant storedTagValue(const HVXDataSong& song, const QString& field) {
    static const QString firstComment = QStringLiteral("firstComment");
    static const QString comment = QStringLiteral("comment");
    const QString& attribute = field == firstComment ? comment : field;
    return song.entity().attribute(attribute) ? song.value(attribute) : QVariant();
}

// A tag field of the row's snapshot; until a song's snapshot is loaded, the store's copy of the
// field stands in.
QVariant tagValue(const QObject& row, const HVXDataSong* song, const QString& field) {
    if (song) {
        if (const auto item = rowTagItem(const_cast<HVXDataSong&>(*song))) {
            return itemField(*item, field);
        }
        return storedTagValue(*song, field);
    }
    if (auto* file = qobject_cast<const HVXAnalysisFile*>(&row)) {
        if (const auto item = const_cast<HVXAnalysisFile&>(*file).tagItem()) {
            return itemField(*item, field);
        }
    }
    return QVariant();
}

QVariant songValue(const HVXDataSong& song, const QString& key) {
    static const QString displayedKey = QStringLiteral("displayedKey");
    static const QString isTooQuiet = QStringLiteral("isTooQuiet");
    static const QString isTooLoud = QStringLiteral("isTooLoud");
    static const QString path = QStringLiteral("path");
    if (key == displayedKey) return HVXDataSongTags::displayedKey(song);
    // The path the list shows: the one the song's bookmark recorded, without resolving it.
    if (key == path) return song.recordedPath();
    if (key == isTooQuiet) return HVXDataSongTags::isTooQuiet(song);
    if (key == isTooLoud) return HVXDataSongTags::isTooLoud(song);
    return song.value(key);
}

}  // namespace

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath) {
    const HVXDataSong* song = memoizedSongOfRow(row);
    if (keyPath.startsWith(kTagItemPrefix)) {
        // The field's name within the key path, not copied: a filter reads it for every row.
        const QString field = QString::fromRawData(keyPath.constData() + kTagItemPrefix.size(),
                                                   keyPath.size() - kTagItemPrefix.size());
        return tagValue(row, song, field);
    }
    if (song) return songValue(*song, keyPath);
    return row.property(keyPath.toUtf8().constData());
}

QVariant HVXSongRowSortValue(const QObject& row, const QString& keyPath) {
    const auto* song = qobject_cast<const HVXDataSong*>(&row);
    if (song && keyPath.startsWith(kTagItemPrefix)) {
        return storedTagValue(*song,
                              QString::fromRawData(keyPath.constData() + kTagItemPrefix.size(),
                                                   keyPath.size() - kTagItemPrefix.size()));
    }
    return HVXSongRowValue(row, keyPath);
}

void HVXSongRowAskForSnapshots(const QObject& owner, HVXSongRowFeed feed) {
    SnapshotRequests::shared().askFor(owner, std::move(feed));
}

void HVXSongRowStopAskingForSnapshots(const QObject& owner) {
    SnapshotRequests::shared().stopAsking(owner);
}

bool HVXSongRowSnapshotsLoading() { return SnapshotRequests::shared().loading(); }

HVXSongRowValuesPass::HVXSongRowValuesPass(SnapshotLoads loads)
    : m_outerAsksLoads(passMemo().asksLoads) {
    PassMemo& memo = passMemo();
    ++memo.openPasses;
    memo.asksLoads = loads == SnapshotLoads::Asked;
    memo.forget();
}

HVXSongRowValuesPass::~HVXSongRowValuesPass() {
    PassMemo& memo = passMemo();
    --memo.openPasses;
    memo.asksLoads = m_outerAsksLoads;
    memo.forget();
}
