#pragma once
/*
 * HVXUpdateManager: the software updater's front, inert in this build: there is no update feed,
 * so every check ends at once having found nothing, and nothing is fetched or installed.
 *
 * - checkForUpdatesInBackground: needs channel keys and a product number other than -1 (else
 *   logs and beeps); beeps while a check is under way; otherwise a check the user asked for.
 * - checkForUpdatesInBackgroundIfNeeded: nothing once a check was done in this run or while one
 *   is under way; beeps without a product number; otherwise a check the user did not ask for.
 * - A finished check posts HVXUpdateNotification (object: the manager).
 * Main thread.
 */
#include <QObject>
#include <QString>
#include <QVariantMap>

inline const QString HVXUpdateNotification = QStringLiteral("HVXUpdateNotification");

class HVXUpdateManager : public QObject {
    Q_OBJECT
public:
    static HVXUpdateManager& sharedManager();

    void setProductNumber(qint64 number) { m_productNumber = number; }
    qint64 productNumber() const { return m_productNumber; }
    void setChannelKeys(const QVariantMap& keys) { m_channelKeys = keys; }

    void checkForUpdatesInBackground();
    void checkForUpdatesInBackgroundIfNeeded();

    bool isUpdateAvailable() const { return false; }
    bool isUpdateRequired() const { return false; }
    bool isRequestedCheck() const { return m_requestedCheck; }
    bool isUpdateInProgress() const { return m_checking; }
    // Checks run in this process.
    int checkCount() const { return m_checkCount; }
    void install() {}
    void cancel() {}

private:
    void check(bool requested);

    qint64 m_productNumber = -1;
    QVariantMap m_channelKeys;
    bool m_requestedCheck = false;
    bool m_checking = false;
    bool m_checkedThisRun = false;
    int m_checkCount = 0;
};
