#pragma once
// What an updater tells its delegate, always on the main thread.
#include <QString>
#include <memory>

#include "HVXAppcast.h"
#include "platform/foundation/HVXError.h"

class HVXUpdater;
class HVXBasicUpdateDriver;

class HVXUpdaterDelegate {
public:
    virtual ~HVXUpdaterDelegate() = default;

    // The feed's address; empty when there is none to check.
    virtual QString feedURLString(HVXUpdater& updater) = 0;
    virtual void didFinishLoadingAppcast(HVXUpdater&, const HVXAppcast&) {}
    virtual void didFindValidUpdate(HVXUpdater&, const HVXAppcastItem&) {}
    virtual void updaterDidNotFindUpdate(HVXUpdater&) {}
    // Every check or update that ends without an update ready, "no update found" included.
    virtual void didEncounterError(HVXUpdater&, const HVXError&) {}
    // The driver of the next check; null for a basic one.
    virtual std::shared_ptr<HVXBasicUpdateDriver> updateDriverForUpdater(HVXUpdater&) {
        return nullptr;
    }
};
