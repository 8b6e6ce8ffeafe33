/*
 * Checks where the instance channel puts its socket, whom it accepts there, and how file paths
 * travel over it. The fixture keeps the user's own runtime and cache folders out of reach, and
 * each test sets XDG_RUNTIME_DIR before it makes a channel. One channel object listens and another
 * forwards, both within this process, so the two ends of a hand-over are seen together. The cases
 * about another user change a folder's owner, which needs root, and skip or expect otherwise
 * without it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTest>

#include "Harmovexia/shell/HVXInstanceChannel.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Stands for somebody else than the user running the tests; it is given to chown and to the
// channel's constructor.
constexpr uid_t kOtherUser = 65534;

// Points the runtime and cache folders into the test's folder for its lifetime.
class HVXInstanceChannelTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        // The runtime folder is only remembered here, as the tests point it at the folder their
        // case is about.
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_cache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("cache"))));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("XDG_CACHE_HOME", m_cache);
    }

    QString makeFolder(const QString& name, mode_t mode) {
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        // The mode is set by chmod after the folder is made, because the umask would cut bits from
        // a mode given at creation.
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        return folder;
    }
    // The fallback place, expected whenever the runtime folder is refused.
    QString cacheInstanceFolder() const {
        return path(QStringLiteral("cache/Harmovexia/instance"));
    }

private:
    QByteArray m_runtime;
    QByteArray m_cache;
};

bool isRoot() { return ::getuid() == 0; }

}  // namespace

TEST_F(HVXInstanceChannelTest, TheSocketLivesOnlyInAPrivateFolderOfTheUser) {
    const QString runtime = makeFolder(QStringLiteral("runtime"), 0700);
    const QString open = makeFolder(QStringLiteral("open"), 0755);
    const QString shared = makeFolder(QStringLiteral("shared"), 01777);
    const QString link = path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(runtime, link));
    const QString foreign = makeFolder(QStringLiteral("foreign"), 0700);
    // Without root the folder keeps its owner and is a plain private one, hence the !isRoot() in
    // its row.
    if (isRoot()) ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), kOtherUser, 0), 0);
    const struct {
        const char* name;
        QString runtimeFolder;
        bool inRuntimeFolder;
    } rows[] = {
        {"private runtime folder", runtime, true},
        {"readable by others", open, false},
        {"writable by all", shared, false},
        {"a link to a private folder", link, false},
        {"relative", QStringLiteral("runtime"), false},
        {"unset", QString(), false},
        {"another user's", foreign, !isRoot()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(row.runtimeFolder));
        const HVXInstanceChannel channel;
        const QString expected = row.inRuntimeFolder ? row.runtimeFolder : cacheInstanceFolder();
        EXPECT_EQ(channel.socketPath(),
                  QDir(expected).filePath(QStringLiteral("harmovexia-instance")));
        // Whichever folder was chosen, it must have ended up private, the fallback included.
        EXPECT_TRUE(HVXInstanceChannel::isPrivateFolder(QFileInfo(channel.socketPath()).path(),
                                                        ::getuid()));
    }
}

TEST_F(HVXInstanceChannelTest, ALooseCacheFolderIsMadePrivateAndAnotherUsersIsRefused) {
    qputenv("XDG_RUNTIME_DIR", QByteArray());
    const QString instance = cacheInstanceFolder();
    ASSERT_TRUE(QDir().mkpath(instance));
    // Open to everybody on purpose: making a channel must tighten the folder, as the check after
    // it shows.
    ASSERT_EQ(::chmod(QFile::encodeName(instance).constData(), 0777), 0);
    EXPECT_EQ(QFileInfo(HVXInstanceChannel().socketPath()).path(), instance);
    EXPECT_TRUE(HVXInstanceChannel::isPrivateFolder(instance, ::getuid()));

    if (!isRoot()) GTEST_SKIP() << "making a folder of another user needs root";
    ASSERT_EQ(::chown(QFile::encodeName(instance).constData(), kOtherUser, 0), 0);
    // With neither folder usable the path stays empty, and both directions answer false.
    HVXInstanceChannel channel;
    EXPECT_TRUE(channel.socketPath().isEmpty());
    EXPECT_FALSE(channel.forward({QStringLiteral("/a")}));
    EXPECT_FALSE(channel.listen([](const QByteArray&) {}));
}

TEST_F(HVXInstanceChannelTest, FilesReachTheRunningInstanceOfTheSameUser) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(makeFolder(QStringLiteral("runtime"), 0700)));
    HVXInstanceChannel server;
    // The server object exists but has not called listen, so there is nothing to connect to.
    EXPECT_FALSE(HVXInstanceChannel().forward({QStringLiteral("/a")})) << "nobody listens yet";
    QList<QByteArray> messages;
    ASSERT_TRUE(server.listen([&](const QByteArray& message) { messages.append(message); }));
    EXPECT_TRUE(HVXInstanceChannel().forward({QStringLiteral("/a"), QStringLiteral("/b c")}));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
    // Each path ends in a null byte: 3 bytes for "/a" and 5 for "/b c" make the 8 given, which the
    // literal's inner nulls make necessary.
    EXPECT_EQ(messages.first(), QByteArray("/a\0/b c\0", 8));
}

TEST_F(HVXInstanceChannelTest, NeitherEndDealsWithAnotherUser) {
    if (!isRoot()) GTEST_SKIP() << "a peer of another user needs root";
    // The instance of the other user listens in that user's private runtime folder.
    const QString runtime = makeFolder(QStringLiteral("runtime"), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), kOtherUser, 0), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // The argument is the user the channel acts for, so a folder owned by kOtherUser counts as its
    // own private one.
    HVXInstanceChannel otherUsersInstance(kOtherUser);
    ASSERT_EQ(QFileInfo(otherUsersInstance.socketPath()).path(), runtime);
    QList<QByteArray> messages;
    ASSERT_TRUE(
        otherUsersInstance.listen([&](const QByteArray& message) { messages.append(message); }));

    // Its socket is this process's: that user's later start does not hand over to it...
    EXPECT_FALSE(HVXInstanceChannel(kOtherUser).forward({QStringLiteral("/a")}));
    // ...and what this process writes to it is ignored.
    QLocalSocket intruder;
    intruder.connectToServer(otherUsersInstance.socketPath());
    ASSERT_TRUE(intruder.waitForConnected(10000));
    intruder.write(QByteArray("/etc/passwd\0", 12));
    intruder.flush();
    // Waiting for the listening end to hang up makes the empty list below mean refused, not merely
    // late.
    QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QLocalSocket::UnconnectedState, 10000);
    EXPECT_TRUE(messages.isEmpty());
}
