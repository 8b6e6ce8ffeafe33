#include <gtest/gtest.h>
#include <unistd.h>

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>

#include "HVXAnalysisControllerTestSupport.h"
#include "Harmovexia/analysisqueue/HVXSavedQueue.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "store/HVXDataCollection.h"
#include "tests/support/HVXFileNameCases.h"
#include "tests/support/HVXTestSupport.h"

using namespace hvxqueue;

namespace {

// Each controller stands for one launch of the program on the same store and home.
class SavedQueue : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(HVXApplicationSupport::createFolder().isEmpty());
        m_database = HVXDatabase::sharedDatabase();
        launch();
    }
    void TearDown() override {
        m_gate.release();
        m_controller.reset();
    }
    // A new controller whose queue holds behind a gate, so rows stay pending.
    void launch(bool disabled = false) {
        m_gate.release();
        m_controller.reset();
        m_gate = Gate();
        m_delegate = std::make_shared<Delegate>();
        m_delegate->disabled = disabled;
        m_controller = std::make_unique<HVXAnalysisController>(m_database);
        m_controller->setApplicationDelegate(m_delegate);
        m_controller->analysisQueue().setMaxConcurrentOperationCount(1);
        m_controller->analysisQueue().addOperation(m_gate.operation());
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    static QString file() { return HVXAnalysisController::queueStateFilePath(); }
    static std::shared_ptr<HVXSavedQueueState> saved() { return HVXSavedQueueState::read(file()); }
    static void writeRaw(const QByteArray& bytes) {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Rows are made a slice of time at a time: on a busy machine even a few files take more
    // than the first slice, so each step waits for the last row.
    void settle() {
        ASSERT_TRUE(waitFor([&] { return !m_controller->isQueueingFiles(); }));
    }
    void addAndSettle(const QList<QUrl>& urls) {
        m_controller->addFilesToAnalyze(urls);
        settle();
    }
    void loadAndSettle() {
        m_controller->loadPreviouslyQueuedFiles();
        settle();
    }

    std::shared_ptr<HVXDatabase> m_database;
    std::shared_ptr<Delegate> m_delegate;
    Gate m_gate;
    std::unique_ptr<HVXAnalysisController> m_controller;
};

}  // namespace

TEST_F(SavedQueue, PendingNewFilesAreSavedAndQueuedAgainAtTheNextLaunch) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) ASSERT_TRUE(writeJunk(path(name)));
    launch(true);
    addAndSettle({url("a.mp3"), url("b.mp3"), url("c.mp3")});
    rowFor(*m_controller, path("b.mp3"))->setStatus(HVXAnalysisFile::Completed);
    m_controller->saveQueueState();

    QFile raw(file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QCborMap keys =
        QCborValue::fromCbor(raw.readAll()).toMap().value(QStringLiteral("$keys")).toMap();
    EXPECT_FALSE(keys.contains(QStringLiteral("playlistMap")));
    const auto state = saved();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->bookmarks().size(), 2);
    EXPECT_EQ(HVXFileBookmark::recordedPath(state->bookmarks().at(0)), path("a.mp3"));
    EXPECT_TRUE(state->existingSongURIs().isEmpty());

    launch(true);
    loadAndSettle();
    // Analysis is disabled: the rows wait again, and so does the file naming them.
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->bookmarks().size(), 2);
    ASSERT_EQ(m_controller->files().size(), 2);
    EXPECT_TRUE(rowFor(*m_controller, path("a.mp3")));
    EXPECT_TRUE(rowFor(*m_controller, path("c.mp3")));

    // Nothing pending: saving removes the file instead of writing it.
    for (const auto& row : m_controller->files()) row->setStatus(HVXAnalysisFile::Failed);
    writeRaw("stale");
    m_controller->saveQueueState();
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SavedQueue, EachRowIsInTheSavedStoreOrTheFileAtAnyMoment) {
    ASSERT_TRUE(writeSong(path("a.flac"), 4));
    ASSERT_TRUE(writeSong(path("b.flac"), 4));
    // The first answer comes at once, the second when released: meanwhile a's results are only
    // in memory, as for the seconds before each scheduled save.
    std::atomic<int> answers{0};
    std::atomic<bool> released{false};
    installService([&] {
        if (answers++ > 0)
            while (!released) QThread::msleep(2);
    });
    addAndSettle({url("a.flac"), url("b.flac")});
    const auto named = [] {
        QStringList paths;
        if (const auto state = saved())
            for (const QByteArray& bookmark : state->bookmarks())
                paths.append(HVXFileBookmark::recordedPath(bookmark));
        return paths;
    };
    m_database->undoManager()->removeAllActions();
    m_gate.release();
    ASSERT_TRUE(waitFor([&] {
        return rowFor(*m_controller, path("a.flac"))->status() == HVXAnalysisFile::Completed &&
               answers == 2;
    }));
    // An analysis is no edit of the user's to undo (nor a step kept in memory for each file).
    EXPECT_FALSE(m_database->undoManager()->canUndo());

    // What a quit writes before it saves the store, and what a crash finds of the last write. On a
    // slow machine the scheduled save may have stored a's results already, which drops it.
    const bool aStored = !m_database->hasChanges();
    m_controller->saveQueueState();
    EXPECT_EQ(named(), aStored ? QStringList{path("b.flac")}
                               : QStringList({path("a.flac"), path("b.flac")}));
    // The store holds a's results from its save on.
    ASSERT_TRUE(m_database->save());
    m_controller->saveQueueState();
    EXPECT_EQ(named(), QStringList{path("b.flac")});

    // A pause leaves b waiting, and named.
    m_controller->cancelAnalysis();
    released = true;
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_EQ(rowFor(*m_controller, path("b.flac"))->status(), HVXAnalysisFile::Queued);
    EXPECT_EQ(named(), QStringList{path("b.flac")});
}

