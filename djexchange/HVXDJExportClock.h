#pragma once
/*
 * The clock of the DJ export queues: the date stamped on each request and the time their
 * one-shot export timer waits for. The default reads the system's UTC time. A clock whose time
 * jumps (tests pass 180 s at once) emits timeChanged(), and timers due by then fire on the main
 * thread's next turn. now() may be called from any thread.
 */
#include <QDateTime>
#include <QObject>

namespace HVXDJ {

class HVXDJExportClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HVXDJExportClock() override;

    virtual QDateTime now() const;

signals:
    void timeChanged();
};

}  // namespace HVXDJ
