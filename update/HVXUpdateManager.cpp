/*
 * Decides when the updater may look for an update and turns its callbacks into flags, a
 * notification and an error to show. A check passes the guards here and goes to the updater, whose
 * delegate this object is; the callbacks supply the driver and the feed address and take in the
 * outcome. m_requestedCheck tells an explicit check from an as-needed one, and
 * m_hasDoneUpdateCheck keeps the as-needed one from repeating. Channel keys, product number and
 * update server have to be in place before a check.
 */
#include "HVXUpdateManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QUrl>

#include "framework/HVXUpdaterErrors.h"
#include "framework/HVXVersionComparator.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/HVXValueAccessors.h"
#include "platform/toolkit/HVXBeep.h"

namespace {

const QString kReleaseChannel = QStringLiteral("release");
const QString kDeveloperChannel = QStringLiteral("developer");
constexpr qint64 kUpdateError = 1001;
// The platform's code for a resource we may not read.
constexpr qint64 kNoPermissionsToReadFileError = -1102;

struct ClassSettings {
    bool usesInstallerBasedInstallation = false;
    HVXUpdateManager::ErrorPresenter presenter;
};

ClassSettings& classSettings() {
    static ClassSettings settings;
    return settings;
}

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

QString updateServer() { return defaults().stringForKey(HVXUpdateServerKey).trimmed(); }

// One line for the log: domains, codes and descriptions down the chain of causes.
QString describe(const HVXError& error) {
    // The outermost error comes first, as in: A 1001 "failed" <- B -1102 "denied".
    QStringList parts;
    for (const HVXError& each : QList<HVXError>{error} + error.underlyingErrors())
        parts.append(QStringLiteral("%1 %2 \"%3\"")
                         .arg(each.domain())
                         .arg(each.code())
                         .arg(each.localizedDescription()));
    return parts.join(QStringLiteral(" <- "));
}

HVXError updateError(const HVXError& underlying, const QString& suggestion) {
    return HVXError(
        HVXUpdateErrorDomain, kUpdateError,
        {{HVXUnderlyingErrorKey, QVariant::fromValue(underlying)},
         {HVXLocalizedDescriptionKey,
          QCoreApplication::translate("HVXUpdateManager", "Error Updating the Application")},
         {HVXLocalizedRecoverySuggestionErrorKey, suggestion}});
}

}  // namespace

HVXUpdateManager::HVXUpdateManager(HVXUpdater& updater) : m_updater(updater) {
    m_updater.setDelegate(this);
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the manager still works but does not hear of the machine going to
    // sleep.
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }
}

HVXUpdateManager::~HVXUpdateManager() {
    // Another delegate may have been set since; it must not be cleared.
    if (m_updater.delegate() == this) m_updater.setDelegate(nullptr);
}

HVXUpdateManager& HVXUpdateManager::sharedManager() {
    static HVXUpdateManager manager(HVXUpdater::updaterForMainBundle());
    return manager;
}

bool HVXUpdateManager::usesInstallerBasedInstallation() {
    return classSettings().usesInstallerBasedInstallation;
}

void HVXUpdateManager::setUsesInstallerBasedInstallation(bool uses) {
    classSettings().usesInstallerBasedInstallation = uses;
}

void HVXUpdateManager::setErrorPresenter(ErrorPresenter presenter) {
    classSettings().presenter = std::move(presenter);
}

// The explicit check, which beeps when it cannot start. m_requestedCheck is set only past the
// guards, so a refused call does not change how a running check reports its errors.
void HVXUpdateManager::checkForUpdatesInBackground() {
    if (m_channelKeys.isEmpty()) {
        HVXLog(QStringLiteral("No channel keys found"));
        HVXBeep();
        return;
    }
    if (m_productNumber == -1) {
        HVXLog(QStringLiteral("No update channel number specified"));
        HVXBeep();
        return;
    }
    if (updateServer().isEmpty()) {
        HVXLog(QStringLiteral("No update server found"));
        HVXBeep();
        return;
    }
    if (isUpdateInProgress()) {
        HVXBeep();
        return;
    }
    m_requestedCheck = true;
    m_updater.checkForUpdatesInBackground();
}

// The as-needed check: it does nothing once a check has finished, and with m_requestedCheck false
// a network error is not shown.
void HVXUpdateManager::checkForUpdatesInBackgroundIfNeeded() {
    if (m_productNumber == -1) {
        HVXLog(QStringLiteral("No update channel number specified"));
        HVXBeep();
        return;
    }
    if (m_hasDoneUpdateCheck || isUpdateInProgress()) return;
    m_requestedCheck = false;
    m_updater.checkForUpdatesInBackground();
}

void HVXUpdateManager::install() {
    // The tool is used just when the installation is not installer-based, hence the negation.
    if (const auto& driver = m_updater.updateDriver())
        driver->installWithToolAndRelaunch(!usesInstallerBasedInstallation());
}

void HVXUpdateManager::cancel() {
    if (!m_updateDriver || !m_updateDriver->isInterruptible()) return;
    m_updateDriver->abortUpdate();
    // Letting go of the driver makes updateDriverForUpdater build a new one for the next check.
    m_updateDriver = nullptr;
}

// An update under way is aborted before sleep, and clearing m_hasDoneUpdateCheck lets the next
// as-needed check start over.
void HVXUpdateManager::workspaceWillSleep() {
    if (!isUpdateInProgress()) return;
    cancel();
    m_hasDoneUpdateCheck = false;
}