TEST_F(SavedQueue, APausedQueueStaysPausedAcrossARestart) {
    for (const char* name : {"a.mp3", "b.mp3"}) ASSERT_TRUE(writeJunk(path(name)));
    const auto song = storedSong(*m_database, path("b.mp3"));
    const auto releaseAndSettle = [&] {
        m_gate.release();
        ASSERT_TRUE(waitUntilIdle(*m_controller));
    };
    addAndSettle({url("a.mp3")});
    m_controller->reanalyzeSongs({song});

    // A cancel that is no pause (a quit, an unreachable service) lets the rows run at launch.
    m_controller->cancelAnalysis();
    releaseAndSettle();
    ASSERT_TRUE(saved());
    EXPECT_FALSE(saved()->isPaused());
    launch();
    loadAndSettle();
    ASSERT_TRUE(waitFor([&] { return m_controller->analysisQueue().operationCount() == 3; }));

    // The user's pause, while the gate holds both rows back.
    m_controller->toggleAnalysis();
    releaseAndSettle();
    ASSERT_TRUE(saved());
    EXPECT_TRUE(saved()->isPaused());

    // The next launch makes the rows and leaves them waiting; so does the one after it.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        launch();
        loadAndSettle();
        ASSERT_EQ(m_controller->files().size(), 2);
        for (const auto& row : m_controller->files()) EXPECT_EQ(row->status(), 0);
        EXPECT_TRUE(m_controller->isPaused());
        EXPECT_EQ(m_controller->analysisQueue().operationCount(), 1);  // the gate alone
        m_controller->saveQueueState();
        ASSERT_TRUE(saved());
        EXPECT_TRUE(saved()->isPaused());
    }

    // Starting ends the pause: the rows run, and no saved queue holds a pause.
    releaseAndSettle();
    m_controller->startAnalysis();
    ASSERT_TRUE(waitUntilIdle(*m_controller));
    EXPECT_FALSE(m_controller->isPaused());
    for (const auto& row : m_controller->files()) EXPECT_NE(row->status(), 0);
    EXPECT_TRUE(!saved() || !saved()->isPaused());
}

