#include "TagItemManager.h"

#include <chrono>
#include <thread>

#include "platform/foundation/HVXDispatchQueue.h"
#include "store/HVXDatabase.h"

TagItemManager& TagItemManager::sharedManager() {
    // Never destroyed: items and loads may outlive every static of the process.
    static TagItemManager* manager = new TagItemManager();
    return *manager;
}

TagItemManager::TagItemManager(std::shared_ptr<HVXDatabase> database)
    : m_database(std::move(database)),
      m_operationQueue(QStringLiteral("TagItemManager.TagLoadingQueue"), kMaximumConcurrentLoads) {}

TagItemManager::~TagItemManager() {
    m_operationQueue.cancelAllOperations();
    while (m_operationQueue.operationCount() > 0) {
        if (HVXDispatchQueue::isMainThread()) HVXDispatchQueue::runWaitingMainBlocks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::shared_ptr<HVXDatabase> TagItemManager::database() const {
    return m_database ? m_database : HVXDatabase::sharedDatabase();
}

std::shared_ptr<TagItem> TagItemManager::itemAtURL(const QUrl& url) {
    std::shared_ptr<TagItem> item;
    HVXDispatchQueue::mainSyncUnlessTerminating([&] {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) return;
        item = m_tagItems.value(path);
        if (item) return;
        item = TagItem::itemWithUrl(url, false, m_database);
        m_tagItems.insert(path, item);
    });
    return item;
}

void TagItemManager::loadTag(const std::shared_ptr<TagItem>& item,
                             std::function<void()> finishBlock, std::weak_ptr<HVXDataSong> song) {
    if (!item) return;
    if (item->hasLoadedTags()) {
        if (finishBlock) finishBlock();
        return;
    }
    loadTags({{item, std::move(song), std::nullopt}}, std::move(finishBlock));
}

void TagItemManager::loadTags(std::vector<Load> loads, std::function<void()> finishBlock) {
    m_operationQueue.addOperationWithBlock(
        [loads = std::move(loads), finishBlock = std::move(finishBlock)] {
            for (const Load& load : loads) load.item->loadTags(load.song.lock(), load.storeCopy);
            if (finishBlock) finishBlock();
        });
}
