/*
 * Runs a real copier on small files and checks the output folder, the Trash, the counts, the log
 * and the questions asked. The fixture replaces the alert with onQuestion and records each name,
 * so no modal dialog opens. A test queues requests and then calls waitUntilDone, whose event loop
 * runs the main-thread blocks the worker depends on. What is checked between the two calls is the
 * state before any such block has run.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "CopyTestFiles.h"
#include "Harmovexia/tageditor/copying/FileCopyingManager.h"
#include "Harmovexia/tageditor/copying/FileCopyingWindowController.h"
#include "Harmovexia/tageditor/copying/SafeFileCopy.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using Answer = FileCopyingManager::OverwriteAnswer;

QString trashPath(const QString& name) {
    return HVXTestHome() + QStringLiteral("/.local/share/Trash/") + name;
}

class FileCopyingManagerTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        QDir().mkpath(path("songs"));
        QDir().mkpath(path("out"));
        // Starting without a Trash folder lets a test conclude from its absence that nothing was
        // moved there.
        QDir(trashPath({})).removeRecursively();
        QDir().mkpath(HVXTestHome() + QStringLiteral("/.local/share"));
        copier.setOverwriteQuestion([this](const QString& name) {
            questions.append(name);
            // Without an onQuestion the default answer skips the file and leaves later ones to be
            // asked about.
            return onQuestion ? onQuestion(name) : Answer{};
        });
    }

    // A generated song, distinct from every other.
    QUrl song(const QString& name) {
        const QString songPath = path(QStringLiteral("songs/") + name);
        // The fill byte comes from the name's hash and may coincide for two names; the name at the
        // end keeps the contents distinct.
        writeFile(songPath, QByteArray(4096, char(qHash(name))) + name.toUtf8());
        return QUrl::fromLocalFile(songPath);
    }
    QUrl outFolder() { return QUrl::fromLocalFile(path("out")); }

    void waitUntilDone() {
        // The queue's last count reaches isCopying through the main thread, after it empties.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return copier.operationQueue().operationCount() == 0 && !copier.isCopying(); }));
        QCoreApplication::sendPostedEvents();
    }

    FileCopyingManager copier;
    QStringList questions;
    std::function<Answer(const QString&)> onQuestion;
};

}  // namespace

TEST_F(FileCopyingManagerTest, OverlappingRequestsCountDownFromTheirSumAndCopyEveryByte) {
    // The first batch waits on its question until the second request is in.
    writeFile(path("out/c.mp3"), "old");
    bool windowShownWhileAsked = false;
    onQuestion = [&](const QString&) {
        // Recorded while the worker waits for the answer, so it shows that the window is already
        // up in the middle of a run.
        windowShownWhileAsked = copier.windowController().window().isVisible();
        return Answer{true, false};
    };
    QList<qint64> remaining;
    QStringList messages;
    QObject::connect(&copier, &FileCopyingManager::remainingFileCountChanged, [&] {
        remaining.append(copier.remainingFileCount());
        // Taken from message(), not from the label, because the label skips counts that change
        // within a frame.
        messages.append(copier.windowController().message());
    });
    QSignalSpy copyingChanges(&copier, &FileCopyingManager::isCopyingChanged);

    const QList<QUrl> first{song("a.mp3"), song("b.mp3"), song("c.mp3")};
    const QList<QUrl> second{song("d.mp3"), song("e.mp3")};
    copier.copyFiles(first, outFolder());
    copier.copyFiles(second, outFolder());
    EXPECT_EQ(copier.progress().totalUnitCount(), 5);
    waitUntilDone();

    // The first request sets 3, the second raises it to 5, and then each handled file takes off
    // one.
    EXPECT_EQ(remaining, (QList<qint64>{3, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(messages.at(1), "Copying 5 files...");
    EXPECT_EQ(messages.last(), "Copying 0 files...");
    EXPECT_TRUE(windowShownWhileAsked);
    EXPECT_FALSE(copier.windowController().window().isVisible());
    EXPECT_EQ(copier.progress().completedUnitCount(), 5);
    // One change to copying and one back: the flag does not drop between the two batches.
    EXPECT_EQ(copyingChanges.count(), 2);
    for (const QUrl& source : first + second) {
        SCOPED_TRACE(source.fileName().toStdString());
        EXPECT_EQ(readFile(path("out/") + source.fileName()), readFile(source.toLocalFile()));
    }

    // Both batches have ended, so the counts start afresh at 1 instead of going on to a total of
    // 6.
    copier.copyFiles({song("f.mp3")}, outFolder());
    EXPECT_EQ(copier.remainingFileCount(), 1);
    EXPECT_EQ(copier.progress().totalUnitCount(), 1);
    waitUntilDone();
    EXPECT_EQ(copier.remainingFileCount(), 0);
}

TEST_F(FileCopyingManagerTest, ApplyToAllBindsTheRestOfTheBatchOnly) {
    struct Row {
        const char* name;
        bool replace;
    };
    for (const Row& row : {Row{"replace all", true}, Row{"skip all", false}}) {
        SCOPED_TRACE(row.name);
        QDir(trashPath({})).removeRecursively();
        questions.clear();
        QList<QUrl> songs;
        for (const QString name : {"1.mp3", "2.mp3", "3.mp3"}) {
            songs.append(song(name));
            writeFile(path("out/") + name, "old " + name.toUtf8());
        }
        onQuestion = [&](const QString&) { return Answer{row.replace, true}; };
        copier.copyFiles(songs, outFolder());
        waitUntilDone();
        // The first answer settles the batch, so 2.mp3 and 3.mp3 raise no question.
        EXPECT_EQ(questions, QStringList{"1.mp3"});
        for (const QUrl& source : songs) {
            const QString name = source.fileName();
            EXPECT_EQ(readFile(path("out/") + name),
                      row.replace ? readFile(source.toLocalFile()) : "old " + name.toUtf8());
            // readFile gives empty bytes for a missing file, so the skip row expects nothing in
            // the Trash.
            EXPECT_EQ(readFile(trashPath("files/") + name),
                      row.replace ? "old " + name.toUtf8() : QByteArray());
            EXPECT_EQ(QFile::exists(trashPath("info/") + name + ".trashinfo"), row.replace);
        }
        // A later batch must ask again about the same file. The list is cleared for each row, so
        // it then holds 1.mp3 exactly twice.
        onQuestion = [](const QString&) { return Answer{false, false}; };
        copier.copyFiles({songs.first()}, outFolder());
        waitUntilDone();
        EXPECT_EQ(questions, (QStringList{"1.mp3", "1.mp3"}));
    }
}

TEST_F(FileCopyingManagerTest, NeverTouchesTheSourceOrAnythingButARegularFile) {
    // Agrees to any replacement, so only the copier's own checks can keep these files from being
    // touched.
    onQuestion = [](const QString&) { return Answer{true, true}; };
    const QUrl source = song("own.mp3");
    const QByteArray original = readFile(source.toLocalFile());
    // Through this link the destination is the source itself under a different path, which
    // comparing path text would miss.
    ASSERT_TRUE(QFile::link(path("songs"), path("linked")));
    // A folder already holds the name the song would get.
    QDir().mkpath(path("out/folder.mp3"));

    testing::internal::CaptureStderr();
    copier.copyFiles({source}, QUrl::fromLocalFile(path("songs")));
    copier.copyFiles({source}, QUrl::fromLocalFile(path("linked")));
    copier.copyFiles({song("folder.mp3")}, outFolder());
    waitUntilDone();
    const std::string log = testing::internal::GetCapturedStderr();

    // All three requests are refused before the question is reached.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(readFile(source.toLocalFile()), original);
    EXPECT_FALSE(QDir(trashPath("files")).exists());
    EXPECT_TRUE(QFileInfo(path("out/folder.mp3")).isDir());
    EXPECT_NE(log.find("Unable to copy file to " + path("out/folder.mp3").toStdString()),
              std::string::npos);
    // Refused files count as handled, so the count still falls from 3 to 0.
    EXPECT_EQ(copier.remainingFileCount(), 0);
}

TEST_F(FileCopyingManagerTest, RowsWithoutAFileAndRepeatsAreCountedButNotCopied) {
    const QUrl source = song("once.mp3");
    copier.copyFiles({QUrl(), source, source}, outFolder());
    EXPECT_EQ(copier.remainingFileCount(), 3);
    waitUntilDone();
    EXPECT_EQ(copier.remainingFileCount(), 0);
    // Hidden files are listed too, so a temporary file left behind would fail this.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"once.mp3"});

    // An empty request also begins a new run: the total goes from 3 back to 0.
    copier.copyFiles({}, outFolder());
    EXPECT_EQ(copier.progress().totalUnitCount(), 0);
    waitUntilDone();
}

TEST_F(FileCopyingManagerTest, LibrarySongsAreFoundAsTheBatchReachesThem) {
    HVXDatabase database(QUrl::fromLocalFile(path("Library.hvxdb")));
    const auto songAt = [&](const QUrl& file) {
        auto row = database.newLibrarySong();
        row->setFileURL(file);
        return row;
    };
    const auto present = songAt(song("present.mp3"));
    const auto renamed = songAt(song("before.mp3"));
    const auto missing = songAt(song("missing.mp3"));
    // The file is renamed without telling the library, so the row's stored path is out of date and
    // its bookmark has to lead to after.mp3.
    QFile::rename(path("songs/before.mp3"), path("songs/after.mp3"));
    QFile::remove(path("songs/missing.mp3"));

    const quint64 resolved = HVXFileBookmark::resolutionCount();
    copier.copySongs({present.get(), renamed.get(), missing.get(), present.get()}, outFolder());
    // Queuing resolves no bookmark. The worker cannot have resolved one yet either, since a lookup
    // first needs the main thread, which is still busy here.
    EXPECT_EQ(HVXFileBookmark::resolutionCount(), resolved);
    EXPECT_EQ(copier.remainingFileCount(), 4);
    waitUntilDone();

    EXPECT_EQ(copier.remainingFileCount(), 0);
    // Four rows give two files: the missing one has nothing to copy and the repeated one adds no
    // second copy.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"after.mp3", "present.mp3"}));
    // The moved file's new place is stored by a separate main-thread block that the batch does not
    // wait for, hence the wait here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return renamed->path() == path("songs/after.mp3"); }));
}

TEST_F(FileCopyingManagerTest, NamesWithPerCentSignsShowLiterallyInTheQuestionAndTheLog) {
    // Used as a format string, this name would have its %s and %d taken for arguments.
    const QString name = QStringLiteral("100%s %d mix.mp3");
    writeFile(path("out/") + name, "old");
    copier.copyFiles({song(name)}, outFolder());
    waitUntilDone();
    EXPECT_EQ(questions, QStringList{name});

    testing::internal::CaptureStderr();
    // The folder does not exist, so the copy fails and the name reaches the log.
    copier.copyFiles({song(name)}, QUrl::fromLocalFile(path("missing")));
    waitUntilDone();
    // The count of the failed file reaches the main thread after its batch ends.
    QTest::qWaitFor([&] { return copier.remainingFileCount() == 0; }, 30000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to copy file to " + path("missing/").toStdString() +
                       name.toStdString() + ": "),
              std::string::npos);
    EXPECT_EQ(copier.remainingFileCount(), 0);
}

TEST_F(FileCopyingManagerTest, CancellingStopsBeforeTheNextFileAndLeavesNoTemporaryFile) {
    QList<QUrl> songs;
    for (int index = 1; index <= 10; ++index) songs.append(song(QString::number(index) + ".mp3"));
    writeFile(path("out/5.mp3"), "old");
    onQuestion = [&](const QString&) {
        // Runs while the worker waits for the answer, so the cancel is certain to come before any
        // byte of 5.mp3 is copied.
        copier.cancelCopying();
        return Answer{true, false};
    };
    copier.copyFiles(songs, outFolder());
    waitUntilDone();
    // Ten less the four files already copied; the file being asked about when the cancel came is
    // not counted as handled.
    EXPECT_EQ(copier.remainingFileCount(), 6);
    // The answer was to replace, yet the old file stays because the cancel came before the copy
    // was complete.
    EXPECT_EQ(readFile(path("out/5.mp3")), "old");
    // The copies of 1 to 4 and the old 5.mp3.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).size(), 5);
    EXPECT_TRUE(
        QDir(path("out"))
            .entryList({QString(SafeFileCopy::kTemporaryPrefix) + u'*'}, QDir::Files | QDir::Hidden)
            .isEmpty());
}