TEST_F(SavedQueue, FilesOfAnyNameAreFoundAgainByteForByte) {
    QList<QUrl> urls;
    for (const HVXFileNameCase& name : HVXSongFileNameCases()) {
        const QString song = path(HVXFilePath::fromNative(name.bytes));
        ASSERT_TRUE(writeJunk(song));
        urls.append(QUrl::fromLocalFile(song));
    }
    launch(true);
    addAndSettle(urls);
    m_controller->saveQueueState();

    launch(true);
    loadAndSettle();
    ASSERT_EQ(m_controller->files().size(), qsizetype(HVXSongFileNameCases().size()));
    for (const HVXFileNameCase& name : HVXSongFileNameCases()) {
        SCOPED_TRACE(name.label);
        const QString song = path(HVXFilePath::fromNative(name.bytes));
        const auto row = rowFor(*m_controller, song);
        ASSERT_TRUE(row);
        EXPECT_EQ(HVXFilePath::toNative(row->path()), HVXFilePath::toNative(song));
        EXPECT_EQ(HVXFileBookmark::resolve(row->bookmarkData()).path, song);
        // The temporary folder's own clean-up cannot name such files.
        ::unlink(HVXFilePath::toNative(song).constData());
    }
}

TEST_F(SavedQueue, ReanalysedSongsAreSavedByReferenceAndReanalysedAtLoad) {
    ASSERT_TRUE(writeJunk(path("a.mp3")));
    ASSERT_TRUE(writeJunk(path("b.mp3")));
    const auto first = storedSong(*m_database, path("a.mp3"));
    const auto second = storedSong(*m_database, path("b.mp3"));
    m_controller->reanalyzeSongs({first, second});
    const auto state = saved();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->bookmarks().isEmpty());
    EXPECT_EQ(state->existingSongURIs(), (QList<QUrl>{first->objectID().URIRepresentation(),
                                                      second->objectID().URIRepresentation()}));
    QFile written(file());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();

    // As after a crash: the file as last written.
    launch();
    writeRaw(bytes);
    loadAndSettle();
    ASSERT_EQ(m_controller->files().size(), 2);
    for (const auto& row : m_controller->files()) {
        ASSERT_TRUE(row->existingSong());
        EXPECT_EQ(row->status(), 0);
    }
    EXPECT_EQ(m_controller->files().at(0)->existingSong()->objectID(), first->objectID());
}

