#pragma once
/*
 * HVXDispatchQueue: a serial dispatch queue, and the main and global queues.
 *
 * - A serial queue runs its blocks one at a time, in the order submitted, on a thread of its own
 *   (started with the queue). asyncAfter() runs a block once its delay has passed, in order of
 *   due time among the delayed blocks.
 * - sync() runs a block on the queue and waits for it; called from the queue itself, it runs the
 *   block at once instead of deadlocking.
 * - Destroying a queue runs the blocks already due, drops delayed blocks not yet due and joins
 *   its thread.
 * - mainAsync()/mainAfter() run a block on the main thread through its event loop; mainSync()
 *   runs it there and waits (at once when already on the main thread). The main thread must
 *   never wait for a thread that is itself waiting in mainSync(). A QCoreApplication must exist;
 *   blocks sent with mainAsync() after it is destroyed, as the process ends, are dropped.
 * - mainSyncUnlessTerminating() is the blocking hop for workers: like mainSync(), but a block the
 *   main thread has not begun is given up once the application is terminating (aboutToQuit, or
 *   setApplicationTerminating), and the call answers false; a block already running is waited
 *   for. The main thread may run waiting hops itself with runWaitingMainBlocks() while it waits
 *   for something a hopping worker holds, so neither waits on the other.
 * - globalAsync() runs a block on a shared pool of worker threads, concurrently with others.
 */
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class HVXDispatchQueue {
public:
    using Block = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit HVXDispatchQueue(std::string label);
    ~HVXDispatchQueue();
    HVXDispatchQueue(const HVXDispatchQueue&) = delete;
    HVXDispatchQueue& operator=(const HVXDispatchQueue&) = delete;

    const std::string& label() const { return m_label; }

    void async(Block block);
    void asyncAfter(std::chrono::milliseconds delay, Block block);
    void sync(const Block& block);
    // True on the queue's own thread.
    bool isCurrent() const;

    static void mainAsync(Block block);
    static void mainAfter(std::chrono::milliseconds delay, Block block);
    static void mainSync(const Block& block);
    static bool isMainThread();
    static bool mainSyncUnlessTerminating(const Block& block);
    // Main thread.
    static void runWaitingMainBlocks();
    static bool isApplicationTerminating();
    static void setApplicationTerminating(bool terminating);
    static void globalAsync(Block block);

private:
    void run();

    std::string m_label;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    // Keyed by due time, then by order of submission.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Block> m_blocks;
    std::uint64_t m_sequence = 0;
    bool m_stopping = false;
    std::thread m_thread;
};
