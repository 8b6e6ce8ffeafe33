#pragma once
/*
 * HVXBasicUpdateDriver: runs one update of its updater from the feed to the installed program.
 *
 * 1. checkForUpdatesAtURL loads the feed (at most 1 MB) and hands the appcast to the delegate.
 *    The newest item newer than the bundle's version becomes the update item
 *    (didFindValidUpdate); none gives didNotFindUpdate.
 * 2. downloadUpdate stages the update beside the install folder (a read-only location is an
 *    error at once), streams the archive there up to its stated length (no more, no less),
 *    checks its signature with the public key setting and has an unarchiver unpack it into a
 *    fresh folder; then unarchiverDidFinish.
 * 3. installWithToolAndRelaunch swaps the unpacked folder with the install folder, removes the
 *    old one and, when asked, hands the new program to the updater's relaunch handler.
 * Nothing unverified is unpacked, and nothing is installed that lacks the program. Any failure
 * reaches the delegate's didEncounterError and ends the update (abortUpdateWithError); the
 * staging folder never outlives the update unless it was installed. Transfers and unpacking run
 * on a thread of their own; abortUpdate stops them without waiting. Main thread.
 *
 * The basic behaviour tells the delegate of a valid update and downloads it at once, and
 * installs and relaunches as soon as it is unpacked; subclasses change these steps.
 */
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

#include "HVXAppcast.h"
#include "HVXMainThreadLink.h"
#include "platform/foundation/HVXError.h"

class HVXLoader;
class HVXUnarchiver;
class HVXUpdater;

class HVXBasicUpdateDriver : public std::enable_shared_from_this<HVXBasicUpdateDriver> {
public:
    explicit HVXBasicUpdateDriver(HVXUpdater& updater);
    virtual ~HVXBasicUpdateDriver();
    HVXBasicUpdateDriver(const HVXBasicUpdateDriver&) = delete;
    HVXBasicUpdateDriver& operator=(const HVXBasicUpdateDriver&) = delete;

    HVXUpdater& updater() const { return m_updater; }
    bool finished() const { return m_finished; }
    const std::optional<HVXAppcastItem>& updateItem() const { return m_updateItem; }
    virtual bool isInterruptible() const { return m_interruptible; }
    void setInterruptible(bool interruptible) { m_interruptible = interruptible; }
    void setUsesInstallerBasedInstallation(bool uses) { m_usesInstaller = uses; }
    bool usesInstallerBasedInstallation() const { return m_usesInstaller; }
    // The unpacked update, ready to install; empty before.
    const QString& unpackedFolder() const { return m_unpackedFolder; }

    void checkForUpdatesAtURL(const QUrl& url);
    void downloadUpdate();
    void setUnarchiver(std::shared_ptr<HVXUnarchiver> unarchiver);
    void installWithToolAndRelaunch(bool relaunch);
    void abortUpdate();
    void abortUpdateWithError(const HVXError& error);

    // Transfers started by every driver of this process.
    static int transferCount();

protected:
    virtual void didFindValidUpdate();
    virtual void didNotFindUpdate();
    virtual void unarchiverDidFinish(HVXUnarchiver& unarchiver);

private:
    void appcastDidLoad(const QByteArray& data, const HVXError& error);
    void downloadDidFinish(const HVXError& error);
    void unarchiverDidEnd(const std::shared_ptr<HVXUnarchiver>& unarchiver, const HVXError& error);
    // Runs work on a thread of its own, then then() on the main thread unless aborted meanwhile.
    void runInBackground(std::function<HVXError()> work,
                         std::function<void(HVXBasicUpdateDriver&, const HVXError&)> then);
    std::shared_ptr<HVXLoader> makeLoader(qint64 maxBodySize);

    HVXUpdater& m_updater;
    QObject m_context;
    std::shared_ptr<HVXMainThreadLink> m_link;
    std::shared_ptr<HVXLoader> m_loader;
    std::shared_ptr<HVXUnarchiver> m_unarchiver;
    std::optional<HVXAppcastItem> m_updateItem;
    QString m_installFolder;
    QString m_stagingFolder;
    QString m_unpackedFolder;
    bool m_finished = false;
    bool m_interruptible = false;
    bool m_usesInstaller = false;
};
