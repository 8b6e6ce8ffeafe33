#include "HVXSongRowValues.h"

#include <QSet>

#include "Harmovexia/shell/HVXAnalysisFile.h"
#include "Harmovexia/tageditor/HVXDataSong+Tags.h"
#include "Harmovexia/tageditor/HVXDataSongSideCache.h"
#include "Harmovexia/tageditor/TagItem.h"
#include "Harmovexia/tageditor/TagItemManager.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"

namespace {

const QString kTagItemPrefix = QStringLiteral("tagItem.");

const int kSnapshotRequestsPerTurn = 200;

// Asks for songs' snapshots a few at a time on the main loop, so that a search over many songs
// never waits for the item cache; the loads themselves run on the tag queue.
class SnapshotRequests {
public:
    static SnapshotRequests& shared() {
        static SnapshotRequests requests;
        return requests;
    }

    void ask(HVXDataSong& song) {
        if (!m_asked.contains(&song)) {
            m_asked.insert(&song);
            m_waiting.append(std::static_pointer_cast<HVXDataSong>(song.shared_from_this()));
        }
        if (!m_scheduled && !m_waiting.isEmpty()) {
            m_scheduled = true;
            HVXDispatchQueue::mainAsync([this] { askSome(); });
        }
    }

private:
    void askSome() {
        m_scheduled = false;
        for (int n = 0; n < kSnapshotRequestsPerTurn && !m_waiting.isEmpty(); ++n) {
            const std::shared_ptr<HVXDataSong> song = m_waiting.takeFirst().lock();
            if (song) load(*song);
        }
        if (!m_waiting.isEmpty()) {
            m_scheduled = true;
            HVXDispatchQueue::mainAsync([this] { askSome(); });
        }
    }

    void load(HVXDataSong& song) {
        const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
        if (cache->isBeingDeleted() || song.isDeleted()) return;
        std::shared_ptr<TagItem> item = cache->tagItem();
        if (!item) {
            const QUrl url = HVXDataSongTags::fasterFileURL(song);
            if (url.isEmpty()) return;
            item = TagItemManager::sharedManager().itemAtURL(url);
            if (!item) return;
            HVXDataSongTags::updateTagItem(song, item);
        }
        TagItemManager::sharedManager().loadTag(item, [this, item, song = &song] {
            HVXDispatchQueue::mainAsync([this, song] {
                m_asked.remove(song);
                HVXNotificationCenter::defaultCenter().post(HVXSongRowTagsDidLoadNotification);
            });
        });
    }

    // Songs asked for and not loaded yet (compared by address only, never followed).
    QSet<const HVXDataSong*> m_asked;
    QList<std::weak_ptr<HVXDataSong>> m_waiting;
    bool m_scheduled = false;
};

// The song's snapshot once loaded; until then none, and a load is asked for.
std::shared_ptr<TagItem> loadedTagItem(HVXDataSong& song) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    if (cache->isBeingDeleted() || song.isDeleted()) return nullptr;
    const std::shared_ptr<TagItem> item = cache->tagItem();
    if (item && item->hasLoadedTags()) return item;
    SnapshotRequests::shared().ask(song);
    return nullptr;
}

std::shared_ptr<TagItem> tagItemOf(const QObject& row) {
    if (auto* song = dynamic_cast<const HVXDataSong*>(&row)) {
        return loadedTagItem(const_cast<HVXDataSong&>(*song));
    }
    if (auto* file = dynamic_cast<const HVXAnalysisFile*>(&row)) {
        return const_cast<HVXAnalysisFile&>(*file).tagItem();
    }
    return nullptr;
}

QVariant songValue(const HVXDataSong& song, const QString& key) {
    if (key == QLatin1String("displayedKey")) return HVXDataSongTags::displayedKey(song);
    if (key == QLatin1String("isTooQuiet")) return HVXDataSongTags::isTooQuiet(song);
    if (key == QLatin1String("isTooLoud")) return HVXDataSongTags::isTooLoud(song);
    return song.value(key);
}

}  // namespace

QVariant HVXSongRowValue(const QObject& row, const QString& keyPath) {
    if (keyPath.startsWith(kTagItemPrefix)) {
        const std::shared_ptr<TagItem> item = tagItemOf(row);
        if (!item) return QVariant();
        return item->property(keyPath.mid(kTagItemPrefix.size()).toUtf8().constData());
    }
    if (auto* song = dynamic_cast<const HVXDataSong*>(&row)) return songValue(*song, keyPath);
    return row.property(keyPath.toUtf8().constData());
}