TEST_F(SavedQueue, SongsAreQueuedWhenNoBookmarkResolvesAndPlaylistsComeBack) {
    ASSERT_TRUE(writeJunk(path("gone.mp3")));
    ASSERT_TRUE(writeJunk(path("song.mp3")));
    ASSERT_TRUE(writeJunk(path("stored.mp3")));
    const QByteArray goneBookmark = HVXFileBookmark::bookmarkData(path("gone.mp3"));
    ASSERT_TRUE(QFile::remove(path("gone.mp3")));
    const auto song = storedSong(*m_database, path("song.mp3"));

    HVXSavedQueueState state;
    state.setBookmarks({goneBookmark});
    state.setExistingSongURIs({song->objectID().URIRepresentation()});
    ASSERT_TRUE(state.write(file()));
    loadAndSettle();
    ASSERT_EQ(m_controller->files().size(), 1);
    EXPECT_EQ(m_controller->files().first()->existingSong(), song);

    // A stored file saved with its playlist joins that playlist's collection when matched.
    storedSong(*m_database, path("stored.mp3"));
    launch();
    state.setBookmarks({HVXFileBookmark::bookmarkData(path("stored.mp3"))});
    state.setExistingSongURIs({});
    state.setPlaylistMap({{url("stored.mp3"), QStringLiteral("Party")}});
    ASSERT_TRUE(state.write(file()));
    loadAndSettle();
    const auto row = rowFor(*m_controller, path("stored.mp3"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->playlistName(), "Party");
    EXPECT_EQ(row->status(), 2);
    const auto party = m_database->collectionsWithName(QStringLiteral("Party"));
    ASSERT_EQ(party.size(), 1);
    EXPECT_TRUE(party.first()->songs().contains(row->song()));
    EXPECT_FALSE(QFile::exists(file()));
}

// A stored song never analysed and in no collection is what a crash leaves of a file handed over
// before its queue was written: the next launch analyses it, once, whatever names it, and a file
// handed over again for it is analysed too, not taken as done. One whose file is gone is reported.
TEST_F(SavedQueue, AStoredSongNeverAnalysedIsQueuedOnceWhateverNamesIt) {
    enum class Named { BySong, ByFile, ByNothing, HandedOver };
    for (const Named named : {Named::BySong, Named::ByFile, Named::ByNothing, Named::HandedOver}) {
        SCOPED_TRACE(int(named));
        const QString song = path(QStringLiteral("never%1.mp3").arg(int(named)));
        ASSERT_TRUE(writeJunk(song));
        const std::shared_ptr<HVXDataSong> stored = m_database->newSong();
        stored->setFileURL(QUrl::fromLocalFile(song));
        ASSERT_TRUE(m_database->save());
        HVXSavedQueueState state;
        if (named == Named::BySong)
            state.setExistingSongURIs({stored->objectID().URIRepresentation()});
        if (named == Named::ByFile) state.setBookmarks({HVXFileBookmark::bookmarkData(song)});
        QFile::remove(file());
        if (named == Named::BySong || named == Named::ByFile) ASSERT_TRUE(state.write(file()));

        launch();
        if (named == Named::HandedOver) {
            addAndSettle({QUrl::fromLocalFile(song)});
        } else {
            loadAndSettle();
        }
        int rows = 0;
        for (const auto& row : m_controller->files()) {
            if (row->path() != song) continue;
            ++rows;
            EXPECT_EQ(row->existingSong(), stored);
            EXPECT_EQ(row->status(), HVXAnalysisFile::Queued);
        }
        EXPECT_EQ(rows, 1);
        ASSERT_TRUE(saved());
        EXPECT_TRUE(saved()->existingSongURIs().contains(stored->objectID().URIRepresentation()));
    }

    ASSERT_TRUE(writeJunk(path("gone.mp3")));
    const std::shared_ptr<HVXDataSong> gone = m_database->newSong();
    gone->setFileURL(url("gone.mp3"));
    ASSERT_TRUE(m_database->save());
    ASSERT_TRUE(QFile::remove(path("gone.mp3")));
    QFile::remove(file());
    launch();
    testing::internal::CaptureStderr();
    loadAndSettle();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(rowFor(*m_controller, path("gone.mp3")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("File not analysed: %1: the file cannot be read").arg(path("gone.mp3"))))
        << log.toStdString();
}

TEST_F(SavedQueue, ABrokenFileQueuesNothingAndIsRemoved) {
    HVXSavedQueueState valid;
    valid.setBookmarks({QByteArray("x")});
    const QByteArray good = HVXKeyedArchive::archivedData(valid);
    QCborMap otherClass = QCborValue::fromCbor(good).toMap();
    otherClass.insert(QStringLiteral("$class"), QStringLiteral("HVXBeats"));
    const auto withKeys = [&](const QString& key, const QCborValue& value) {
        QCborMap archive = QCborValue::fromCbor(good).toMap();
        QCborMap keys = archive.value(QStringLiteral("$keys")).toMap();
        keys.insert(key, value);
        archive.insert(QStringLiteral("$keys"), keys);
        return archive.toCborValue().toCbor();
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not CBOR", QByteArray("bplist00 nothing here")},
        {"another class", otherClass.toCborValue().toCbor()},
        {"bookmarks as text", withKeys(QStringLiteral("bookmarks"), QStringLiteral("a"))},
        {"a number for a URI", withKeys(QStringLiteral("existingSongURIs"), QCborArray{5})},
        {"a list for the playlists", withKeys(QStringLiteral("playlistMap"), QCborArray{})},
        {"a number for the pause", withKeys(QStringLiteral("paused"), 1)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        writeRaw(entry.bytes);
        m_controller->loadPreviouslyQueuedFiles();
        EXPECT_TRUE(m_controller->files().isEmpty());
        EXPECT_FALSE(QFile::exists(file()));
    }
}

TEST_F(SavedQueue, OnlySongsOfThisStoreAreReanalysed) {
    ASSERT_TRUE(writeJunk(path("kept.mp3")));
    ASSERT_TRUE(writeJunk(path("deleted.mp3")));
    const auto kept = storedSong(*m_database, path("kept.mp3"));
    const auto deleted = storedSong(*m_database, path("deleted.mp3"));
    const QUrl deletedURI = deleted->objectID().URIRepresentation();
    m_database->removeSongs({deleted}, m_database->libraryCollection());
    ASSERT_TRUE(m_database->save());
    QUrl otherStore = kept->objectID().URIRepresentation();
    otherStore.setHost(QStringLiteral("another-store"));

    HVXSavedQueueState state;
    state.setExistingSongURIs({QUrl(), deletedURI,
                               m_database->libraryCollection()->objectID().URIRepresentation(),
                               otherStore, kept->objectID().URIRepresentation()});
    ASSERT_TRUE(state.write(file()));
    loadAndSettle();
    ASSERT_EQ(m_controller->files().size(), 1);
    EXPECT_EQ(m_controller->files().first()->existingSong(), kept);
}

TEST_F(SavedQueue, TheFileOutlivesTheLoadUntilItsRowsAreSavedAgain) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) ASSERT_TRUE(writeJunk(path(name)));
    const auto song = storedSong(*m_database, path("b.mp3"));
    // A long slice makes every row in the call; a slice of no time stands for a busy machine:
    // one row a turn of the event loop, so the song's row is saved while a file's row is still
    // to be made.
    for (const qint64 slice : {qint64(60000), qint64(0)}) {
        SCOPED_TRACE(slice);
        launch();
        m_controller->setRowMakingSlice(slice);
        HVXSavedQueueState state;
        state.setBookmarks({HVXFileBookmark::bookmarkData(path("a.mp3")),
                            HVXFileBookmark::bookmarkData(path("c.mp3"))});
        state.setExistingSongURIs({song->objectID().URIRepresentation()});
        ASSERT_TRUE(state.write(file()));

        // A kill while the rows are being queued again finds all of them in the file.
        m_controller->loadPreviouslyQueuedFiles();
        ASSERT_TRUE(saved());
        EXPECT_EQ(saved()->bookmarks().size(), 2);
        EXPECT_EQ(saved()->existingSongURIs().size(), 1);
        EXPECT_TRUE(m_controller->isQueueingFiles());

        settle();
        ASSERT_TRUE(saved());
        EXPECT_EQ(saved()->bookmarks().size(), 2);
        EXPECT_EQ(saved()->existingSongURIs().size(), 1);
        EXPECT_EQ(m_controller->files().size(), 3);
    }
}

