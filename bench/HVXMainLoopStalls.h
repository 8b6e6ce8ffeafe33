#pragma once
// The main loop's longest stall while work runs elsewhere: a 2 ms timer ticks on the main loop
// until the work is done, and the stall is how much later than due a tick fired.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

// Calls start, then runs the main loop until done answers true; the longest stall in ms.
inline double HVXLongestMainLoopStall(const std::function<void()>& start,
                                      const std::function<bool()>& done) {
    constexpr qint64 kTick = 2;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart() - kTick);
        if (done()) loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(std::chrono::milliseconds(kTick));
    sinceTick.start();
    start();
    loop.exec();
    return double(longest);
}
