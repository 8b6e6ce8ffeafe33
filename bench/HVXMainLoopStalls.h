#pragma once
// The main loop's longest stall while work runs elsewhere: a 2 ms timer ticks on the main loop
// until the work is done, and the stall is how much later than due a tick fired.
//
// On a shared machine a tick is also late when the main thread was ready but had no processor:
// the kernel counts that time for each thread (/proc/thread-self/schedstat, its second field).
// A stall less that wait is the program's own: the main thread working, or blocked.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

struct HVXMainLoopStall {
    double longestMs = 0;
    // The longest stall less the time the main thread waited for a processor within it.
    double longestOwnMs = 0;
    // The wait for a processor within the longest stall.
    double waitForProcessorMs = 0;
};

// The time the thread that made it has waited for a processor, as the kernel counts it.
class HVXProcessorWait {
public:
    HVXProcessorWait() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~HVXProcessorWait() {
        if (m_fd >= 0) ::close(m_fd);
    }
    HVXProcessorWait(const HVXProcessorWait&) = delete;
    HVXProcessorWait& operator=(const HVXProcessorWait&) = delete;

    // Nanoseconds since the thread started; 0 when unknown.
    qint64 ns() const {
        char text[96] = {};
        if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0) return 0;
        char* waitField = nullptr;
        std::strtoll(text, &waitField, 10);
        return std::strtoll(waitField, nullptr, 10);
    }

private:
    int m_fd;
};

// Calls start, then runs the main loop until done answers true.
inline HVXMainLoopStall HVXMainLoopStalls(const std::function<void()>& start,
                                          const std::function<bool()>& done) {
    constexpr std::chrono::milliseconds kTick(2);
    constexpr qint64 kTickNs = std::chrono::nanoseconds(kTick).count();
    constexpr double kNsPerMs = 1e6;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer sinceTick;
    const HVXProcessorWait processorWait;
    qint64 waitAtTick = processorWait.ns();
    HVXMainLoopStall stall;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 late = sinceTick.nsecsElapsed() - kTickNs;
        sinceTick.start();
        const qint64 waitNow = processorWait.ns();
        const qint64 waited = waitNow - waitAtTick;
        waitAtTick = waitNow;
        if (late > stall.longestMs * kNsPerMs) {
            stall.longestMs = late / kNsPerMs;
            stall.waitForProcessorMs = waited / kNsPerMs;
        }
        stall.longestOwnMs = std::max(stall.longestOwnMs, (late - waited) / kNsPerMs);
        if (done()) loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(kTick);
    sinceTick.start();
    start();
    loop.exec();
    return stall;
}

// The longest stall in ms.
inline double HVXLongestMainLoopStall(const std::function<void()>& start,
                                      const std::function<bool()>& done) {
    return HVXMainLoopStalls(start, done).longestMs;
}
