// Files handed over to the library, the process killed while their songs are being stored, then
// launched again: nothing is lost, hidden or doubled.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>

#include "HVXAnalysisControllerTestSupport.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "store/HVXDataSong.h"
#include "tests/support/HVXTestSupport.h"

using namespace hvxqueue;

namespace {

constexpr int kFiles = 12;
// Set for a run of this test program that is to be the killed launch: its lines are the data
// folder, the store, the save after which it is killed (0: once the queue is written), then the
// files it hands over.
const char* const kKilledLaunchVariable = "HVX_KILLED_HAND_OVER";

// Points the data folder (the saved queue's) at path while it lives.
class DataFolder {
public:
    explicit DataFolder(const QString& path) : m_saved(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
        EXPECT_FALSE(HVXApplicationSupport::createFolder().isEmpty());
    }
    ~DataFolder() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QByteArray m_saved;
};

// One launch of the program on the store, with the library selected and the queue held behind a
// gate, so that what is queued stays waiting.
struct Launch {
    explicit Launch(const QString& storePath)
        : database(std::make_shared<HVXDatabase>(QUrl::fromLocalFile(storePath))),
          controller(database) {
        sidebar->library = true;
        controller.setApplicationDelegate(delegate);
        controller.setSidebarSelection(sidebar);
        controller.setMissingFilesWindow(std::make_shared<MissingFiles>());
        controller.analysisQueue().setMaxConcurrentOperationCount(1);
        controller.analysisQueue().addOperation(gate.operation());
    }
    ~Launch() { gate.release(); }
    bool settle() {
        return waitFor([&] { return !controller.isQueueingFiles(); });
    }

    std::shared_ptr<HVXDatabase> database;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<Sidebar> sidebar = std::make_shared<Sidebar>();
    HVXAnalysisController controller;
    Gate gate;
};

QList<QUrl> urlsOf(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Every stored song waits in the queue, once; each file has one song at most and one row at most.
void expectEverySongQueuedOnce(Launch& launch, const QStringList& files) {
    QHash<const HVXDataSong*, int> rowsBySong;
    QSet<QString> rowPaths;
    for (const auto& row : launch.controller.files()) {
        EXPECT_EQ(row->status(), HVXAnalysisFile::Queued);
        if (row->existingSong()) ++rowsBySong[row->existingSong().get()];
        EXPECT_FALSE(rowPaths.contains(row->path())) << "two rows: " << row->path().toStdString();
        rowPaths.insert(row->path());
    }
    const auto songs = launch.database->allSongs();
    QSet<QString> songPaths;
    for (const auto& song : songs) {
        SCOPED_TRACE(song->path().toStdString());
        EXPECT_TRUE(files.contains(song->path()));
        EXPECT_FALSE(songPaths.contains(song->path())) << "two songs of one file";
        songPaths.insert(song->path());
        EXPECT_EQ(rowsBySong.value(song.get()), 1) << "a stored song not waiting in the queue";
    }
}

}  // namespace

// The launch a KilledHandOver case runs and kills; skipped when run on its own.
TEST(KilledHandOverLaunch, HandsFilesOverUntilItsStop) {
    const QStringList given = qEnvironmentVariable(kKilledLaunchVariable).split(u'\n');
    if (given.size() < 4) GTEST_SKIP() << "run by the KilledHandOver cases";
    qputenv("XDG_DATA_HOME", QFile::encodeName(given.at(0)));
    const int stop = given.at(2).toInt();
    Launch launch(given.at(1));
    launch.controller.setRowMakingSlice(0);
    int saves = 0;
    QObject::connect(launch.database->managedObjectContext(), &HVXManagedObjectContext::didSave,
                     [&] {
                         if (++saves == stop) ::kill(::getpid(), SIGKILL);
                     });
    launch.controller.addURLsToAnalyze(urlsOf(given.mid(3)));
    ASSERT_TRUE(launch.settle());
    if (stop == 0) ::kill(::getpid(), SIGKILL);
    FAIL() << "the launch saved the store " << saves << " times, never reaching its stop";
}

// A batch of files is handed over (each stored as a song of its own, a slice at a time) and the
// launch killed after a number of the store's saves: after the first, half-way, after the last
// (when the saved queue is not written yet) and once the queue is written. The next launch has
// each file as a song waiting in the queue or not at all, and a second hand-over of the batch
// queues every file.
class KilledHandOver : public HVXTemporaryFolderTest, public testing::WithParamInterface<int> {};

TEST_P(KilledHandOver, LeavesEachFileQueuedOrAbsentAndAllCanBeHandedOverAgain) {
    const int stop = GetParam();
    DataFolder data(path("data"));
    const QString store = path("Library.hvxdb");
    QStringList files;
    for (int index = 0; index < kFiles; ++index) {
        files.append(path(QStringLiteral("%1.wav").arg(index, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(writeJunk(files.last()));
    }

    QProcess killed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The launch runs its one test whatever shard of the suite this process is.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    environment.insert(
        kKilledLaunchVariable,
        (QStringList{path("data"), store, QString::number(stop)} + files).join(u'\n'));
    // The killed launch leaves its own temporary home behind: it goes with this case's folder.
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    environment.insert(QStringLiteral("TMPDIR"), path("tmp"));
    killed.setProcessEnvironment(environment);
    killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    killed.setStandardOutputFile(QProcess::nullDevice());
    killed.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=KilledHandOverLaunch.*")});
    ASSERT_TRUE(killed.waitForFinished(120000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << "the launch was not killed";

    {
        Launch next(store);
        next.controller.loadPreviouslyQueuedFiles();
        ASSERT_TRUE(next.settle());
        expectEverySongQueuedOnce(next, files);
        if (stop == kFiles || stop == 0)
            EXPECT_EQ(next.database->allSongs().size(), kFiles) << "every song was stored";

        next.controller.addURLsToAnalyze(urlsOf(files));
        ASSERT_TRUE(next.settle());
        expectEverySongQueuedOnce(next, files);
        EXPECT_EQ(next.database->allSongs().size(), kFiles);
        EXPECT_EQ(next.controller.files().size(), kFiles);
    }
    // The launch after that finds them all queued again from what the one before saved.
    Launch last(store);
    last.controller.loadPreviouslyQueuedFiles();
    ASSERT_TRUE(last.settle());
    expectEverySongQueuedOnce(last, files);
    EXPECT_EQ(last.controller.files().size(), kFiles);
}

INSTANTIATE_TEST_SUITE_P(AfterSaves, KilledHandOver, testing::Values(1, kFiles / 2, kFiles, 0));
