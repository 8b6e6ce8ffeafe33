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

// The song's snapshot once loaded; until then none, with a load asked for off this thread.
std::shared_ptr<TagItem> loadedTagItem(HVXDataSong& song) {
    const std::shared_ptr<HVXDataSongSideCache> cache = HVXDataSongSideCache::of(song);
    if (cache->isBeingDeleted() || song.isDeleted()) return nullptr;
    std::shared_ptr<TagItem> item = cache->tagItem();
    if (item && item->hasLoadedTags()) return item;
    if (!item) {
        const QUrl url = HVXDataSongTags::fasterFileURL(song);
        if (url.isEmpty() || url == cache->pendingTagItemURL()) return nullptr;
        item = TagItemManager::sharedManager().itemAtURL(url);
        if (!item) return nullptr;
        HVXDataSongTags::updateTagItem(song, item);
    }
    // Asked once while it loads: every re-arrangement meanwhile reads it again.
    static QSet<const TagItem*> loading;
    if (loading.contains(item.get())) return nullptr;
    loading.insert(item.get());
    TagItemManager::sharedManager().loadTag(item, [item] {
        HVXDispatchQueue::mainAsync([item] {
            loading.remove(item.get());
            HVXNotificationCenter::defaultCenter().post(HVXSongRowTagsDidLoadNotification);
        });
    });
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
