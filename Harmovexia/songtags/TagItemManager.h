#pragma once
/*
 * TagItemManager: the one process-wide cache of tag items, one per file path, and the queue that
 * loads them in the background.
 *
 * - itemAtURL answers the cached item of the URL's path, making and caching it (songs looked up,
 *   not ignored) when there is none; none, and nothing cached, for a URL with an empty path.
 *   The cache lives on the main thread: called elsewhere, the look-up hops there and waits (and
 *   answers none when that is given up at termination). Items are never dropped.
 * - loadTag runs the finish block at once, on the calling thread, for a loaded item; otherwise
 *   the item loads on "TagItemManager.TagLoadingQueue" (at most 8 loads at a time) and the block
 *   runs there after it. Callers hop to the main thread themselves. Given the file's song (still
 *   alive when the load begins), the load takes it and does not look the song up by path.
 * - loadTags loads several items one after another in one operation of that queue, then runs the
 *   finish block there: a caller asking for many spares itself a wake of the queue for each. A
 *   load given its song's store copy, read on the main thread, does not hop there to read it.
 * The shared manager looks songs up in the shared store; a manager of its own, over a given
 * store, serves tests and benchmarks.
 */
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    struct Load {
        std::shared_ptr<TagItem> item;
        std::weak_ptr<HVXDataSong> song;
        std::optional<TagItemStoreCopy> storeCopy;
    };
    void loadTags(std::vector<Load> loads, std::function<void()> finishBlock);

    HVXOperationQueue& operationQueue() { return m_operationQueue; }
    // The store whose songs the items look up: the given one, else the shared one.
    std::shared_ptr<HVXDatabase> database() const;

private:
    const std::shared_ptr<HVXDatabase> m_database;
    QHash<QString, std::shared_ptr<TagItem>> m_tagItems;  // main thread
    HVXOperationQueue m_operationQueue;
};
