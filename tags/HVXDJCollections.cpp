#include "HVXDJCollections.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

#include "platform/foundation/HVXFoundationLog.h"

namespace {
std::mutex g_sharedLock;

template <class Object>
std::shared_ptr<Object>& sharedSlot() {
    static std::shared_ptr<Object> slot = std::make_shared<Object>();
    return slot;
}

template <class Object>
std::shared_ptr<Object> shared() {
    std::lock_guard lock(g_sharedLock);
    return sharedSlot<Object>();
}

template <class Object>
void setShared(std::shared_ptr<Object> object) {
    std::lock_guard lock(g_sharedLock);
    sharedSlot<Object>() = object ? std::move(object) : std::make_shared<Object>();
}

void logDiscarded(const char* function, const QString& path) {
    if (path.isEmpty()) {
        HVXLog(QStringLiteral("%1: discarded request for nil path").arg(QLatin1String(function)));
    } else {
        HVXLog(QStringLiteral("%1: no collection to export to, discarded request for %2")
                   .arg(QLatin1String(function), path));
    }
}

void completeUnsuccessfully(HVXDJCollectionCompletion completion) {
    if (!completion) {
        return;
    }
    auto call = [completion = std::move(completion)] { completion(false, HVXError()); };
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, call, Qt::QueuedConnection);
    } else {
        call();
    }
}
}  // namespace

std::shared_ptr<HVXTraktorDatabase> HVXTraktorDatabase::sharedDatabase() {
    return shared<HVXTraktorDatabase>();
}
void HVXTraktorDatabase::setSharedDatabase(std::shared_ptr<HVXTraktorDatabase> database) {
    setShared(std::move(database));
}

std::shared_ptr<HVXRekordboxDatabase> HVXRekordboxDatabase::sharedDatabase() {
    return shared<HVXRekordboxDatabase>();
}
void HVXRekordboxDatabase::setSharedDatabase(std::shared_ptr<HVXRekordboxDatabase> database) {
    setShared(std::move(database));
}

std::shared_ptr<HVXTraktorQueue> HVXTraktorQueue::sharedQueue() {
    return shared<HVXTraktorQueue>();
}
void HVXTraktorQueue::setSharedQueue(std::shared_ptr<HVXTraktorQueue> queue) {
    setShared(std::move(queue));
}

void HVXTraktorQueue::setCuePoints(const HVXTagCuePointList&, const QString& path) {
    logDiscarded(__PRETTY_FUNCTION__, path);
}
void HVXTraktorQueue::reload(HVXDJCollectionCompletion completion) {
    completeUnsuccessfully(std::move(completion));
}
void HVXTraktorQueue::save(HVXDJCollectionCompletion completion) {
    completeUnsuccessfully(std::move(completion));
}

std::shared_ptr<HVXRekordboxQueue> HVXRekordboxQueue::sharedQueue() {
    return shared<HVXRekordboxQueue>();
}
void HVXRekordboxQueue::setSharedQueue(std::shared_ptr<HVXRekordboxQueue> queue) {
    setShared(std::move(queue));
}

void HVXRekordboxQueue::setCuePoints(const HVXTagCuePointList&, const QString& path, bool, bool) {
    logDiscarded(__PRETTY_FUNCTION__, path);
}
void HVXRekordboxQueue::reload(HVXDJCollectionCompletion completion) {
    completeUnsuccessfully(std::move(completion));
}
void HVXRekordboxQueue::save(HVXDJCollectionCompletion completion) {
    completeUnsuccessfully(std::move(completion));
}
