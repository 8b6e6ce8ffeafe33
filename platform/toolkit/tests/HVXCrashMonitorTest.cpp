/*
 * Checks that paths left recorded by one crash monitor are reported by the next one on the same
 * file, and that the recursive search turns files and folders into one flat list. Both tests work
 * in the fixture's temporary folder and use names with a newline and a byte that is not valid
 * UTF-8, which must come through unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/foundation/HVXFilePath.h"
#include "platform/toolkit/HVXCrashMonitor.h"
#include "platform/toolkit/HVXFileSearch.h"
#include "tests/support/HVXTestSupport.h"

class CrashMonitor : public HVXTemporaryFolderTest {};

TEST_F(CrashMonitor, PathsLeftByAnAbnormalEndAreReportedOnce) {
    const QString file = path("AnalysisPaths.txt");
    const QString oddName = HVXFilePath::fromNative("/music/line\nfeed \xff.mp3");
    {
        // Leaving this scope with two paths still recorded stands for the abnormal end, so
        // destroying the monitor must not clear the file.
        HVXCrashMonitor crashed(file);
        crashed.addPath("/music/a.mp3");
        crashed.addPath("/music/b.mp3");
        crashed.addPath(oddName);
        crashed.removePath("/music/a.mp3");
    }
    HVXCrashMonitor next(file);
    EXPECT_EQ(next.reportPathsIfNeeded(), (QStringList{"/music/b.mp3", oddName}));
    EXPECT_TRUE(next.lastCrashDate());
    EXPECT_TRUE(next.reportPathsIfNeeded().isEmpty());

    next.addPath("/music/c.mp3");
    next.removeAllPaths();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(HVXCrashMonitor(file).reportPathsIfNeeded().isEmpty());
}

TEST_F(CrashMonitor, RecursiveSearchListsFilesSortedAndPassesOtherPathsOn) {
    QDir(folder()).mkpath("top/sub");
    for (const char* name : {"top/b.mp3", "top/sub/a.mp3", "top/.hidden", "single.wav"}) {
        QFile created(path(name));
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    const QString latin1 = HVXFilePath::fromNative("top/sub/caf\xe9\n.wav");
    ASSERT_TRUE(::close(::creat(HVXFilePath::toNative(path(latin1)).constData(), 0644)) == 0);
    // A link back up is not followed, and a fifo is no song.
    ASSERT_EQ(::symlink("..", HVXFilePath::toNative(path("top/sub/up")).constData()), 0);
    ASSERT_EQ(::mkfifo(HVXFilePath::toNative(path("top/fifo")).constData(), 0644), 0);
    // Results follow the order of the arguments, with the files of a folder sorted in its place
    // and a missing path passed on as given.
    EXPECT_EQ(
        HVXFilePathsByRecursivelySearchingPaths({path("single.wav"), path("top"), path("missing")}),
        (QStringList{path("single.wav"), path("top/.hidden"), path("top/b.mp3"),
                     path("top/sub/a.mp3"), path(latin1), path("missing")}));
    ::unlink(HVXFilePath::toNative(path(latin1)).constData());
}
