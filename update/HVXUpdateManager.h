#pragma once
/*
 * HVXUpdateManager: the application's one software updater, over the update framework.
 *
 * - The application sets the product number and channel keys before each check, then asks for
 *   a check the user wanted (checkForUpdatesInBackground: logs and beeps without channel keys,
 *   product number or update server, beeps while an update is in progress) or a silent one
 *   (checkForUpdatesInBackgroundIfNeeded: at most one completed per run).
 * - The feed is "<update server>/appcasts/<product>/<channel>?key=<key>", on the developer
 *   channel when "TestDeveloperChannelUpdate" or useDeveloperChannel says so. Neither the
 *   address nor a key is ever logged.
 * - A found update is downloaded, verified and unpacked before HVXUpdateNotification (object:
 *   the manager) says isUpdateAvailable; install() puts it in place and relaunches, cancel()
 *   drops it. Every completed check posts the notification.
 * - Errors go to the error presenter the application installs, except that a silent check that
 *   failed on the network stays quiet and runs again at the next chance. A system going to sleep
 *   (logind's PrepareForSleep, when there is a system bus) cancels an update in progress.
 * Main thread.
 */
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "HVXUpdateDriver.h"
#include "framework/HVXUpdater.h"
#include "framework/HVXUpdaterDelegate.h"
#include "platform/foundation/HVXError.h"

inline const QString HVXUpdateNotification = QStringLiteral("HVXUpdateNotification");
inline const QString HVXUpdateTestDeveloperChannel = QStringLiteral("TestDeveloperChannelUpdate");

// Settings: the update server's scheme and host ("https://host"), empty for none; the channel
// keys the application hands in; the support e-mail address named in update errors.
inline const QString HVXUpdateServerKey = QStringLiteral("update server");
inline const QString HVXUpdateKeyReleaseKey = QStringLiteral("update key release");
inline const QString HVXUpdateKeyDeveloperKey = QStringLiteral("update key developer");
inline const QString HVXSupportAddressKey = QStringLiteral("support address");

class HVXUpdateManager : public QObject, public HVXUpdaterDelegate {
    Q_OBJECT
public:
    using ErrorPresenter = std::function<void(const HVXError&)>;

    // A manager of the given updater; the application uses sharedManager().
    explicit HVXUpdateManager(HVXUpdater& updater);
    ~HVXUpdateManager() override;

    static HVXUpdateManager& sharedManager();
    static bool usesInstallerBasedInstallation();
    static void setUsesInstallerBasedInstallation(bool uses);
    // How errors are shown to the user (the application's alert); unset, they are only logged.
    static void setErrorPresenter(ErrorPresenter presenter);

    bool useDeveloperChannel() const { return m_useDeveloperChannel; }
    void setUseDeveloperChannel(bool use) { m_useDeveloperChannel = use; }
    bool isRequestedCheck() const { return m_requestedCheck; }
    bool isUpdateAvailable() const { return m_updateAvailable; }
    bool isUpdateRequired() const { return m_updateRequired; }
    bool hasDoneUpdateCheck() const { return m_hasDoneUpdateCheck; }
    qint64 productNumber() const { return m_productNumber; }
    void setProductNumber(qint64 number) { m_productNumber = number; }
    const QMap<QString, QString>& channelKeys() const { return m_channelKeys; }
    void setChannelKeys(const QMap<QString, QString>& keys) { m_channelKeys = keys; }
    HVXUpdater& updater() const { return m_updater; }
    const std::shared_ptr<HVXUpdateDriver>& updateDriver() const { return m_updateDriver; }
    bool isUpdateInProgress() const { return m_updater.updateInProgress(); }

    void checkForUpdatesInBackground();
    void checkForUpdatesInBackgroundIfNeeded();
    void install();
    void cancel();
    void workspaceWillSleep();

    QString feedURLString(HVXUpdater& updater) override;
    void didFinishLoadingAppcast(HVXUpdater& updater, const HVXAppcast& appcast) override;
    void didFindValidUpdate(HVXUpdater& updater, const HVXAppcastItem& item) override;
    void updaterDidNotFindUpdate(HVXUpdater& updater) override;
    void didEncounterError(HVXUpdater& updater, const HVXError& error) override;
    std::shared_ptr<HVXBasicUpdateDriver> updateDriverForUpdater(HVXUpdater& updater) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    HVXError errorToPresent(const HVXError& error) const;

    HVXUpdater& m_updater;
    bool m_useDeveloperChannel = false;
    bool m_requestedCheck = false;
    bool m_updateAvailable = false;
    bool m_updateRequired = false;
    bool m_hasDoneUpdateCheck = false;
    qint64 m_productNumber = 0;
    QMap<QString, QString> m_channelKeys;
    std::shared_ptr<HVXUpdateDriver> m_updateDriver;
};
