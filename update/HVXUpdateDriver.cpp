/*
 * Reroutes two steps of the base driver: finding an update leads straight to downloading, and the
 * delegate's call moves to the end of unpacking.
 */
#include "HVXUpdateDriver.h"

#include "framework/HVXUpdater.h"
#include "framework/HVXUpdaterDelegate.h"
#include "platform/foundation/HVXFoundationLog.h"

void HVXUpdateDriver::didFindValidUpdate() {
    HVXLog(QStringLiteral("Downloading update."));
    downloadUpdate();
}

void HVXUpdateDriver::unarchiverDidFinish(HVXUnarchiver&) {
    setInterruptible(true);
    if (HVXUpdaterDelegate* delegate = updater().delegate())
        delegate->didFindValidUpdate(updater(), *updateItem());
    setUnarchiver(nullptr);
}