TEST_F(SavedQueue, AReanalysisDoesNotEndAnAddStillBeingQueued) {
    for (const char* name : {"new.mp3", "stored.mp3"}) ASSERT_TRUE(writeJunk(path(name)));
    const auto song = storedSong(*m_database, path("stored.mp3"));
    m_controller->addFilesToAnalyze({url("new.mp3")});
    m_controller->reanalyzeSongs({song});
    EXPECT_TRUE(m_controller->isQueueingFiles());
    settle();
    EXPECT_EQ(m_controller->files().size(), 2);
}

TEST_F(SavedQueue, ALinkAtTheStateFilesNameIsNotWrittenThrough) {
    // A file in a folder any user may change: a link to it could be another user's doing.
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_TRUE(QFile::setPermissions(path("shared"), QFileDevice::Permissions(0x7777)));
    const QString victim = path("shared/victim");
    QFile target(victim);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("kept");
    target.close();
    QFile::remove(file());
    ASSERT_TRUE(QFile::link(victim, file()));
    HVXSavedQueueState state;
    state.setExistingSongURIs({QUrl(QStringLiteral("x-hvx://store/Song/p1"))});
    HVXError error;
    EXPECT_FALSE(state.write(file(), &error));
    EXPECT_TRUE(error.localizedDescription().contains(
        QStringLiteral("“%1”, a folder of").arg(path("shared"))))
        << error.localizedDescription().toStdString();
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept");
    QFile::remove(file());
}
