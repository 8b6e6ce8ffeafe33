#pragma once
/*
 * HVXUpdater: the update framework's front for one installed program (its bundle).
 *
 * checkForUpdatesInBackground asks the delegate for a driver (a basic one when it has none) and
 * the feed's address, and has the driver check; the outcome reaches the delegate. A check never
 * shows anything of its own. One check or update runs at a time (updateInProgress).
 *
 * Process-wide hooks: the relaunch handler receives the new program after an install (by
 * default it starts it once this process has quit and asks the application to quit); the
 * certificate-authority file adds authorities that transfers trust (tests); the time-out bounds
 * each transfer's wait for the server. Main thread.
 */
#include <QString>
#include <functional>
#include <memory>

class HVXBasicUpdateDriver;
class HVXUpdaterDelegate;

// The program an updater updates.
struct HVXUpdateBundle {
    QString programPath;
    QString version;

    // This process: its program file and QCoreApplication::applicationVersion().
    static HVXUpdateBundle mainBundle();
};

// The setting with the base64 Ed25519 public key that update archives must be signed with.
inline const QString HVXUpdatePublicKeyKey = QStringLiteral("update public key");

class HVXUpdater {
public:
    using RelaunchHandler = std::function<void(const QString& program)>;

    explicit HVXUpdater(HVXUpdateBundle bundle);
    ~HVXUpdater();
    HVXUpdater(const HVXUpdater&) = delete;
    HVXUpdater& operator=(const HVXUpdater&) = delete;

    // The updater of this process's program, made on first use.
    static HVXUpdater& updaterForMainBundle();

    const HVXUpdateBundle& bundle() const { return m_bundle; }
    void setDelegate(HVXUpdaterDelegate* delegate) { m_delegate = delegate; }
    HVXUpdaterDelegate* delegate() const { return m_delegate; }

    bool updateInProgress() const;
    void checkForUpdatesInBackground();
    // The driver of the current or last update; null before the first.
    const std::shared_ptr<HVXBasicUpdateDriver>& updateDriver() const { return m_driver; }

    static void setRelaunchHandler(RelaunchHandler handler);
    static void relaunch(const QString& program);
    static void setCertificateAuthorityFile(const QString& path);
    static QString certificateAuthorityFile();
    static void setTimeoutInterval(double seconds);
    static double timeoutInterval();

private:
    HVXUpdateBundle m_bundle;
    HVXUpdaterDelegate* m_delegate = nullptr;
    std::shared_ptr<HVXBasicUpdateDriver> m_driver;
};
