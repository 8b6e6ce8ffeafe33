#pragma once
/*
 * HVX::BlockBuffer<T>: a grow-only sequence kept in fixed-size blocks, so that items never move
 * once written. One writer appends (SetSize, Add, assignment, At); any number of readers on other
 * threads read published items (Get, operator[], GetSize) without a lock.
 *
 * The writer publishes in this order: items in place, then the block's `filled`, then `size`
 * (release); readers load `size` (acquire) and touch only items below it. Blocks and index
 * vectors are shared-owned and every index ever published stays alive in `retiredIndexes`, so
 * a pointer a reader obtained stays valid while the buffer lives. At() writes an item already
 * published; readers that may read it concurrently must not rely on its value. Reserve makes
 * the blocks and the index room for a known size up front, so that growing to it allocates
 * nothing.
 */
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace HVX {

template <class T>
class BlockBuffer {
public:
    struct Block {
        explicit Block(int blockCapacity) : capacity(blockCapacity) {
            items.reserve(static_cast<size_t>(blockCapacity));
        }
        std::vector<T> items;
        int capacity;
        std::atomic<int> filled{0};
    };

    explicit BlockBuffer(int blockSize = 512) : m_blockSize(std::max(1, blockSize)) {
        auto first = std::make_shared<Index>();
        first->reserve(1);
        m_retiredIndexes.push_back(first);
        m_blockIndex.store(first);
    }

    BlockBuffer(const BlockBuffer& other) : BlockBuffer(other.m_blockSize) { *this = other; }

    BlockBuffer& operator=(const BlockBuffer& other) {
        if (this == &other) return *this;
        const int n = other.GetSize();
        SetSize(n);
        const std::shared_ptr<const Index> theirs = other.m_blockIndex.load();
        for (int i = 0; i < n; ++i) At(i) = other.itemIn(*theirs, i);
        return *this;
    }

    int GetSize() const { return m_size.load(std::memory_order_acquire); }
    int GetBlockSize() const { return m_blockSize; }
    int GetBlockCount() const { return m_blockCount.load(std::memory_order_acquire); }
    // Capacity of the published index vector (how many blocks it holds before it is replaced).
    int GetIndexCapacity() const { return static_cast<int>(m_blockIndex.load()->capacity()); }

    // Grows to n items, new items value-initialised; never shrinks.
    void SetSize(int n) {
        int current = m_size.load(std::memory_order_relaxed);
        if (current >= n) return;
        if (writerIndex().empty()) CreateNewBlock();
        int remaining = n - current;
        while (remaining > 0) {
            Block& block = *writerIndex().back();
            const int room = block.capacity - static_cast<int>(block.items.size());
            if (room <= 0) {
                CreateNewBlock();
                continue;
            }
            const int take = std::min(room, remaining);
            for (int i = 0; i < take; ++i) block.items.emplace_back();
            block.filled.store(static_cast<int>(block.items.size()), std::memory_order_release);
            remaining -= take;
        }
        m_size.store(n, std::memory_order_release);
    }

    // Makes room for n items: unpublished spare blocks and an index that holds them all.
    void Reserve(int n) {
        const size_t blockSize = static_cast<size_t>(m_blockSize);
        const size_t blocks = (static_cast<size_t>(std::max(0, n)) + blockSize - 1) / blockSize;
        const size_t have = writerIndex().size() + m_spareBlocks.size();
        if (blocks <= have) return;
        m_spareBlocks.reserve(blocks - writerIndex().size());
        while (writerIndex().size() + m_spareBlocks.size() < blocks) {
            m_spareBlocks.push_back(std::make_shared<Block>(m_blockSize));
        }
        if (writerIndex().capacity() < blocks) PublishIndex(blocks);
    }

    // Appends n items copied from src.
    void Add(const T* src, int n) {
        if (n <= 0) return;
        const int old = m_size.load(std::memory_order_relaxed);
        if (writerIndex().empty()) CreateNewBlock();
        int remaining = n;
        while (remaining > 0) {
            Block& block = *writerIndex().back();
            const int room = block.capacity - static_cast<int>(block.items.size());
            if (room <= 0) {
                CreateNewBlock();
                continue;
            }
            const int take = std::min(room, remaining);
            for (int i = 0; i < take; ++i) block.items.push_back(src[i]);
            block.filled.store(static_cast<int>(block.items.size()), std::memory_order_release);
            src += take;
            remaining -= take;
        }
        m_size.store(old + n, std::memory_order_release);
    }

    void Add(const T& item) { Add(&item, 1); }

    // Copies items start .. start + count - 1 into dst; returns the number copied.
    int Get(T* dst, int start, int count) const {
        if (start < 0 || count <= 0) return 0;
        const int published = GetSize();
        if (count > published - start) return 0;
        if (start / m_blockSize >= GetBlockCount()) return 0;
        const std::shared_ptr<const Index> index = m_blockIndex.load();
        int copied = 0;
        int position = start;
        while (copied < count) {
            const size_t b = static_cast<size_t>(position / m_blockSize);
            if (b >= index->size()) break;
            const Block& block = *(*index)[b];
            const int filled = block.filled.load(std::memory_order_acquire);
            int offset = position % m_blockSize;
            if (offset >= filled) break;
            const int take = std::min(filled - offset, count - copied);
            std::copy_n(block.items.data() + offset, take, dst + copied);
            copied += take;
            position += take;
        }
        return copied;
    }

    // Reader access to a published item (i below GetSize()).
    const T& operator[](int i) const { return itemIn(*m_blockIndex.load(), i); }

    // Writer access to a published item.
    T& At(int i) {
        return writerIndex()[static_cast<size_t>(i / m_blockSize)]
            ->items[static_cast<size_t>(i % m_blockSize)];
    }

    void CreateNewBlock() {
        std::shared_ptr<Block> block;
        if (m_spareBlocks.empty()) {
            block = std::make_shared<Block>(m_blockSize);
        } else {
            block = std::move(m_spareBlocks.back());
            m_spareBlocks.pop_back();
        }
        if (writerIndex().capacity() < writerIndex().size() + 1) {
            PublishIndex(2 * writerIndex().capacity() + 8);
        }
        // Within capacity: the published vector's storage does not move.
        writerIndex().push_back(std::move(block));
        m_blockCount.fetch_add(1, std::memory_order_release);
    }

private:
    using Index = std::vector<std::shared_ptr<Block>>;

    // Publishes a copy of the writer's index with room for `capacity` blocks.
    void PublishIndex(size_t capacity) {
        auto grown = std::make_shared<Index>();
        grown->reserve(capacity);
        grown->assign(writerIndex().begin(), writerIndex().end());
        m_retiredIndexes.push_back(grown);
        m_blockIndex.store(grown);
    }

    // The index the writer appends to: the last one published, owned by m_retiredIndexes.
    Index& writerIndex() const { return *m_retiredIndexes.back(); }

    const T& itemIn(const Index& index, int i) const {
        return index[static_cast<size_t>(i / m_blockSize)]
            ->items[static_cast<size_t>(i % m_blockSize)];
    }

    std::atomic<int> m_blockCount{0};
    std::atomic<std::shared_ptr<Index>> m_blockIndex;
    std::deque<std::shared_ptr<Index>> m_retiredIndexes;
    // Blocks made by Reserve, not yet in the index.
    std::vector<std::shared_ptr<Block>> m_spareBlocks;
    int m_blockSize;
    std::atomic<int> m_size{0};
};

}  // namespace HVX
