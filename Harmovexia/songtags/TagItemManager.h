#pragma once
/*
 * TagItemManager: the one process-wide cache of tag items, one per file path, and the queue that
 * loads them in the background.
 *
 * - itemAtURL answers the cached item of the URL's path, making and caching it (songs looked up,
 *   not ignored) when there is none; none, and nothing cached, for a URL with an empty path.
 *   Any thread: the cache is guarded, and an item made away from the main thread is handed to it
 *   (its signals are the main thread's). Of concurrent first calls for a path, all get the one
 *   item cached. Items are never dropped.
 * - loadTag runs the finish block at once, on the calling thread, for a loaded item; otherwise
 *   the item loads on "TagItemManager.TagLoadingQueue" (at most 8 loads at a time) and the block
 *   runs there after it. Callers hop to the main thread themselves. Given the file's song (still
 *   alive when the load begins), the load takes it and does not look the song up by path.
 *   Callers with work of their own around many loads put operations on that queue themselves.
 * The shared manager looks songs up in the shared store; a manager of its own, over a given
 * store, serves tests and benchmarks.
 */
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

#include "TagItem.h"
#include "platform/foundation/HVXOperationQueue.h"

class HVXDataSong;
class HVXDatabase;

class TagItemManager {
public:
    static constexpr int kMaximumConcurrentLoads = 8;

    static TagItemManager& sharedManager();
    explicit TagItemManager(std::shared_ptr<HVXDatabase> database = nullptr);
    // Cancels the loads not begun and lets running ones end, running their main-thread hops.
    ~TagItemManager();
    TagItemManager(const TagItemManager&) = delete;
    TagItemManager& operator=(const TagItemManager&) = delete;

    std::shared_ptr<TagItem> itemAtURL(const QUrl& url);
    void loadTag(const std::shared_ptr<TagItem>& item, std::function<void()> finishBlock,
                 std::weak_ptr<HVXDataSong> song = {});

    HVXOperationQueue& operationQueue() { return m_operationQueue; }
    // The store whose songs the items look up: the given one, else the shared one.
    std::shared_ptr<HVXDatabase> database() const;

private:
    const std::shared_ptr<HVXDatabase> m_database;
    std::mutex m_tagItemsLock;
    QHash<QString, std::shared_ptr<TagItem>> m_tagItems;
    HVXOperationQueue m_operationQueue;
};
