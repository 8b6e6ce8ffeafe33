/*
 * Tests the question of whether a folder may hold a given inode, and when an earlier reading of
 * the folder may answer it. The fixture puts a.mp3 in one folder and b.mp3 in another; moving
 * b.mp3 across changes the first folder's contents, and its modification and change times reveal
 * that. The duration given to the constructor decides how soon a reading may be kept.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <chrono>

#include "platform/foundation/HVXFolderInodes.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// The two times that show a folder has changed. They are compared to the nanosecond, and a
// difference in either one makes the stamps unequal.
struct Stamps {
    timespec modified;
    timespec changed;
    bool operator==(const Stamps& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return same(modified, other.modified) && same(changed, other.changed);
    }
};

struct stat statusOf(const QString& path) {
    // The result of stat is not checked: for a missing path the zeroed structure comes back, with
    // inode 0.
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

Stamps stampsOf(const QString& folder) {
    const struct stat status = statusOf(folder);
    return {status.st_mtim, status.st_ctim};
}

class HVXFolderInodesTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_music = path(QStringLiteral("Music"));
        m_elsewhere = path(QStringLiteral("Elsewhere"));
        ASSERT_TRUE(QDir().mkpath(m_music) && QDir().mkpath(m_elsewhere));
        ASSERT_TRUE(write(m_music + QStringLiteral("/a.mp3")));
        ASSERT_TRUE(write(m_elsewhere + QStringLiteral("/b.mp3")));
    }
    static bool write(const QString& file) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write("audio") == 5;
    }
    static qint64 inodeOf(const QString& file) { return qint64(statusOf(file).st_ino); }
    // b.mp3 moved into the folder; its inode.
    qint64 moveInB() {
        // A rename within one file system keeps the inode, so the number read here still
        // identifies b.mp3 after the move.
        const qint64 inode = inodeOf(m_elsewhere + QStringLiteral("/b.mp3"));
        EXPECT_TRUE(QFile::rename(m_elsewhere + QStringLiteral("/b.mp3"),
                                  m_music + QStringLiteral("/b.mp3")));
        return inode;
    }

    QString m_music;
    QString m_elsewhere;
};

TEST_F(HVXFolderInodesTest, AKeptReadingAnswersUntilTheFolderChanges) {
    // With a duration of zero even a folder changed just now can have its reading kept, which the
    // default would prevent.
    HVXFolderInodes folders(std::chrono::nanoseconds(0));
    const qint64 b = inodeOf(m_elsewhere + QStringLiteral("/b.mp3"));
    EXPECT_TRUE(folders.mayHold(m_music, inodeOf(m_music + QStringLiteral("/a.mp3"))));
    EXPECT_FALSE(folders.mayHold(m_music, b));
    // Taken after the reading and before the move, so the loop below can tell when the folder's
    // stamps have moved on.
    const Stamps read = stampsOf(m_music);
    moveInB();
    // A change within the same clock tick as the reading keeps the folder's stamps: the folder is
    // touched until they differ, as any later change would make them.
    while (stampsOf(m_music) == read)
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_music).constData(), nullptr, 0), 0);
    EXPECT_TRUE(folders.mayHold(m_music, b));
}

// A folder changed a moment ago may change again without a new stamp: its reading is not kept.
TEST_F(HVXFolderInodesTest, AFolderChangedTooRecentlyIsReadEachTime) {
    // SetUp has only just filled the folder, so the default duration applies to it. Unlike the
    // test above, nothing touches the folder after the move, yet the second question must already
    // see b.mp3.
    HVXFolderInodes folders;
    const qint64 b = inodeOf(m_elsewhere + QStringLiteral("/b.mp3"));
    EXPECT_FALSE(folders.mayHold(m_music, b));
    moveInB();
    EXPECT_TRUE(folders.mayHold(m_music, b));
}

TEST_F(HVXFolderInodesTest, AFolderThatCannotBeReadMayHoldAnything) {
    HVXFolderInodes folders(std::chrono::nanoseconds(0));
    // Only false is a definite answer, so a folder that cannot be listed has to give true,
    // whatever the inode.
    EXPECT_TRUE(folders.mayHold(path(QStringLiteral("Gone")), 1));
    EXPECT_TRUE(folders.mayHold(m_music + QStringLiteral("/a.mp3"), 1)) << "a file, not a folder";
}

}  // namespace
