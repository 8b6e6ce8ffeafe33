/*
 * Runs SafeFileCopy on real files in a temporary folder and checks three things after each kind of
 * ending: the outcome, the content under the final name, and the temporary files left beside it.
 * The fixture provides a source file and an empty "out" folder as destination. Copies are stopped
 * through the cancel callback, which counts its calls and acts on the second one; the same trick
 * serves for cancelling and for killing a forked child in mid-copy. Leftovers of the killed
 * children are then aged by hand, so that the next copy takes them for those of an earlier run.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <csignal>

#include "CopyTestFiles.h"
#include "Harmovexia/tageditor/copying/SafeFileCopy.h"
#include "platform/foundation/HVXEarlierRunLeftovers.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// QDir leaves hidden entries out unless asked, so the filter names them as well. The result is
// sorted by name without regard to case, which is QDir's default and matters where a whole list is
// compared.
QStringList temporaryFiles(const QString& folder) {
    return QDir(folder).entryList({QString(SafeFileCopy::kTemporaryPrefix) + u'*'},
                                  QDir::Files | QDir::Hidden);
}

class SafeFileCopyTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        QDir().mkpath(path("out"));
        // Three chunks, so a copy can be stopped halfway.
        writeFile(path("song.mp3"), QByteArray(3 << 20, 'n'));
    }
};

}  // namespace

TEST_F(SafeFileCopyTest, CopiesTheBytesAndModeAndLeavesNoTemporaryFile) {
    ::chmod(QFile::encodeName(path("song.mp3")).constData(), 0640);
    const auto result = SafeFileCopy::copyFile(path("song.mp3"), path("out/song.mp3"), {});
    EXPECT_EQ(result.outcome, SafeFileCopy::Outcome::Copied);
    EXPECT_EQ(readFile(path("out/song.mp3")), readFile(path("song.mp3")));
    struct stat copied;
    ASSERT_EQ(::stat(QFile::encodeName(path("out/song.mp3")).constData(), &copied), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions. 0640 differs from
    // the 0644 that a new file gets under the common umask 022, so a copy that ignored the
    // source's mode would show.
    EXPECT_EQ(copied.st_mode & 0777, 0640u);
    EXPECT_TRUE(temporaryFiles(path("out")).isEmpty());
}

TEST_F(SafeFileCopyTest, NeverReplacesWhatItWasNotToldToAndRemovesEveryPartialCopy) {
    struct Row {
        const char* name;
        bool existing;
        SafeFileCopy::CancelCheck isCancelled;
        SafeFileCopy::RemoveExisting removeExisting;
        SafeFileCopy::Outcome outcome;
        QByteArray left;
    };
    int checks = 0;
    // The first check answers false and the second true, so the copy has begun when it is told to
    // stop. The counter is captured by reference: rows hold copies of this callback, yet all of
    // them count in the one variable that the loop resets.
    const SafeFileCopy::CancelCheck cancelHalfway = [&] { return ++checks > 1; };
    const SafeFileCopy::RemoveExisting refuse = [](QString* error) {
        *error = QStringLiteral("refused");
        return false;
    };
    // In the row "cancelled while replacing" both callbacks would stop the copy. Expecting
    // Cancelled and not RemoveFailed there fixes the order: the cancel check comes before the old
    // file is touched.
    const Row rows[] = {
        {"an existing file without replacing",
         true,
         {},
         {},
         SafeFileCopy::Outcome::CopyFailed,
         "old"},
        {"cancelled halfway", false, cancelHalfway, {}, SafeFileCopy::Outcome::Cancelled, {}},
        {"cancelled while replacing", true, cancelHalfway, refuse, SafeFileCopy::Outcome::Cancelled,
         "old"},
        {"the old file cannot be moved aside",
         true,
         {},
         refuse,
         SafeFileCopy::Outcome::RemoveFailed,
         "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        checks = 0;
        // Each row starts from a known destination, either absent or holding "old", whatever the
        // row before left. For an absent file the expected content is an empty byte array.
        QFile::remove(path("out/song.mp3"));
        if (row.existing) writeFile(path("out/song.mp3"), "old");
        const auto result = SafeFileCopy::copyFile(path("song.mp3"), path("out/song.mp3"),
                                                   row.isCancelled, row.removeExisting);
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(QFile::exists(path("out/song.mp3")), row.existing);
        EXPECT_EQ(readFile(path("out/song.mp3")), row.left);
        EXPECT_TRUE(temporaryFiles(path("out")).isEmpty());
    }
}

TEST_F(SafeFileCopyTest, ReplacesOnlyRegularFilesAndOnlyOnceTheCopyIsComplete) {
    writeFile(path("out/song.mp3"), "old");
    QByteArray seenAtRemoval;
    const auto result =
        SafeFileCopy::copyFile(path("song.mp3"), path("out/song.mp3"), {}, [&](QString*) {
            // Reading the destination inside the callback shows that the old content is still
            // whole when its removal is requested. The callback then has to clear the name itself
            // and report whether it managed to.
            seenAtRemoval = readFile(path("out/song.mp3"));
            return QFile::remove(path("out/song.mp3"));
        });
    EXPECT_EQ(result.outcome, SafeFileCopy::Outcome::Copied);
    EXPECT_EQ(seenAtRemoval, "old");
    EXPECT_EQ(readFile(path("out/song.mp3")), readFile(path("song.mp3")));

    QDir().mkpath(path("out/folder.mp3"));
    bool removed = false;
    // The callback would record a call and agree to the removal, so the flag staying false shows
    // that a folder is turned down before removal is even asked for.
    const auto folder = SafeFileCopy::copyFile(path("song.mp3"), path("out/folder.mp3"), {},
                                               [&](QString*) { return removed = true; });
    EXPECT_EQ(folder.outcome, SafeFileCopy::Outcome::CopyFailed);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(QFileInfo(path("out/folder.mp3")).isDir());
}

TEST_F(SafeFileCopyTest, TellsTheSameFileThroughLinks) {
    // The link points back at the folder that holds song.mp3, so out/link/song.mp3 is a second
    // path to the same file. A comparison of path strings would call them different.
    ASSERT_TRUE(QFile::link(folder(), path("out/link")));
    EXPECT_TRUE(SafeFileCopy::isSameFile(path("song.mp3"), path("out/link/song.mp3")));
    writeFile(path("out/song.mp3"), "other");
    EXPECT_FALSE(SafeFileCopy::isSameFile(path("song.mp3"), path("out/song.mp3")));
}

TEST_F(SafeFileCopyTest, AKilledCopyLeavesNothingUnderTheFinalName) {
    writeFile(path("out/kept.mp3"), "old");
    const auto copyInAChildKilledHalfway = [&](const QString& destination, bool replacing) {
        // The copy runs in a child process because SIGKILL cannot be caught: no destructor or
        // cleanup code runs, as in a real crash. If the copy ends without being killed, _exit
        // leaves at once without running the test program's exit handlers, and the parent's check
        // of the status fails.
        const pid_t child = ::fork();
        if (child == 0) {
            int checks = 0;
            SafeFileCopy::copyFile(
                path("song.mp3"), destination,
                [&] {
                    if (++checks > 1) ::raise(SIGKILL);
                    return false;
                },
                replacing ? SafeFileCopy::RemoveExisting([](QString*) { return true; })
                          : SafeFileCopy::RemoveExisting());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    };
    copyInAChildKilledHalfway(path("out/new.mp3"), false);
    copyInAChildKilledHalfway(path("out/kept.mp3"), true);
    EXPECT_FALSE(QFile::exists(path("out/new.mp3")));
    EXPECT_EQ(readFile(path("out/kept.mp3")), "old");

    // The next run's first copy into the folder removes what the killed ones left, and nothing
    // that a copy running now might be writing or that only looks alike.
    const QStringList killed = temporaryFiles(path("out"));
    ASSERT_EQ(killed.size(), 2);
    // The two entries are the access and the modification time, both one hour before this process
    // started, so the files look older than this run.
    const timespec beforeThisRun[2] = {{HVXProcessStartTime().toSecsSinceEpoch() - 3600, 0},
                                       {HVXProcessStartTime().toSecsSinceEpoch() - 3600, 0}};
    for (const QString& name : killed) {
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path("out/" + name)).constData(),
                              beforeThisRun, 0),
                  0);
    }
    // Each of the two names differs from a real leftover in one respect: the first fits the
    // pattern but keeps its fresh time, the second is made old but has a hyphen in its suffix.
    // Either one being removed would mean that age or name was not checked.
    const QString running = QString(SafeFileCopy::kTemporaryPrefix) + "Run123";
    const QString lookalike = QString(SafeFileCopy::kTemporaryPrefix) + "abc-12";
    writeFile(path("out/" + running), "being written");
    writeFile(path("out/" + lookalike), "not ours");
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path("out/" + lookalike)).constData(),
                          beforeThisRun, 0),
              0);
    EXPECT_EQ(SafeFileCopy::copyFile(path("song.mp3"), path("out/next.mp3"), {}).outcome,
              SafeFileCopy::Outcome::Copied);
    // The lookalike comes first because the listing ignores case: "abc-12" sorts before "Run123",
    // although a capital R has the lower character code.
    EXPECT_EQ(temporaryFiles(path("out")), (QStringList{lookalike, running}));
}
