#pragma once
/*
 * HVXSaveScheduler: coalesces saves of the song store so results reach the disk soon after they
 * are made, without a save per result in a burst.
 *
 * - saveSoon() arms one single-shot timer unless it is armed already: the save runs at the latest
 *   `delay` after the first request of a burst, once for the whole burst.
 * - saveNow() saves at once and disarms the timer (the queue ran empty, the program quits).
 * - The save function is called on the scheduler's thread (the main thread) and logs its own
 *   failures; a failed save is not retried until the next request.
 */
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class HVXSaveScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDelay{3000};

    explicit HVXSaveScheduler(std::function<void()> save,
                              std::chrono::milliseconds delay = kDefaultDelay,
                              QObject* parent = nullptr);

    void saveSoon();
    void saveNow();
    bool isPending() const { return m_timer.isActive(); }

private:
    std::function<void()> m_save;
    QTimer m_timer;
};