void HVXUpdateManager::prepareForSleep(bool sleeping) {
    if (sleeping) workspaceWillSleep();
}

// Builds the appcast address, or returns an empty string when a part is missing. Product number 7
// on the developer channel gives the server followed by /appcasts/7/developer?key= and that
// channel's key.
QString HVXUpdateManager::feedURLString(HVXUpdater&) {
    if (m_productNumber == -1) {
        HVXLog(QStringLiteral("No update channel number specified"));
        return {};
    }
    const bool developer =
        defaults().boolForKey(HVXUpdateTestDeveloperChannel) || m_useDeveloperChannel;
    const QString channel = developer ? kDeveloperChannel : kReleaseChannel;
    const QString key = m_channelKeys.value(channel);
    if (key.isEmpty()) {
        HVXLog(QStringLiteral("No valid channel key found"));
        return {};
    }
    QString server = updateServer();
    if (server.isEmpty()) {
        HVXLog(QStringLiteral("No update server found"));
        return {};
    }
    while (server.endsWith(u'/')) server.chop(1);
    return server + QStringLiteral("/appcasts/%1/%2?key=%3").arg(m_productNumber).arg(channel, key);
}

// A required item newer than the running version raises the flag even if it is not the newest: at
// 1.2, a required 1.3 counts although 1.4 is optional. The flag is not lowered here;
// updaterDidNotFindUpdate does that.
void HVXUpdateManager::didFinishLoadingAppcast(HVXUpdater& updater, const HVXAppcast& appcast) {
    const QString& ours = updater.bundle().version;
    const HVXVersionComparator& comparator = HVXVersionComparator::defaultComparator();
    for (const HVXAppcastItem& item : appcast.items()) {
        if (HVXBoolValue(item.propertiesDictionary().value(QStringLiteral("required"))) &&
            comparator.compareVersion(ours, item.versionString()) == HVXOrderedAscending)
            m_updateRequired = true;
    }
}

// With HVXUpdateDriver this arrives after unpacking, so listeners can go on to install().
void HVXUpdateManager::didFindValidUpdate(HVXUpdater&, const HVXAppcastItem& item) {
    HVXLog(QStringLiteral("Update version %1 found.").arg(item.versionString()));
    m_updateAvailable = true;
    m_hasDoneUpdateCheck = true;
    HVXNotificationCenter::defaultCenter().post(HVXUpdateNotification, this);
}

void HVXUpdateManager::updaterDidNotFindUpdate(HVXUpdater&) {
    HVXLog(QStringLiteral("NO application update found."));
    m_updateDriver = nullptr;
    m_updateAvailable = false;
    m_updateRequired = false;
    m_hasDoneUpdateCheck = true;
    HVXNotificationCenter::defaultCenter().post(HVXUpdateNotification, this);
}

void HVXUpdateManager::didEncounterError(HVXUpdater&, const HVXError& error) {
    // Dropped before the early returns, so that a later check starts with a new driver whatever
    // the error was.
    m_updateDriver = nullptr;
    // Finding no update is not a failure and ends here without a message.
    if (error.domain() == HVXUpdaterErrorDomain && error.code() == HVXNoUpdateError) return;
    // A network error during an as-needed check is not shown, and the cleared flag lets a later
    // check try again.
    if (!m_requestedCheck && error.underlyingError().domain() == HVXURLErrorDomain) {
        m_hasDoneUpdateCheck = false;
        return;
    }
    HVXLog(QStringLiteral("Error updating application: %1").arg(describe(error)));
    const HVXError shown = errorToPresent(error);
    if (classSettings().presenter) classSettings().presenter(shown);
}

// Wraps the error up to twice, keeping the cause underneath. Codes other than the read-only
// location one get the restart hint; a refused read of the update information then gets its own
// text on the outside, with the first wrapping as its cause.
HVXError HVXUpdateManager::errorToPresent(const HVXError& error) const {
    HVXError shown = error;
    if (error.code() != HVXRunningFromReadOnlyLocationError) {
        QString suggestion = QCoreApplication::translate(
            "HVXUpdateManager", "Please restart the application and try updating again.");
        const QString support = defaults().stringForKey(HVXSupportAddressKey).trimmed();
        if (!support.isEmpty()) {
            suggestion += u' ' + QCoreApplication::translate(
                                     "HVXUpdateManager",
                                     "If the problem persists, please write to %1 for help.")
                                     .arg(support);
        }
        shown = updateError(shown, suggestion);
    }
    const HVXError underlying = error.underlyingError();
    if (underlying.domain() == HVXURLErrorDomain &&
        underlying.code() == kNoPermissionsToReadFileError) {
        shown =
            updateError(shown, QCoreApplication::translate(
                                   "HVXUpdateManager",
                                   "The application was unable to access the update information."));
    }
    return shown;
}

// An unfinished driver of the same updater is handed out again, so that one update is not split
// over two drivers; a finished one is replaced.
std::shared_ptr<HVXBasicUpdateDriver> HVXUpdateManager::updateDriverForUpdater(
    HVXUpdater& updater) {
    if (m_updateDriver && !m_updateDriver->finished() && &m_updateDriver->updater() == &updater)
        return m_updateDriver;
    m_updateDriver = std::make_shared<HVXUpdateDriver>(updater);
    m_updateDriver->setUsesInstallerBasedInstallation(usesInstallerBasedInstallation());
    return m_updateDriver;
}
