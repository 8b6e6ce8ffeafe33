#pragma once
/*
 * HVXApplicationDelegate: what the interface asks of the application's delegate (the application
 * controller) without knowing it: whether an update is required before new files can be analysed,
 * and whether the network is available. The controller registers itself for its lifetime;
 * without one, current() is null and askers do nothing. Main thread only.
 */
class HVXApplicationDelegate {
public:
    virtual ~HVXApplicationDelegate() = default;

    virtual bool isApplicationUpdateRequired() const = 0;
    virtual bool isNetworkAvailable() const = 0;

    static HVXApplicationDelegate* current();
    // Registers delegate (null ends the registration).
    static void setCurrent(HVXApplicationDelegate* delegate);
};
