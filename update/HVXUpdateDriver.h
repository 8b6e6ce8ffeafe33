#pragma once
/*
 * HVXUpdateDriver: the driver the update manager runs. It downloads a valid update at once
 * without telling anyone, and tells the delegate of it (didFindValidUpdate) only once it is
 * verified and unpacked; it installs only when asked. It can always be interrupted.
 */
#include "framework/HVXBasicUpdateDriver.h"

class HVXUpdateDriver : public HVXBasicUpdateDriver {
public:
    using HVXBasicUpdateDriver::HVXBasicUpdateDriver;

    bool isInterruptible() const override { return true; }

protected:
    void didFindValidUpdate() override;
    void unarchiverDidFinish(HVXUnarchiver& unarchiver) override;
};
