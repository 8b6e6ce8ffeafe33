/*
 * Carries an update forward as a chain of background jobs, each with a continuation on the main
 * thread that starts the next step. Jobs work on captured copies and shared objects, never on the
 * driver itself, so its members need no lock. Success and failure both end in abortUpdate, which
 * sets m_finished for good; a driver therefore serves for one update. Delegate calls may end the
 * update from within, which is why m_finished is tested again after them.
 */
#include "HVXBasicUpdateDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include "HVXArchiveSignature.h"
#include "HVXInstallation.h"
#include "HVXUnarchiver.h"
#include "HVXUpdater.h"
#include "HVXUpdaterDelegate.h"
#include "HVXUpdaterErrors.h"
#include "HVXVersionComparator.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXLoader.h"

namespace {

constexpr qint64 kMaxFeedSize = 1024 * 1024;
// A download may take long; only a stalled one times out early.
constexpr double kDownloadTimeout = 4 * 3600.0;
// The platform's code for a resource we may not read.
constexpr qint64 kNoPermissionsToReadFileError = -1102;
constexpr qint64 kBadServerResponseError = -1011;

// Counts loaders made, for feeds and archives alike, and is never lowered: a check followed by a
// download adds two.
std::atomic<int> gTransfers{0};

// The loader's failure, or an answer other than 200, as an error of the URL domain.
HVXError transferError(const HVXLoader& loader) {
    // The loader's own error takes precedence over the status. Without one, 200 gives a null
    // error, 403 gives -1102 and 404 gives -1011; other success codes such as 204 count as
    // failures too.
    if (!loader.error().isNull()) return loader.error();
    const qint64 status = loader.HTTPStatusCode();
    if (status == 200) return {};
    const qint64 code =
        (status == 401 || status == 403) ? kNoPermissionsToReadFileError : kBadServerResponseError;
    return HVXError(HVXURLErrorDomain, code,
                    {{HVXLocalizedDescriptionKey,
                      QStringLiteral("The server answered with status %1.").arg(status)}});
}

}  // namespace

// m_context is declared before m_link in the class, so it is already constructed when its address
// is taken here. Keep that order.
HVXBasicUpdateDriver::HVXBasicUpdateDriver(HVXUpdater& updater)
    : m_updater(updater), m_link(HVXMainThreadLink::make(&m_context)) {}

// Covers a driver released before its update ended; after abortUpdate the staging path is already
// empty.
HVXBasicUpdateDriver::~HVXBasicUpdateDriver() {
    m_link->sever();
    if (m_loader) m_loader->cancel();
    if (m_unarchiver) m_unarchiver->cancel();
    HVXInstallation::removeFolder(m_stagingFolder);
}

int HVXBasicUpdateDriver::transferCount() { return gTransfers; }

void HVXBasicUpdateDriver::checkForUpdatesAtURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        const HVXError badURL(HVXURLErrorDomain, HVXLoaderBadURLError,
                              {{HVXLocalizedDescriptionKey, QStringLiteral("No feed address.")}});
        abortUpdateWithError(
            HVXUpdaterError(HVXAppcastError, QStringLiteral("No update feed is set."), badURL));
        return;
    }
    HVXURLRequest request;
    request.url = url;
    request.timeoutInterval = HVXUpdater::timeoutInterval();
    request.reloadIgnoringCacheData = true;
    auto loader = makeLoader(kMaxFeedSize);
    // Shared by both lambdas: the job fills it before its result is posted, and the continuation
    // reads it afterwards.
    auto data = std::make_shared<QByteArray>();
    runInBackground(
        [loader, request, data] {
            loader->loadRequest(request);
            const HVXError error = transferError(*loader);
            if (error.isNull()) *data = loader->data();
            return error;
        },
        [data](HVXBasicUpdateDriver& driver, const HVXError& error) {
            driver.appcastDidLoad(*data, error);
        });
}

