#pragma once
/*
 * HVXColorSchemeProbe: asks the desktop for its colour-scheme preference, the freedesktop
 * portal's setting "color-scheme" in the namespace "org.freedesktop.appearance" (0 no preference,
 * 1 dark, 2 light). The answer is returned as it came, type unchecked; HVXSystemAppearance judges
 * it. Tests give their own probe.
 *
 * HVXPortalColorSchemeProbe asks the portal over a D-Bus connection (the session bus unless given
 * another) and waits at most its time-out. No bus, no portal, an error or no answer in time all
 * give an invalid QVariant at once or after the time-out; errors other than a missing bus or
 * portal are logged in one line. Main thread (it blocks for at most the time-out).
 */
#include <QDBusConnection>
#include <QVariant>

class HVXColorSchemeProbe {
public:
    virtual ~HVXColorSchemeProbe() = default;
    // The setting's value, or an invalid QVariant when none came.
    virtual QVariant colorScheme() = 0;
};

class HVXPortalColorSchemeProbe : public HVXColorSchemeProbe {
public:
    static constexpr int kDefaultTimeoutMs = 250;

    explicit HVXPortalColorSchemeProbe(QDBusConnection connection = QDBusConnection::sessionBus(),
                                       int timeoutMs = kDefaultTimeoutMs);
    QVariant colorScheme() override;

private:
    QDBusConnection m_connection;
    int m_timeoutMs;
};
