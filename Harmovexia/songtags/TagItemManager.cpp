/*
 * Keeps one tag item per local file path and runs first loads on a bounded queue. A caller takes
 * an item from itemAtURL and passes it to loadTag, which reports back through the finish block.
 * The item map is read and written under its lock, which is not held while an item is constructed.
 */
#include "TagItemManager.h"

#include <QCoreApplication>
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
        // A running load may be blocked on a hop to the main thread; sleeping here on that thread
        // without running its blocks would leave both waiting forever.
        if (HVXDispatchQueue::isMainThread()) HVXDispatchQueue::runWaitingMainBlocks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::shared_ptr<HVXDatabase> TagItemManager::database() const {
    return m_database ? m_database : HVXDatabase::sharedDatabase();
}

std::shared_ptr<TagItem> TagItemManager::itemAtURL(const QUrl& url) {
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return nullptr;
    {
        std::lock_guard guard(m_tagItemsLock);
        if (std::shared_ptr<TagItem> item = m_tagItems.value(path)) return item;
    }
    // Made outside the lock; of two made at once, the first cached is the one.
    std::shared_ptr<TagItem> made = TagItem::itemWithUrl(url, false, m_database);
    std::lock_guard guard(m_tagItemsLock);
    const auto cached = m_tagItems.constFind(path);
    if (cached != m_tagItems.constEnd()) return *cached;
    // Moved before it is cached, because Qt lets an object be moved only from the thread it lives
    // in, here the one that just made it.
    if (QCoreApplication* application = QCoreApplication::instance())
        made->moveToThread(application->thread());
    m_tagItems.insert(path, made);
    return made;
}

void TagItemManager::loadTag(const std::shared_ptr<TagItem>& item,
                             std::function<void()> finishBlock, std::weak_ptr<HVXDataSong> song) {
    if (!item) return;
    if (item->hasLoadedTags()) {
        if (finishBlock) finishBlock();
        return;
    }
    m_operationQueue.addOperationWithBlock(
        [item, song = std::move(song), finishBlock = std::move(finishBlock)] {
            // The queued block holds the song weakly, so a song gone by now arrives as null, as if
            // none had been given.
            item->loadTags(song.lock());
            if (finishBlock) finishBlock();
        });
}
