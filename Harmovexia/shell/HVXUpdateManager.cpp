#include "HVXUpdateManager.h"

#include <QApplication>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"

HVXUpdateManager& HVXUpdateManager::sharedManager() {
    static HVXUpdateManager manager;
    return manager;
}

void HVXUpdateManager::checkForUpdatesInBackground() {
    if (m_channelKeys.isEmpty() || m_productNumber == -1) {
        HVXLog(QStringLiteral("Update check needs channel keys and a product number"));
        QApplication::beep();
        return;
    }
    if (m_checking) {
        QApplication::beep();
        return;
    }
    check(true);
}

void HVXUpdateManager::checkForUpdatesInBackgroundIfNeeded() {
    if (m_checkedThisRun || m_checking) return;
    if (m_productNumber == -1) {
        QApplication::beep();
        return;
    }
    check(false);
}

void HVXUpdateManager::check(bool requested) {
    m_requestedCheck = requested;
    m_checking = true;
    ++m_checkCount;
    // No feed: the check is over at once and found nothing.
    m_checking = false;
    m_checkedThisRun = true;
    HVXNotificationCenter::defaultCenter().post(HVXUpdateNotification, this, {});
}
