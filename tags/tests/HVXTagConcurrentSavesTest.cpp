// Saves racing other writers: a save replaces the file only while it is still the file it read,
// so neither a second save's edit nor another program's change is lost, in every format; and a
// save never follows another user's link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <latch>
#include <thread>

#include "HVXTagTestFixtures.h"
#include "platform/foundation/HVXError.h"
#include "tags/HVXTag.h"

namespace {

// File times come from a clock that may advance only every few milliseconds: waits until a new
// change would be given a later time than when.
void waitUntilTheClockPasses(const timespec& when) {
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > when.tv_sec || (now.tv_sec == when.tv_sec && now.tv_nsec > when.tv_nsec))
            return;
        std::this_thread::yield();
    }
}

// Another program holding a lock on a file, from its construction until its destruction.
class LockHolder {
public:
    // lock takes the lock on the file open with the flags given; it runs in the other process.
    LockHolder(const QString& file, int flags, bool (*lock)(int)) {
        const QByteArray name = QFile::encodeName(file);
        int locked[2];
        int release[2];
        if (::pipe2(locked, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        m_process = ::fork();
        if (m_process == 0) {
            // The release comes as the end of the pipe, once no one holds its writing end.
            ::close(release[1]);
            const int fd = ::open(name.constData(), flags | O_CLOEXEC);
            const char answer = fd >= 0 && lock(fd) ? 'y' : 'n';
            if (::write(locked[1], &answer, 1) == 1) {
                char end;
                [[maybe_unused]] const ssize_t ignored = ::read(release[0], &end, 1);
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        m_release = release[1];
        char answer = 'n';
        m_locked = m_process > 0 && ::read(locked[0], &answer, 1) == 1 && answer == 'y';
        ::close(locked[0]);
    }
    ~LockHolder() {
        ::close(m_release);
        if (m_process > 0) ::waitpid(m_process, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return m_locked; }

private:
    pid_t m_process = -1;
    int m_release = -1;
    bool m_locked = false;
};

bool recordLock(int fd, int command, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &lock) == 0;
}

class HVXTagConcurrentSavesTest : public HVXTemporaryFolderTest {
protected:
    // A fresh file of the format, at its name in the test's folder.
    QString fresh(const HVXTestSongFile& song) { return HVXTestWriteSongFile(folder(), song); }
    static QString titleOf(const QString& song) {
        const auto tag = HVXTag::tagAtPath(song, true);
        return tag ? tag->title() : QStringLiteral("(unreadable)");
    }
    static QString refusal(const QString& song, const QString& reason) {
        return QStringLiteral("The tag of “%1” was not saved: %2.")
            .arg(QFileInfo(song).fileName(), reason);
    }
};

}  // namespace

TEST_F(HVXTagConcurrentSavesTest, AFileChangedAfterItsReadIsLeftWithTheChange) {
    const struct {
        const char* label;
        std::function<void(const QString&)> change;
        const char* reason;
    } changes[] = {
        {"saved by a second tag",
         [](const QString& song) {
             const auto other = HVXTag::tagAtPath(song);
             ASSERT_TRUE(other);
             other->setTitle(QStringLiteral("Theirs"));
             HVXError error;
             ASSERT_TRUE(other->save(&error)) << error.localizedDescription().toStdString();
         },
         "the file was replaced after it was read"},
        {"written in place by another program",
         [](const QString& song) {
             QFile file(song);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         },
         "another program changed the file after it was read"},
        {"removed", [](const QString& song) { ASSERT_TRUE(QFile::remove(song)); },
         "the file was removed or renamed after it was read"},
        {"changed in place, size and times kept",
         [](const QString& song) {
             // As taggers that keep file times do: a byte changed, the times put back.
             struct stat read;
             ASSERT_EQ(::stat(QFile::encodeName(song).constData(), &read), 0);
             waitUntilTheClockPasses(read.st_ctim);
             const int fd = ::open(QFile::encodeName(song).constData(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             char byte = 0;
             const off_t middle = read.st_size / 2;
             ASSERT_EQ(::pread(fd, &byte, 1, middle), 1);
             byte = char(~byte);
             ASSERT_EQ(::pwrite(fd, &byte, 1, middle), 1);
             const timespec times[2] = {read.st_atim, read.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         },
         "another program changed the file after it was read"},
    };
    for (const HVXTestSongFile& format : kHVXTestSongFiles) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(format.fileName) + ": " + change.label);
            const QString song = fresh(format);
            const auto tag = HVXTag::tagAtPath(song);
            ASSERT_TRUE(tag);
            tag->setTitle(QStringLiteral("Ours"));
            change.change(song);
            const QByteArray changed = QFileInfo::exists(song) ? HVXTestReadFile(song) : "";
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            EXPECT_EQ(error.localizedDescription().toStdString(),
                      refusal(song, QString::fromLatin1(change.reason)).toStdString());
            EXPECT_TRUE((QFileInfo::exists(song) ? HVXTestReadFile(song) : "") == changed)
                << "the other change is kept";
            EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(),
                      QFileInfo::exists(song) ? 1 : 0)
                << "no copy left";
            QFile::remove(song);
        }
    }
}

// Two saves of one file started together, each from its own read: one is saved, the other is
// refused, and the file holds the saved edit.
TEST_F(HVXTagConcurrentSavesTest, OfTwoSavesAtOnceOneIsRefusedAndNoEditIsLost) {
    for (const HVXTestSongFile& format : kHVXTestSongFiles) {
        SCOPED_TRACE(format.fileName);
        const QString song = fresh(format);
        for (int round = 0; round < 15; ++round) {
            const QString titles[2] = {QStringLiteral("First %1").arg(round),
                                       QStringLiteral("Second %1").arg(round)};
            std::shared_ptr<HVXTag> tags[2] = {HVXTag::tagAtPath(song), HVXTag::tagAtPath(song)};
            ASSERT_TRUE(tags[0] && tags[1]);
            bool saved[2] = {};
            std::latch start(2);
            const auto save = [&](int which) {
                tags[which]->setTitle(titles[which]);
                start.arrive_and_wait();
                HVXError error;
                saved[which] = tags[which]->save(&error);
            };
            std::thread first(save, 0);
            std::thread second(save, 1);
            first.join();
            second.join();
            ASSERT_NE(saved[0], saved[1]) << "round " << round;
            EXPECT_EQ(titleOf(song).toStdString(), titles[saved[0] ? 0 : 1].toStdString())
                << "round " << round;
        }
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QFile::remove(song);
    }
}

// A link another user put in a shared folder, naming the user's file, is read but never saved
// through; the reason names the link and its owner.
TEST_F(HVXTagConcurrentSavesTest, ATagSaveNeverFollowsAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link to another user";
    const QString song = fresh(kHVXTestSongFiles[1]);
    const QByteArray before = HVXTestReadFile(song);
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    const QString link = path("shared/track.wav");
    ASSERT_TRUE(QFile::link(song, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    const auto tag = HVXTag::tagAtPath(link);
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Retitled"));
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.localizedDescription().toStdString(),
              refusal(link, QStringLiteral("“%1” is a symbolic link of another user (nobody): it "
                                           "was left as it is, and the file it names was not "
                                           "written")
                                .arg(link))
                  .toStdString());
    EXPECT_EQ(HVXTestReadFile(song), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Any user who may read a song may lock it: no lock a reader can take holds a save back. A lock
// only a writer can take does, and the save is refused when its wait runs out.
TEST_F(HVXTagConcurrentSavesTest, ReadersLocksLeaveASaveFree) {
    const struct {
        const char* label;
        bool (*lock)(int);
    } locks[] = {
        {"flock, shared", [](int fd) { return ::flock(fd, LOCK_SH) == 0; }},
        {"flock, exclusive", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
        {"record read lock", [](int fd) { return recordLock(fd, F_SETLK, F_RDLCK); }},
        {"open file read lock", [](int fd) { return recordLock(fd, F_OFD_SETLK, F_RDLCK); }},
    };
    const QString song = fresh(kHVXTestSongFiles[0]);
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.label);
        const LockHolder reader(song, O_RDONLY, lock.lock);
        ASSERT_TRUE(reader.locked());
        const auto tag = HVXTag::tagAtPath(song);
        ASSERT_TRUE(tag);
        tag->setTitle(QString::fromLatin1(lock.label));
        HVXError error;
        EXPECT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(titleOf(song).toStdString(), lock.label);
    }
}

TEST_F(HVXTagConcurrentSavesTest, AWritersLockRefusesTheSaveAfterItsWait) {
    const QString song = fresh(kHVXTestSongFiles[0]);
    const QByteArray before = HVXTestReadFile(song);
    const LockHolder writer(song, O_RDWR, [](int fd) { return recordLock(fd, F_SETLK, F_WRLCK); });
    ASSERT_TRUE(writer.locked());
    const auto tag = HVXTag::tagAtPath(song);
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Ours"));
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.localizedDescription().toStdString(),
              refusal(song, QStringLiteral("another program kept the file locked")).toStdString());
    EXPECT_EQ(HVXTestReadFile(song), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