void HVXBasicUpdateDriver::appcastDidLoad(const QByteArray& data, const HVXError& error) {
    m_loader.reset();
    if (!error.isNull()) {
        abortUpdateWithError(HVXUpdaterError(
            HVXAppcastError, QStringLiteral("The update feed could not be loaded."), error));
        return;
    }
    HVXError parseError;
    const std::optional<HVXAppcast> appcast = HVXAppcast::parse(data, &parseError);
    if (!appcast) {
        abortUpdateWithError(parseError);
        return;
    }
    if (HVXUpdaterDelegate* delegate = m_updater.delegate())
        delegate->didFinishLoadingAppcast(m_updater, *appcast);
    if (m_finished) return;
    const HVXVersionComparator& comparator = HVXVersionComparator::defaultComparator();
    const HVXAppcastItem* newest = nullptr;
    for (const HVXAppcastItem& item : appcast->items()) {
        // The bar starts at the installed version and rises with each newer item. With 1.2
        // installed and 1.4, 1.3, 1.4 in the feed, the first 1.4 is kept, since an equal version
        // does not replace it.
        const QString& newestVersion =
            newest ? newest->versionString() : m_updater.bundle().version;
        if (comparator.compareVersion(newestVersion, item.versionString()) == HVXOrderedAscending)
            newest = &item;
    }
    if (!newest) {
        didNotFindUpdate();
        return;
    }
    // Copied because newest points into the local appcast, which is gone when this method returns.
    m_updateItem = *newest;
    didFindValidUpdate();
}

void HVXBasicUpdateDriver::didFindValidUpdate() {
    if (HVXUpdaterDelegate* delegate = m_updater.delegate())
        delegate->didFindValidUpdate(m_updater, *m_updateItem);
    if (!m_finished) downloadUpdate();
}

// The delegate hears of this twice, first here and then as an HVXNoUpdateError through
// didEncounterError, unless it ends the update during the first call.
void HVXBasicUpdateDriver::didNotFindUpdate() {
    if (HVXUpdaterDelegate* delegate = m_updater.delegate())
        delegate->updaterDidNotFindUpdate(m_updater);
    abortUpdateWithError(
        HVXUpdaterError(HVXNoUpdateError, QStringLiteral("You already have the newest version.")));
}

void HVXBasicUpdateDriver::downloadUpdate() {
    if (m_finished || !m_updateItem) return;
    HVXError error;
    m_installFolder = HVXInstallation::installFolder(m_updater.bundle().programPath);
    m_stagingFolder = HVXInstallation::makeStagingFolder(m_installFolder, &error);
    if (m_stagingFolder.isEmpty()) {
        abortUpdateWithError(error);
        return;
    }
    // The item and the key are taken by value on the main thread, as the job may outlive the
    // driver.
    const HVXAppcastItem item = *m_updateItem;
    const QString archivePath = m_stagingFolder + QStringLiteral("/archive");
    const QString publicKey =
        HVXUserDefaults::standardUserDefaults().stringForKey(HVXUpdatePublicKeyKey);
    HVXURLRequest request;
    request.url = item.fileURL();
    request.timeoutInterval = kDownloadTimeout;
    request.idleTimeoutInterval = HVXUpdater::timeoutInterval();
    // Never more than the feed states: a longer archive is refused while it streams in.
    auto loader = makeLoader(item.contentLength());
    runInBackground(
        [loader, request, archivePath, item, publicKey] {
            QFile archive(archivePath);
            if (!archive.open(QIODevice::ReadWrite | QIODevice::NewOnly))
                return HVXUpdaterError(HVXDownloadError,
                                       QStringLiteral("The update could not be stored."));
            loader->setBodyFile(&archive);
            loader->loadRequest(request);
            const HVXError error = transferError(*loader);
            if (!error.isNull())
                return HVXUpdaterError(
                    HVXDownloadError, QStringLiteral("The update could not be downloaded."), error);
            // The loader's limit stops a longer archive, so this catches a shorter one: 4200 bytes
            // of a stated 5000 end in an error. Flushing first lets the size include buffered
            // bytes.
            if (!archive.flush() || archive.size() != item.contentLength())
                return HVXUpdaterError(HVXDownloadError,
                                       QStringLiteral("The update is not as long as stated."));
            archive.close();
            HVXError invalid;
            // The bool can be ignored because a failed check fills invalid, and a null error means
            // success to the continuation.
            HVXArchiveSignature::verifyFile(archivePath, item.signature(), publicKey, &invalid);
            return invalid;
        },
        [](HVXBasicUpdateDriver& driver, const HVXError& error) {
            driver.downloadDidFinish(error);
        });
}

