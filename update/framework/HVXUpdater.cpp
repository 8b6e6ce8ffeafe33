/*
 * Starts update checks for one program and holds the settings shared by all updaters in the
 * process. A check takes a driver from the delegate or makes a basic one, stores it and hands it
 * the feed address; the stored driver then tells whether a check is still running. The static
 * functions read and write one shared Hooks object, which has no lock.
 */
#include "HVXUpdater.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrl>

#include "HVXBasicUpdateDriver.h"
#include "HVXUpdaterDelegate.h"

namespace {

struct Hooks {
    HVXUpdater::RelaunchHandler relaunch;
    QString certificateAuthorityFile;
    double timeoutInterval = 60.0;
};

Hooks& hooks() {
    // Made on first use, so the setters work however early they are called.
    static Hooks shared;
    return shared;
}

// Starts the program once this process has ended, then asks the application to quit.
void relaunchAfterQuit(const QString& program) {
    // Connected before quit is called, with the path copied because the slot runs later.
    // "relaunch" fills the shell's $0, making the process number $1 and the program $2. kill -0
    // sends no signal and only tests whether the process exists; exec then replaces the shell with
    // the program.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [program] {
        // The waiting shell gets the process number and the program as arguments, never as text
        // of its script.
        QProcess::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""),
             QStringLiteral("relaunch"), QString::number(QCoreApplication::applicationPid()),
             program});
    });
    QCoreApplication::quit();
}

}  // namespace

HVXUpdateBundle HVXUpdateBundle::mainBundle() {
    return {QCoreApplication::applicationFilePath(), QCoreApplication::applicationVersion()};
}

HVXUpdater::HVXUpdater(HVXUpdateBundle bundle) : m_bundle(std::move(bundle)) {}

HVXUpdater::~HVXUpdater() = default;

HVXUpdater& HVXUpdater::updaterForMainBundle() {
    // The bundle is read once, so the application object must exist and its version be set before
    // the first call; later changes are not seen.
    static HVXUpdater updater(HVXUpdateBundle::mainBundle());
    return updater;
}

bool HVXUpdater::updateInProgress() const { return m_driver && !m_driver->finished(); }

void HVXUpdater::checkForUpdatesInBackground() {
    if (updateInProgress()) return;
    std::shared_ptr<HVXBasicUpdateDriver> driver =
        m_delegate ? m_delegate->updateDriverForUpdater(*this) : nullptr;
    if (!driver) driver = std::make_shared<HVXBasicUpdateDriver>(*this);
    // Stored before the check starts, so updateDriver() already gives the new driver in callbacks.
    // The local pointer keeps it alive for the whole call, even if the member is replaced
    // meanwhile.
    m_driver = driver;
    // Without a delegate the address is empty, and the driver is still called with the empty URL.
    // Strict mode leaves a malformed address invalid instead of mending it.
    const QString feed = m_delegate ? m_delegate->feedURLString(*this) : QString();
    driver->checkForUpdatesAtURL(QUrl(feed, QUrl::StrictMode));
}

void HVXUpdater::setRelaunchHandler(RelaunchHandler handler) {
    hooks().relaunch = std::move(handler);
}

void HVXUpdater::relaunch(const QString& program) {
    if (hooks().relaunch)
        hooks().relaunch(program);
    else
        relaunchAfterQuit(program);
}

void HVXUpdater::setCertificateAuthorityFile(const QString& path) {
    hooks().certificateAuthorityFile = path;
}

QString HVXUpdater::certificateAuthorityFile() { return hooks().certificateAuthorityFile; }

void HVXUpdater::setTimeoutInterval(double seconds) { hooks().timeoutInterval = seconds; }

double HVXUpdater::timeoutInterval() { return hooks().timeoutInterval; }
