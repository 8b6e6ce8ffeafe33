/*
 * Drives the update manager from check to install against a canned local server and a throwaway
 * program folder. A test sets the server's answers, starts a user or silent check, and spins the
 * event loop until the manager posts a notification, presents an error or goes idle. It then looks
 * at the manager's state, the requests received, the captured log and the files on disk. The user
 * defaults, the updater's handlers and timeout, the error presenter and the beep handler are
 * shared by the whole process, so they are set up before each fixture test; the TLS test at the
 * end of the network cases does its own setup.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include "HVXUpdateTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXLoader.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXTestCertificates.h"
#include "update/HVXUpdateManager.h"
#include "update/framework/HVXUpdaterErrors.h"

using namespace HVXUpdateTest;

namespace {

// Made-up channel keys. Tests expect the release key in the request path and search the log to see
// that it does not appear there.
const QString kReleaseKey = QStringLiteral("ReleaseKeyOfNineteen");
const QString kDeveloperKey = QStringLiteral("DV-0123456789abcdef0123456789abcdef");

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// A manager of a sandbox program, with a canned update server, counting what it reports.
class HVXUpdateManagerTest : public ::testing::Test {
protected:
    // Leaves the manager ready to check: server, public key, product 43 and both channel keys are
    // set. With the developer default removed, a check asks for the release channel.
    void SetUp() override {
        defaults().setObject(HVXUpdateServerKey, server.address());
        defaults().setObject(HVXUpdatePublicKeyKey, keys.publicKeyBase64());
        defaults().removeObjectForKey(HVXUpdateTestDeveloperChannel);
        manager.setProductNumber(43);
        manager.setChannelKeys({{"release", kReleaseKey}, {"developer", kDeveloperKey}});
        // Records the program path instead of starting anything, so a test can install and go on.
        HVXUpdater::setRelaunchHandler([this](const QString& program) { relaunched = program; });
        HVXUpdater::setTimeoutInterval(10);
        HVXUpdateManager::setErrorPresenter([this](const HVXError& error) { shown.append(error); });
        previousBeep = HVXSetBeepHandler([this] { ++beeps; });
        observer = HVXNotificationCenter::defaultCenter().addObserver(
            HVXUpdateNotification, &manager, [this](const HVXNotification&) { ++notifications; });
    }

    void TearDown() override {
        // These handlers capture the fixture, which is destroyed after the test, so they must not
        // outlive it.
        HVXSetBeepHandler(previousBeep);
        HVXUpdateManager::setErrorPresenter(nullptr);
        HVXUpdater::setRelaunchHandler(nullptr);
        for (const QString& key :
             {HVXUpdateServerKey, HVXUpdatePublicKeyKey, HVXUpdateTestDeveloperChannel})
            defaults().removeObjectForKey(key);
    }

    // The server answers the feed path with the appcast and "/update.tgz" with the archive.
    void serve(const QByteArray& feed, const QByteArray& archive) {
        // Feed and archive are captured by value because requests arrive after serve has returned.
        server.setHandler([feed, archive](const HVXCannedRequest& request) {
            if (request.path.startsWith("/appcasts/"))
                return HVXCannedAnswer{200, feed, "application/rss+xml"};
            if (request.path == "/update.tgz")
                return HVXCannedAnswer{200, archive, "application/gzip"};
            return HVXCannedAnswer{404, "", "text/plain"};
        });
    }

    // A feed offering archive as version 2.0, signed by the test keys.
    void serveSignedUpdate(const QByteArray& archive) {
        // Length and signature are both taken from the archive itself, so the feed and the
        // download agree.
        serve(appcast(
                  {{"2.0", server.address() + "/update.tgz", archive.size(), keys.sign(archive)}}),
              archive);
    }

    // Waits until the check has ended: a notification, a shown error or nothing in progress.
    bool waitForOutcome() {
        // An update that is ready to install still counts as in progress. For that outcome the
        // wait runs its full 20 seconds and the second condition gives the answer, so tests
        // expecting an update wait for it directly.
        return QTest::qWaitFor([this] { return !manager.isUpdateInProgress(); }, 20000) ||
               manager.isUpdateAvailable();
    }

    // The order of these members matters: the updater is built from the sandbox and the manager
    // from the updater. Destruction runs backwards, so the observer goes first and the manager
    // goes before the updater it refers to.
    HVXCannedAnswerServer server;
    KeyPair keys = KeyPair::make();
    Sandbox sandbox;
    HVXUpdater updater{sandbox.bundle()};
    HVXUpdateManager manager{updater};
    QString relaunched;
    QList<HVXError> shown;
    int beeps = 0;
    int notifications = 0;
    std::function<void()> previousBeep;
    HVXNotificationObserver observer;
};

}  // namespace

TEST_F(HVXUpdateManagerTest, UserCheckDownloadsVerifiesUnpacksThenInstallsOnRequest) {
    serveSignedUpdate(tarGz(newProgramEntries()));
    testing::internal::CaptureStderr();
    manager.checkForUpdatesInBackground();
    // The notification comes only after download, verification and unpacking, so one wait covers
    // the whole background part.
    ASSERT_TRUE(QTest::qWaitFor([this] { return notifications > 0; }, 20000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(manager.isUpdateAvailable());
    EXPECT_TRUE(manager.isRequestedCheck());
    EXPECT_FALSE(manager.isUpdateRequired());
    EXPECT_TRUE(manager.hasDoneUpdateCheck());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_NE(log.find("Update version 2.0 found."), std::string::npos);
    EXPECT_EQ(log.find(kReleaseKey.toStdString()), std::string::npos);
    // The feed is asked for first and the archive after it.
    ASSERT_GE(server.requestCount(), 2);
    EXPECT_EQ(server.requests().first().path, "/appcasts/43/release?key=" + kReleaseKey);
    // Ready, not installed.
    EXPECT_EQ(sandbox.read("App/bin/harmovexia"), "old program");

    manager.install();
    EXPECT_EQ(sandbox.read("App/bin/harmovexia"), "new program");
    EXPECT_EQ(sandbox.read("App/share/current"), "new data");
    // old.txt is not in the new archive; its absence shows that the folder was replaced and not
    // merged.
    EXPECT_FALSE(QFile::exists(sandbox.installFolder() + "/share/old.txt"));
    // Hidden names are listed too, so a staging or backup folder left beside "App" would show up
    // here.
    EXPECT_EQ(sandbox.rootEntries(), QStringList{"App"});
    EXPECT_EQ(relaunched, sandbox.program());
    EXPECT_FALSE(manager.isUpdateInProgress());
}

TEST_F(HVXUpdateManagerTest, DefaultSettingsContactNothing) {
    defaults().removeObjectForKey(HVXUpdateServerKey);
    manager.setChannelKeys({});
    // The counter is static and earlier tests have raised it, so only the difference tells
    // something.
    const int transfers = HVXBasicUpdateDriver::transferCount();
    manager.checkForUpdatesInBackground();
    manager.checkForUpdatesInBackgroundIfNeeded();
    manager.setChannelKeys({{"release", kReleaseKey}});
    manager.checkForUpdatesInBackground();
    manager.checkForUpdatesInBackgroundIfNeeded();
    // Four checks, two beeps: a user check that cannot start answers with one, while the silent
    // checks here stay quiet.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(HVXBasicUpdateDriver::transferCount(), transfers);
    EXPECT_EQ(server.requestCount(), 0);
    // A silent check without a feed runs again at the next chance.
    EXPECT_FALSE(manager.hasDoneUpdateCheck());
}

TEST_F(HVXUpdateManagerTest, FeedURLFollowsProductChannelAndKey) {
    // testDeveloper goes through the user defaults and useDeveloper through the manager's setter;
    // either of them alone selects the developer channel.
    struct Case {
        const char* name;
        qint64 product;
        bool testDeveloper;
        bool useDeveloper;
        QMap<QString, QString> keys;
        QString expected;
        const char* logged;
    };
    const QString release = server.address() + "/appcasts/43/release?key=" + kReleaseKey;
    const QString developer = server.address() + "/appcasts/43/developer?key=" + kDeveloperKey;
    // Without a developer key the developer channel yields no address at all: the release key is
    // not used in its place. A product of -1 stands for none.
    const QList<Case> cases = {
        {"no product",
         -1,
         false,
         false,
         {{"release", kReleaseKey}},
         {},
         "No update channel number specified"},
        {"test default wins",
         43,
         true,
         false,
         {{"release", kReleaseKey}, {"developer", kDeveloperKey}},
         developer,
         ""},
        {"developer channel",
         43,
         false,
         true,
         {{"release", kReleaseKey}, {"developer", kDeveloperKey}},
         developer,
         ""},
        {"no developer key",
         43,
         true,
         false,
         {{"release", kReleaseKey}},
         {},
         "No valid channel key found"},
        {"empty release key",
         43,
         false,
         false,
         {{"release", ""}},
         {},
         "No valid channel key found"},
        {"release",
         43,
         false,
         false,
         {{"release", kReleaseKey}, {"developer", kDeveloperKey}},
         release,
         ""},
    };
    // All rows share one manager, so each sets every input again and does not depend on the row
    // before.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        manager.setProductNumber(row.product);
        defaults().setBool(HVXUpdateTestDeveloperChannel, row.testDeveloper);
        manager.setUseDeveloperChannel(row.useDeveloper);
        manager.setChannelKeys(row.keys);
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.feedURLString(updater), row.expected);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(row.logged), std::string::npos);
        // The address carries the channel key, so it must not be logged, not even when it is built
        // successfully.
        EXPECT_EQ(log.find("key="), std::string::npos);
    }
}

TEST_F(HVXUpdateManagerTest, RequiredFlagRisesOnlyForNewerRequiredItems) {
    struct Case {
        const char* name;
        bool before;
        QList<Item> items;
        bool after;
    };
    // The sandbox program is version 1.0. So 1.0.1 counts as newer and raises the flag, while 1.0
    // and 0.9 do not, whatever their required value says. A newer item that is not required leaves
    // a raised flag as it was.
    const QList<Case> cases = {
        {"required true", false, {{"2.0", "https://h/a", 1, "c2ln", "true"}}, true},
        {"required 1", false, {{"1.0.1", "https://h/a", 1, "c2ln", "1"}}, true},
        {"newer but not required", false, {{"2.0", "https://h/a", 1, "c2ln"}}, false},
        {"required but not newer",
         false,
         {{"1.0", "https://h/a", 1, "c2ln", "true"}, {"0.9", "https://h/a", 1, "c2ln", "YES"}},
         false},
        {"not required keeps it set", true, {{"2.0", "https://h/a", 1, "c2ln", "false"}}, true},
        {"required no", false, {{"2.0", "https://h/a", 1, "c2ln", "no"}}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The flag stays up once raised, so each row needs a manager of its own.
        HVXUpdateManager fresh(updater);
        // Raises the flag the way a feed would, with a required item of version 9.
        if (row.before)
            fresh.didFinishLoadingAppcast(
                updater,
                *HVXAppcast::parse(appcast({{"9", "https://h/a", 1, "c2ln", "1"}}), nullptr));
        // The result of parse is dereferenced unchecked, which relies on the fixture's feed being
        // well formed.
        fresh.didFinishLoadingAppcast(updater, *HVXAppcast::parse(appcast(row.items), nullptr));
        EXPECT_EQ(fresh.isUpdateRequired(), row.after);
        // The row's manager was built on the same updater. The fixture's manager becomes its
        // delegate again before the row's one is destroyed.
        updater.setDelegate(&manager);
    }
    // Only "not found" clears it.
    manager.didFinishLoadingAppcast(
        updater, *HVXAppcast::parse(appcast({{"2.0", "https://h/a", 1, "c2ln", "1"}}), nullptr));
    manager.updaterDidNotFindUpdate(updater);
    EXPECT_FALSE(manager.isUpdateRequired());
}

TEST_F(HVXUpdateManagerTest, UnverifiedOrUnsafeUpdatesAreRefusedAndLeaveNothing) {
    const QByteArray good = tarGz(newProgramEntries());
    QByteArray flipped = good;
    // Flipping one bit keeps the size as declared, so only the signature can tell the difference.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    const KeyPair other = KeyPair::make();
    // The extra entry follows a complete good update, so it alone is the reason for a refusal.
    auto unsafe = [](const QList<Entry>& extra) { return tarGz(newProgramEntries() + extra); };
    // found tells whether the feed offers something the manager tries to fetch. If so, the refusal
    // is a shown error; if not, the check ends as "no update" with a notification.
    struct Case {
        const char* name;
        QByteArray feed;
        QByteArray archive;
        QString publicKey;
        bool found;
    };
    const QString url = server.address() + "/update.tgz";
    const QString key = keys.publicKeyBase64();
    const QByteArray dotdot = unsafe({{"../x", Entry::File, "evil"}});
    const QByteArray absolute = unsafe({{"/etc/x", Entry::File, "evil"}});
    const QByteArray outside = unsafe({{"share/l", Entry::Symlink, "../../../x"}});
    // Properly signed and harmless to unpack, but without bin/harmovexia there is nothing to run.
    const QByteArray noProgram = tarGz({{"share/new.txt", Entry::File, "new data"}});
    // Most rows are signed with the right key, so something other than the signature must refuse
    // them. In "longer than declared" the signature covers exactly the first size - 1 bytes: a
    // download cut off at the declared length would pass verification, so the extra byte itself
    // has to be noticed. "Shorter than declared" signs one byte more than the server sends.
    const QList<Case> cases = {
        {"flipped byte", appcast({{"2.0", url, good.size(), keys.sign(good)}}), flipped, key, true},
        {"other key", appcast({{"2.0", url, good.size(), other.sign(good)}}), good, key, true},
        {"no signature", appcast({{"2.0", url, good.size(), ""}}), good, key, false},
        {"empty key setting", appcast({{"2.0", url, good.size(), keys.sign(good)}}), good, "",
         true},
        {"longer than declared",
         appcast({{"2.0", url, good.size() - 1, keys.sign(good.chopped(1))}}), good, key, true},
        {"shorter than declared", appcast({{"2.0", url, good.size() + 1, keys.sign(good + "x")}}),
         good, key, true},
        {"not newer", appcast({{"1.0", url, good.size(), keys.sign(good)}}), good, key, false},
        {"parent entry", appcast({{"2.0", url, dotdot.size(), keys.sign(dotdot)}}), dotdot, key,
         true},
        {"absolute entry", appcast({{"2.0", url, absolute.size(), keys.sign(absolute)}}), absolute,
         key, true},
        {"link outside", appcast({{"2.0", url, outside.size(), keys.sign(outside)}}), outside, key,
         true},
        {"no program", appcast({{"2.0", url, noProgram.size(), keys.sign(noProgram)}}), noProgram,
         key, true},
        {"plain http elsewhere",
         appcast({{"2.0", "http://192.0.2.1/u.tgz", good.size(), keys.sign(good)}}), good, key,
         true},
        {"file address", appcast({{"2.0", "file:///etc/passwd", good.size(), keys.sign(good)}}),
         good, key, true},
        {"ftp address", appcast({{"2.0", "ftp://127.0.0.1/u.tgz", good.size(), keys.sign(good)}}),
         good, key, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        shown.clear();
        notifications = 0;
        serve(row.feed, row.archive);
        // The public key is part of the row and has to be in the defaults before the check starts.
        defaults().setObject(HVXUpdatePublicKeyKey, row.publicKey);
        manager.checkForUpdatesInBackground();
        ASSERT_TRUE(waitForOutcome());
        EXPECT_FALSE(manager.isUpdateAvailable());
        // A found update that fails is shown; no update found is announced.
        EXPECT_EQ(shown.size(), row.found ? 1 : 0);
        EXPECT_EQ(notifications, row.found ? 0 : 1);
        if (!shown.isEmpty()) {
            // Different causes reach the user as the same general error.
            EXPECT_EQ(shown.first().domain(), HVXUpdateErrorDomain);
            EXPECT_EQ(shown.first().code(), 1001);
            EXPECT_EQ(shown.first().localizedDescription(), "Error Updating the Application");
        }
        // Installing after a refusal must do nothing: no changed file, nothing left beside "App"
        // and no relaunch.
        manager.install();
        EXPECT_TRUE(sandbox.isUntouched()) << sandbox.rootEntries().join(",").toStdString();
        EXPECT_TRUE(relaunched.isEmpty());
    }
}

TEST_F(HVXUpdateManagerTest, NetworkFailuresAreQuietOnlyForSilentChecks) {
    struct Case {
        const char* name;
        bool requested;
        HVXCannedAnswer answer;
        int shownCount;
        const char* suggestion;
    };
    // The last feed is 1048577 bytes, one more than 1 MB. The redirect counts as a failure like
    // the server error.
    const QList<Case> cases = {
        {"silent, server error", false, {500, "", "text/plain"}, 0, ""},
        {"user, server error", true, {500, "", "text/plain"}, 1, "Please restart the application"},
        {"user, forbidden",
         true,
         {403, "", "text/plain"},
         1,
         "unable to access the update information"},
        {"user, redirect", true, {302, "", "text/plain"}, 1, "Please restart"},
        {"user, not a feed", true, {200, "<rss><channel>", "text/xml"}, 1, "Please restart"},
        {"user, feed over 1 MB",
         true,
         {200, QByteArray(1024 * 1024 + 1, ' '), "text/xml"},
         1,
         "Please restart"},
    };
    defaults().setObject(HVXSupportAddressKey, "help@example.invalid");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        shown.clear();
        // The same answer goes to every path, so the check already fails at the feed.
        server.setAnswer(row.answer);
        testing::internal::CaptureStderr();
        if (row.requested)
            manager.checkForUpdatesInBackground();
        else
            manager.checkForUpdatesInBackgroundIfNeeded();
        ASSERT_TRUE(waitForOutcome());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find(kReleaseKey.toStdString()), std::string::npos);
        // Must stop the test on a mismatch, since shown.first() below needs an element.
        ASSERT_EQ(shown.size(), row.shownCount);
        // A failed check does not count as done, so a later silent check may try again.
        EXPECT_FALSE(manager.hasDoneUpdateCheck());
        if (row.shownCount) {
            const QString suggestion =
                shown.first().userInfo().value(HVXLocalizedRecoverySuggestionErrorKey).toString();
            EXPECT_TRUE(suggestion.contains(row.suggestion)) << suggestion.toStdString();
            // The support address belongs to the general "please restart" advice; the text for a
            // 403 answer leaves it out.
            EXPECT_EQ(suggestion.contains("help@example.invalid"),
                      !suggestion.contains("unable to access"));
        }
    }
    defaults().removeObjectForKey(HVXSupportAddressKey);
    // No row posts a notification, since a failure is not the same as "no update found".
    EXPECT_EQ(notifications, 0);
}

TEST_F(HVXUpdateManagerTest, SilentCheckRunsOncePerRunUnlessSleepCancelsAnUpdate) {
    // A feed without items is a valid answer and ends the check as "not found", with one
    // notification.
    serve(appcast({}), {});
    manager.checkForUpdatesInBackgroundIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([this] { return notifications == 1; }, 20000));
    EXPECT_FALSE(manager.isRequestedCheck());
    EXPECT_FALSE(manager.isUpdateAvailable());
    manager.checkForUpdatesInBackgroundIfNeeded();
    // Gives a wrongly started second check time to reach the server before the requests are
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 1);

    // A sleep during an update cancels it and lets the next silent check run.
    const QByteArray archive = tarGz(newProgramEntries());
    serveSignedUpdate(archive);
    manager.checkForUpdatesInBackground();
    ASSERT_TRUE(QTest::qWaitFor([this] { return manager.isUpdateAvailable(); }, 20000));
    // Ready to install but still in progress, which is why the sleep below has something to
    // cancel.
    EXPECT_TRUE(manager.isUpdateInProgress());
    // Called directly, in place of a real sleep of the system.
    manager.workspaceWillSleep();
    EXPECT_FALSE(manager.isUpdateInProgress());
    EXPECT_FALSE(manager.hasDoneUpdateCheck());
    EXPECT_TRUE(sandbox.isUntouched());
    // The cancelled update is gone, so a late install must not touch the program.
    manager.install();
    EXPECT_TRUE(sandbox.isUntouched());
    // With nothing in progress the beep answers nothing.
    manager.cancel();
    EXPECT_EQ(beeps, 0);
}

TEST_F(HVXUpdateManagerTest, HangingServerTimesOutAndCancelNeverWaits) {
    HVXUpdater::setTimeoutInterval(0.5);
    // The answer is held back far longer than the half second allowed above, so the timeout ends
    // the check.
    server.setAnswer({200, appcast({}), "text/xml", 60000});
    manager.checkForUpdatesInBackground();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(shown.size(), 1);
    // The loader's error lies two levels down: the shown error wraps one that wraps it.
    EXPECT_EQ(shown.first().underlyingError().underlyingError().code(), HVXLoaderTimedOutError);

    // A download held back by the server is dropped at once by cancel.
    HVXUpdater::setTimeoutInterval(60);
    const QByteArray archive = tarGz(newProgramEntries());
    const QByteArray feed =
        appcast({{"2.0", server.address() + "/update.tgz", archive.size(), keys.sign(archive)}});
    // The feed is answered at once and only the archive is held back, so the check gets as far as
    // the download.
    server.setHandler([feed](const HVXCannedRequest& request) {
        if (request.path.startsWith("/appcasts/")) return HVXCannedAnswer{200, feed, "text/xml"};
        return HVXCannedAnswer{200, "", "application/gzip", 60000};
    });
    manager.checkForUpdatesInBackground();
    // The requests are the feed that timed out, the second feed and the archive. At three the
    // download is under way, which is the moment cancel has to deal with.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.requestCount() >= 3; }, 20000));
    manager.cancel();
    EXPECT_FALSE(manager.isUpdateInProgress());
    // Cancel returns at once and the removal of temporary files may end later, so the sandbox is
    // polled for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return sandbox.isUntouched(); }, 5000));
}

TEST_F(HVXUpdateManagerTest, ReadOnlyProgramFolderIsReportedAsSuch) {
    const QByteArray archive = tarGz(newProgramEntries());
    serveSignedUpdate(archive);
    // Root writes anywhere, so as root the sandbox becomes a read-only mount instead.
    const bool asRoot = geteuid() == 0;
    const QByteArray root = QFile::encodeName(sandbox.root());
    const QByteArray install = QFile::encodeName(sandbox.installFolder());
    if (asRoot) {
        // Binding the folder onto itself makes it a mount of its own, which can then be made
        // read-only without touching the rest of the file system.
        if (mount(root.constData(), root.constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no bind mount";
        // A second call is needed because Linux ignores the read-only flag when a bind mount is
        // first made.
        if (mount(nullptr, root.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            // Undoes the first mount before skipping, so that the temporary folder can be removed.
            umount2(root.constData(), MNT_DETACH);
            GTEST_SKIP() << "no read-only mount";
        }
    } else {
        // 0555 keeps the folders readable and searchable; only creating, renaming and removing
        // names in them fails.
        chmod(root.constData(), 0555);
        chmod(install.constData(), 0555);
    }
    manager.checkForUpdatesInBackground();
    // Kept and asserted further down: a failing assertion here would leave the test with the
    // folder still read-only.
    const bool ended = waitForOutcome();
    if (asRoot) {
        umount2(root.constData(), MNT_DETACH);
    } else {
        chmod(root.constData(), 0755);
        chmod(install.constData(), 0755);
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(shown.size(), 1);
    // Unlike the failures of a found update, this one is shown as the updater's own error, so the
    // user learns the cause.
    EXPECT_EQ(shown.first().domain(), HVXUpdaterErrorDomain);
    EXPECT_EQ(shown.first().code(), HVXRunningFromReadOnlyLocationError);
    EXPECT_TRUE(sandbox.isUntouched());
}

// Stands outside the fixture because its server needs a certificate from the start. It therefore
// sets the defaults and the presenter itself and clears them at the end.
TEST(HVXUpdateManagerTLS, FeedOverHTTPSIsTrustedOnlyWithItsAuthority) {
    QTemporaryDir folder;
    const HVXTestCertificates certificates = HVXTestCertificates::makeInFolder(folder.path());
    // An empty key path means that no certificates could be made.
    ASSERT_FALSE(certificates.keyPath.isEmpty());
    HVXCannedAnswerServer server(certificates.certificatePath, certificates.keyPath);
    // An empty feed is enough, since the test is about the connection and not about an update.
    server.setAnswer({200, appcast({}), "application/rss+xml"});
    ASSERT_TRUE(server.address().startsWith("https://"));
    defaults().setObject(HVXUpdateServerKey, server.address());
    Sandbox sandbox;
    HVXUpdater updater(sandbox.bundle());
    HVXUpdateManager manager(updater);
    manager.setProductNumber(43);
    manager.setChannelKeys({{"release", kReleaseKey}});
    QList<HVXError> shown;
    HVXUpdateManager::setErrorPresenter([&](const HVXError& error) { shown.append(error); });
    int notifications = 0;
    const HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXUpdateNotification, &manager, [&](const HVXNotification&) { ++notifications; });

    testing::internal::CaptureStderr();
    manager.checkForUpdatesInBackground();
    // No authority is set yet, so the server's certificate cannot be verified and the check must
    // end in an error.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kReleaseKey.toStdString()), std::string::npos);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().underlyingError().underlyingError().code(),
              HVXLoaderSecureConnectionFailedError);
    EXPECT_EQ(notifications, 0);
    // The handshake fails before a request is sent, so the channel key in the path never leaves
    // the program.
    EXPECT_EQ(server.requestCount(), 0);

    // The only change for the second check is the authority file; the same manager and server now
    // succeed.
    HVXUpdater::setCertificateAuthorityFile(certificates.authorityPath);
    manager.checkForUpdatesInBackground();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications == 1; }, 20000));
    // The authority, the presenter and the server setting outlast this test, and the presenter
    // refers to local variables, so all are reset before the remaining assertions may leave.
    HVXUpdater::setCertificateAuthorityFile({});
    HVXUpdateManager::setErrorPresenter(nullptr);
    defaults().removeObjectForKey(HVXUpdateServerKey);
    EXPECT_EQ(shown.size(), 1);
    // Only the second check got through to the server.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().path, "/appcasts/43/release?key=" + kReleaseKey);
}

TEST_F(HVXUpdateManagerTest, RefusedChecksLogAndBeepInTheirOrder) {
    struct Case {
        const char* name;
        bool requested;
        QMap<QString, QString> keys;
        qint64 product;
        QString server;
        const char* logged;
    };
    const QMap<QString, QString> keys{{"release", kReleaseKey}};
    // With both keys and product missing, a user check complains about the keys and a silent one
    // about the product, so the two kinds do not test their conditions in the same order. The
    // silent one beeps here as well.
    const QList<Case> cases = {
        {"user, no keys before no product",
         true,
         {},
         -1,
         server.address(),
         "No channel keys found"},
        {"user, no product", true, keys, -1, server.address(),
         "No update channel number specified"},
        {"user, no server", true, keys, 43, "", "No update server found"},
        {"silent, no product",
         false,
         {},
         -1,
         server.address(),
         "No update channel number specified"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The count is per row; each refused check has to beep exactly once.
        beeps = 0;
        manager.setChannelKeys(row.keys);
        manager.setProductNumber(row.product);
        defaults().setObject(HVXUpdateServerKey, row.server);
        testing::internal::CaptureStderr();
        row.requested ? manager.checkForUpdatesInBackground()
                      : manager.checkForUpdatesInBackgroundIfNeeded();
        EXPECT_NE(testing::internal::GetCapturedStderr().find(row.logged), std::string::npos);
        EXPECT_EQ(beeps, 1);
        EXPECT_FALSE(manager.isUpdateInProgress());
    }
    EXPECT_EQ(server.requestCount(), 0);

    // While a check runs, a user check beeps and a silent one does nothing.
    defaults().setObject(HVXUpdateServerKey, server.address());
    manager.setProductNumber(43);
    manager.setChannelKeys(keys);
    // The delay keeps the first check running while the next two calls are made.
    server.setAnswer({200, appcast({}), "text/xml", 300});
    manager.checkForUpdatesInBackground();
    beeps = 0;
    manager.checkForUpdatesInBackground();
    manager.checkForUpdatesInBackgroundIfNeeded();
    // The one beep comes from the user check.
    EXPECT_EQ(beeps, 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return notifications == 1; }, 20000));
    // The silent call in between did not turn the running user check into a silent one.
    EXPECT_TRUE(manager.isRequestedCheck());
    EXPECT_FALSE(manager.isUpdateAvailable());
    EXPECT_EQ(server.requestCount(), 1);
    // The driver is gone once the check has ended.
    EXPECT_FALSE(manager.updateDriver());
}