void HVXBasicUpdateDriver::downloadDidFinish(const HVXError& error) {
    m_loader.reset();
    if (!error.isNull()) {
        abortUpdateWithError(error);
        return;
    }
    const QString unpacked = m_stagingFolder + QStringLiteral("/unpacked");
    // For a program at /opt/app/bin/app with the install folder /opt/app, this is bin/app below
    // the unpacked folder.
    const QString program =
        unpacked + u'/' + QDir(m_installFolder).relativeFilePath(m_updater.bundle().programPath);
    auto unarchiver =
        std::make_shared<HVXUnarchiver>(m_stagingFolder + QStringLiteral("/archive"), unpacked);
    setUnarchiver(unarchiver);
    runInBackground(
        [unarchiver, program] {
            HVXError error;
            // mkdir also fails when the folder already exists, so nothing is unpacked over older
            // content. That failure leaves error null, hence the general message.
            if (!QDir().mkdir(unarchiver->destination()) || !unarchiver->unpack(&error)) {
                if (error.isNull())
                    error = HVXUpdaterError(HVXUnarchivingError,
                                            QStringLiteral("The update could not be unpacked."));
                return error;
            }
            if (!QFileInfo(program).isFile())
                return HVXUpdaterError(HVXUnarchivingError,
                                       QStringLiteral("The update does not hold the program."));
            return HVXError();
        },
        [unarchiver](HVXBasicUpdateDriver& driver, const HVXError& error) {
            driver.unarchiverDidEnd(unarchiver, error);
        });
}

void HVXBasicUpdateDriver::unarchiverDidEnd(const std::shared_ptr<HVXUnarchiver>& unarchiver,
                                            const HVXError& error) {
    if (!error.isNull()) {
        abortUpdateWithError(error);
        return;
    }
    QFile::remove(m_stagingFolder + QStringLiteral("/archive"));
    // Setting this path is what lets installWithToolAndRelaunch act; until then it returns at
    // once.
    m_unpackedFolder = unarchiver->destination();
    unarchiverDidFinish(*unarchiver);
}

void HVXBasicUpdateDriver::unarchiverDidFinish(HVXUnarchiver&) {
    // Only the member is dropped. The continuation still holds the unarchiver, so the reference
    // passed in stays valid.
    setUnarchiver(nullptr);
    installWithToolAndRelaunch(true);
}

void HVXBasicUpdateDriver::setUnarchiver(std::shared_ptr<HVXUnarchiver> unarchiver) {
    m_unarchiver = std::move(unarchiver);
}

void HVXBasicUpdateDriver::installWithToolAndRelaunch(bool relaunch) {
    if (m_finished || m_unpackedFolder.isEmpty()) return;
    const auto self = shared_from_this();
    HVXError error;
    if (!HVXInstallation::exchange(m_unpackedFolder, m_installFolder, &error)) {
        abortUpdateWithError(error);
        return;
    }
    // The staging folder now holds the old program folder.
    abortUpdate();
    if (relaunch) HVXUpdater::relaunch(m_updater.bundle().programPath);
}

// Ends the update without telling the delegate. The flag is set first, so a continuation that
// still arrives is ignored, and clearing the paths turns a later install into a no-op.
void HVXBasicUpdateDriver::abortUpdate() {
    m_finished = true;
    m_link->sever();
    if (m_loader) m_loader->cancel();
    if (m_unarchiver) m_unarchiver->cancel();
    HVXInstallation::removeFolder(m_stagingFolder);
    m_stagingFolder.clear();
    m_unpackedFolder.clear();
}

void HVXBasicUpdateDriver::abortUpdateWithError(const HVXError& error) {
    if (m_finished) return;
    // The delegate may release the last outside reference to the driver during the call below.
    // This needs a driver owned by a shared_ptr, as shared_from_this does.
    const auto self = shared_from_this();
    abortUpdate();
    if (HVXUpdaterDelegate* delegate = m_updater.delegate())
        delegate->didEncounterError(m_updater, error);
}

void HVXBasicUpdateDriver::runInBackground(
    std::function<HVXError()> work,
    std::function<void(HVXBasicUpdateDriver&, const HVXError&)> then) {
    // A weak reference, so a long job does not keep an abandoned driver alive. The link is shared
    // instead, which lets the job post even when the driver is gone.
    std::weak_ptr<HVXBasicUpdateDriver> driver = weak_from_this();
    std::thread([work = std::move(work), then = std::move(then), link = m_link, driver] {
        const HVXError error = work();
        link->post([then, driver, error] {
            const auto self = driver.lock();
            if (self && !self->m_finished) then(*self, error);
        });
    }).detach();
}

// The loader is kept in m_loader for abortUpdate to cancel, and the job shares it. There is one
// slot, so transfers must follow one another.
std::shared_ptr<HVXLoader> HVXBasicUpdateDriver::makeLoader(qint64 maxBodySize) {
    ++gTransfers;
    m_loader = std::make_shared<HVXLoader>();
    m_loader->setMaxBodySize(maxBodySize);
    m_loader->setCAFile(HVXUpdater::certificateAuthorityFile());
    return m_loader;
}
