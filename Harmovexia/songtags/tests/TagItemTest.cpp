/*
 * Tests the snapshot of a file's tags: whether its values come from the stored song or the file,
 * how they are copied into a song, how a save or a bad file turns out, and how the manager shares
 * and queues items. The fixture supplies a temporary folder and a database, and the tests build
 * songs and audio files in them. Where the source of the values matters, HVXCountingTagOpener
 * counts file openings, so a count of 0 shows that the store copy was enough. Queued loads are
 * awaited with HVXRunUntil; tests proving that no main thread is needed block it instead.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <array>
#include <cmath>
#include <thread>

#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagCommentArchive.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTagFileStream.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Holds one database per test, kept in a file inside the temporary folder, with helpers that make
// songs and tagged files and read or set modification times.
class TagItemTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override { openDatabase(); }

    // Uses the same file name at each call, so resetting m_database and calling this again reopens
    // what was saved.
    void openDatabase() {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    // Does not save the song: a test that reopens the store must call save() first.
    std::shared_ptr<HVXDataSong> songAt(const QString& filePath, const QString& name) {
        auto song = m_database->newLibrarySong();
        song->setPath(filePath);
        song->setName(name);
        return song;
    }
    std::shared_ptr<HVXDataSong> storedSong(const QString& filePath) {
        return m_database->songWithPath(filePath);
    }
    QString mp3(const QString& name, const QString& title) {
        return HVXWriteTaggedFile(path(name), HVXFixtureFormat::Mp3Cbr, title);
    }
    // Cuts the time to whole milliseconds, the unit in which the tests build their stamps: 12 s
    // and 345678901 ns give 12345. The zeroed struct makes a failed stat give 0.
    static qint64 modificationMs(const QString& filePath) {
        struct stat status {};
        ::stat(QFile::encodeName(filePath).constData(), &status);
        return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    }
    // Sets access and modification time alike, in whole seconds with no fraction.
    static void setModificationSeconds(const QString& filePath, qint64 seconds) {
        const struct utimbuf times = {seconds, seconds};
        ::utime(QFile::encodeName(filePath).constData(), &times);
    }
    // Loads every item on the manager's queue and waits for all of them.
    static void loadAll(TagItemManager& manager, const QList<std::shared_ptr<TagItem>>& items) {
        // Each callback shares ownership of the counter, so it still exists for a late callback if
        // the wait below gives up and this function returns. It is atomic because the count may be
        // raised and read on different threads.
        auto done = std::make_shared<std::atomic<int>>(0);
        for (const auto& item : items) manager.loadTag(item, [done] { ++*done; });
        ASSERT_TRUE(HVXRunUntil([&] { return *done == items.size(); }));
    }

    std::shared_ptr<HVXDatabase> m_database;
};

// Loads three files per format in three rounds: first from the files, then from a reopened store
// with no file opened, and last with one file touched, which alone is opened again.
TEST_F(TagItemTest, EveryFormatLoadsEightAtMostAndTheStoreCopySparesUnchangedFiles) {
    QStringList files;
    for (const HVXTaggedFormat& format : HVXTaggedFormats()) {
        for (int i = 0; i < 3; ++i) {
            // The file name doubles as the title written into the tag, so the expected title can
            // later be worked out from the path. For the extension mp3 the first name is
            // mp3-0.mp3.
            const QString name =
                QStringLiteral("%1-%2.%3").arg(format.extension).arg(i).arg(format.extension);
            const QString file = HVXWriteTaggedFile(path(name), format.format, name);
            ASSERT_FALSE(file.isEmpty()) << name.toStdString();
            // The song starts with a name that differs from the tag's title and without an update
            // stamp, so the first round has to read the file and replace the name.
            songAt(file, QStringLiteral("not yet read"));
            files.append(file);
        }
    }
    ASSERT_TRUE(m_database->save());
    // Runs one round and returns the number of file openings. A new manager each time means no
    // item is left over in memory, so savings between rounds must come from the store. The undo
    // list is emptied first, so that canUndo() at the end speaks for the loads alone.
    const auto loadEveryFile = [&](HVXCountingTagOpener& opener) {
        m_database->undoManager()->removeAllActions();
        TagItemManager manager(m_database);
        QList<std::shared_ptr<TagItem>> items;
        for (const QString& file : files)
            items.append(manager.itemAtURL(QUrl::fromLocalFile(file)));
        loadAll(manager, items);
        for (int i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].toStdString());
            const QString title = QFileInfo(files[i]).fileName();
            EXPECT_EQ(items[i]->name(), title);
            EXPECT_EQ(items[i]->year(), 2001);
            EXPECT_EQ(storedSong(files[i])->name(), title) << "update copied the snapshot";
        }
        EXPECT_FALSE(m_database->undoManager()->canUndo()) << "the copy is no user edit";
        return opener.opens();
    };

    {
        // The 30 ms delay keeps files open long enough for loads to overlap. Without it, quick
        // loads could finish one after another and the peak could stay at 1.
        HVXCountingTagOpener opener(std::chrono::milliseconds(30));
        EXPECT_EQ(loadEveryFile(opener), files.size());
        EXPECT_LE(opener.peak(), TagItemManager::kMaximumConcurrentLoads);
        EXPECT_GT(opener.peak(), 1) << "loads run side by side";
        EXPECT_EQ(opener.writableOpens(), 0) << "loading opens for reading only";
    }
    // Saving comes before the reset so that the copied tags and their stamps are in the store file
    // when it is opened again.
    ASSERT_TRUE(m_database->save());
    m_database.reset();
    openDatabase();
    {
        HVXCountingTagOpener opener;
        EXPECT_EQ(loadEveryFile(opener), 0) << "a fresh manager over the reopened store";
    }
    // Whole seconds drop the stamp's milliseconds, so adding 1 could land a mere millisecond after
    // it. Adding 2 leaves more than a second: a stamp of 10.900 s becomes 10, and the file's time
    // 12.000 s. The file is then newer than its store copy and must be read.
    const qint64 stamped = storedSong(files[4])->tagUpdateDate().toSecsSinceEpoch();
    setModificationSeconds(files[4], stamped + 2);
    {
        HVXCountingTagOpener opener;
        EXPECT_EQ(loadEveryFile(opener), 1) << "only the touched file is read again";
    }
}

// Compares the song's stamp with the file's time at the exact boundary, to the millisecond.
TEST_F(TagItemTest, TagUpdateDateAgainstModificationTimeChoosesStoreOrFile) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("From the file"));
    ASSERT_FALSE(file.isEmpty());
    const qint64 modified = modificationMs(file);
    struct Row {
        qint64 offset;
        const char* expectedName;
        int expectedOpens;
    };
    // An equal stamp counts as current, so offset 0 takes the store copy. With -1 the stamp is one
    // millisecond older than the file and the file is read; with 1000 it is a second newer and the
    // store copy is used.
    for (const Row& row : {Row{0, "From the store", 0}, Row{-1, "From the file", 1},
                           Row{1000, "From the store", 0}}) {
        SCOPED_TRACE(row.offset);
        auto song = m_database->tempSong();
        song->setPath(file);
        song->setName(QStringLiteral("From the store"));
        const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(modified + row.offset, Qt::UTC);
        song->setTagUpdateDate(stamp);
        HVXCountingTagOpener opener;
        // Taken before the load, so a stamp set during it cannot be earlier.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // With true the item does not look a song up itself, so the one handed to loadTags is the
        // one that counts.
        const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true, m_database);
        item->loadTags(song);
        EXPECT_EQ(item->name(), QString::fromLatin1(row.expectedName));
        EXPECT_EQ(opener.opens(), row.expectedOpens);
        // Taking the store copy leaves the stamp as it was. Reading the file renews it and also
        // overwrites the song's name with the tag's title.
        if (row.expectedOpens == 0) {
            EXPECT_EQ(song->tagUpdateDate(), stamp);
        } else {
            EXPECT_GE(song->tagUpdateDate(), before) << "stamped now";
            EXPECT_EQ(song->name(), QStringLiteral("From the file"));
        }
    }
}

// A song shows the file name's parts, and "Unknown" for an artist, while its file names none; such
// a stored text may be a stand-in, so the file says what its tag holds.
TEST_F(TagItemTest, StoreCopyHoldingAFileNamesStandInsGivesWayToTheFile) {
    // The file has no tag, and its name splits at the dash into the artist "Name Artist" and the
    // title "Name Title", the texts the rows below store.
    const QString file = path(QStringLiteral("Name Artist - Name Title.mp3"));
    ASSERT_TRUE(HVXWriteUntaggedAudio(file, HVXFixtureFormat::Mp3Cbr)) << "made by ffmpeg";
    struct Row {
        const char* name;
        const char* artist;
        const char* expectedName;
        const char* expectedArtist;
        int expectedOpens;
    };
    const QString unknown = TagItem::unknownArtist();
    // A title equal to the file name's part is enough to distrust the copy, with or without an
    // artist, and so is the unknown artist beside a real title. In the last row neither matches,
    // so the store copy stands and the file stays closed, although it has no tag to confirm those
    // texts.
    for (const Row& row : {
             Row{"Name Title", "Name Artist", "", "", 1},
             Row{"Name Title", "", "", "", 1},
             Row{"Stored Title", "Unknown", "", "", 1},
             Row{"Stored Title", "Stored Artist", "Stored Title", "Stored Artist", 0},
         }) {
        SCOPED_TRACE(row.artist);
        auto song = m_database->tempSong();
        song->setPath(file);
        song->setName(QString::fromUtf8(row.name));
        // The row's "Unknown" is a marker for the text that unknownArtist() returns, so the test
        // does not depend on its wording.
        song->setArtist(QByteArray(row.artist) == "Unknown" ? unknown : QString(row.artist));
        // A stamp one day ahead would let the store copy win by date, so an opening can be due
        // only to the texts.
        song->setTagUpdateDate(QDateTime::currentDateTimeUtc().addDays(1));
        HVXCountingTagOpener opener;
        const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true, m_database);
        item->loadTags(song);
        // A null QString equals an empty one, so the expected "" accepts either form from an
        // untagged file.
        EXPECT_EQ(item->name(), QString::fromUtf8(row.expectedName));
        EXPECT_EQ(item->artist(), QString::fromUtf8(row.expectedArtist));
        EXPECT_EQ(opener.opens(), row.expectedOpens);
    }
}

// The saved song has a future stamp, so an item that looked it up would take its name. That makes
// the two values of the second argument tell apart: true gives the file's title, false the stored
// name.
TEST_F(TagItemTest, IgnoreSongItemsNeverLookASongUp) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("From the file"));
    auto song = songAt(file, QStringLiteral("Stored"));
    song->setTagUpdateDate(QDateTime::currentDateTimeUtc().addDays(1));
    song->setBitrate(123456);
    ASSERT_TRUE(m_database->save());

    const auto ignoring = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true, m_database);
    // No loadTags() call comes first: the getter loads the tags itself.
    EXPECT_EQ(ignoring->name(), QStringLiteral("From the file"));
    EXPECT_EQ(song->name(), QStringLiteral("Stored")) << "the song is left alone";
    EXPECT_EQ(ignoring->bitrate(), 0) << "not the song's bitrate";

    const auto looking = TagItem::itemWithUrl(QUrl::fromLocalFile(file), false, m_database);
    EXPECT_EQ(looking->name(), QStringLiteral("Stored"));
    EXPECT_EQ(looking->bitrate(), 123456);
}

// Brings a song level with the item, changes one thing on the item, and checks that a second
// update signals that attribute and no other.
TEST_F(TagItemTest, UpdateClampsAndSetsOnlyTheAttributesThatDiffer) {
    struct Row {
        const char* what;
        std::function<void(TagItem&)> change;
        QString attribute;
        QVariant expected;
    };
    // Numbers out of range are moved to the nearest limit: 12000 becomes 9999, -5 becomes 0,
    // energy 12 becomes 10 and tempo 40000 becomes 32767. Absent texts differ by attribute: a
    // missing genre clears the song's, while a missing name keeps the old one, hence the row
    // without an attribute.
    const QList<Row> rows = {
        {"year above", [](TagItem& i) { i.setYear(12000); }, "year", 9999},
        {"year below", [](TagItem& i) { i.setYear(-5); }, "year", 0},
        {"energy", [](TagItem& i) { i.setEnergy(12); }, "tagEnergy", 10},
        {"tempo", [](TagItem& i) { i.setBpm(40000); }, "tagTempo", 32767},
        {"absent name", [](TagItem& i) { i.setName(QString()); }, {}, {}},
        {"absent genre", [](TagItem& i) { i.setGenre(QString()); }, "genre", QVariant()},
        {"key", [](TagItem& i) { i.setKey(QStringLiteral("8A")); }, "tagKey", "8A"},
        {"flag", [](TagItem& i) { i.setHasSerato(true); }, "hasSerato", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // No file exists at this path, so loading gives an empty snapshot that the setters below
        // can fill with known values.
        const auto item =
            TagItem::itemWithUrl(QUrl::fromLocalFile(path(QStringLiteral("gone.wav"))), true);
        item->loadTags();
        item->setName(QStringLiteral("Name"));
        item->setGenre(QStringLiteral("House"));
        item->setYear(1999);
        auto song = m_database->tempSong();
        item->update(*song);
        ASSERT_EQ(song->name(), QStringLiteral("Name"));

        row.change(*item);
        // The spy starts after the first update, whose many changes would otherwise be counted
        // too.
        QSignalSpy spy(song.get(), &HVXManagedObject::valueChanged);
        item->update(*song);
        QStringList changed;
        // The signal's first argument is the name of the attribute that changed.
        for (const QList<QVariant>& signal : spy) changed.append(signal.at(0).toString());
        // The stamp is always set; it changes unless both updates fell in one millisecond.
        changed.removeAll(QStringLiteral("tagUpdateDate"));
        EXPECT_EQ(changed, row.attribute.isEmpty() ? QStringList() : QStringList{row.attribute});
        if (!row.attribute.isEmpty()) {
            // Compared as text, so the stored number type need not match the row's. A cleared
            // genre and an empty QVariant both give an empty string.
            EXPECT_EQ(song->value(row.attribute).toString(), row.expected.toString());
        }
        EXPECT_EQ(song->name(), QStringLiteral("Name"));
    }
}

// A song deleted before its file's tags arrive, its store closed meanwhile, takes nothing from
// them and reaches for no store.
TEST_F(TagItemTest, ASongDeletedBeforeItsTagsArriveTakesNothing) {
    const QString file = mp3(QStringLiteral("gone.mp3"), QStringLiteral("From the file"));
    const auto song = songAt(file, QStringLiteral("Stored"));
    const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true);
    item->loadTags();
    // The deletion is carried through before the database goes. The test's own pointer keeps the
    // song object alive, so update() meets a deleted song without a store.
    m_database->managedObjectContext()->deleteObject(song);
    m_database->managedObjectContext()->processPendingChanges();
    m_database.reset();
    item->update(*song);
    EXPECT_EQ(song->name(), QStringLiteral("Stored"));
}

TEST_F(TagItemTest, UpdateWithTagSignalsExactlyTheChangedFields) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("Title"));
    const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true);
    // Reading the name loads the tags before the spies exist, so signals from that first load are
    // not counted.
    ASSERT_EQ(item->name(), QStringLiteral("Title"));
    QSignalSpy name(item.get(), &TagItem::nameChanged);
    QSignalSpy album(item.get(), &TagItem::albumChanged);
    QSignalSpy year(item.get(), &TagItem::yearChanged);
    QSignalSpy comments(item.get(), &TagItem::commentsChanged);
    // The tag is changed in memory and handed over directly, without saving. Its title and year
    // still match the item, so those two signals must stay silent.
    const auto tag = HVXTag::tagAtPath(file);
    tag->setAlbum(QStringLiteral("Other"));
    tag->setComment(QStringLiteral("note"));
    item->updateWithTag(*tag);
    EXPECT_EQ(name.count(), 0);
    EXPECT_EQ(year.count(), 0);
    EXPECT_EQ(album.count(), 1);
    EXPECT_EQ(comments.count(), 1);
    EXPECT_EQ(item->firstComment(), QStringLiteral("note"));
}

// Tries the same kind of edit twice, first with writing made to fail and then normally. The
// failure must leave item, song and stamp as they were; the success must reach item, song and
// file.
TEST_F(TagItemTest, FailedSaveAnswersNoAndRefreshesNothing) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("Title"));
    auto song = songAt(file, QStringLiteral("Title"));
    TagItemManager manager(m_database);
    const auto item = manager.itemAtURL(QUrl::fromLocalFile(file));
    // Reading the name also loads the tags and stamps the song, which gives the failed save a
    // valid date to be compared with.
    ASSERT_EQ(item->name(), QStringLiteral("Title"));
    const QDateTime stamped = song->tagUpdateDate();
    ASSERT_TRUE(stamped.isValid());

    // The failure is a static switch, not tied to this item, so it is turned off right after the
    // attempt. Left on, it would also make the second save below fail.
    HVXTagFileStream::setInjectedFailure(true);
    HVXError error;
    const bool saved = item->saveTagChangesForDataSong(
        song, &error, [](HVXTag& tag) { tag.setTitle(QStringLiteral("Unsaved")); });
    HVXTagFileStream::setInjectedFailure(false);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.domain(), HVXTagErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(item->name(), QStringLiteral("Title"));
    EXPECT_EQ(song->name(), QStringLiteral("Title"));
    EXPECT_EQ(song->tagUpdateDate(), stamped);

    ASSERT_TRUE(item->saveTagChangesForDataSong(
        song, &error, [](HVXTag& tag) { tag.setTitle(QStringLiteral("Saved")); }));
    EXPECT_EQ(item->name(), QStringLiteral("Saved"));
    EXPECT_EQ(song->name(), QStringLiteral("Saved"));
    EXPECT_EQ(HVXTag::tagAtPath(file, true)->title(), QStringLiteral("Saved"));
}

// A file that cannot give tags still ends as a loaded item, with null texts and no comments. The
// song keeps its genre and gets no stamp, so nothing records the file as read.
TEST_F(TagItemTest, BadFilesGiveAnEmptyLoadedSnapshotAndLeaveTheSongAlone) {
    struct Row {
        const char* what;
        std::function<QString()> make;
    };
    const QList<Row> rows = {
        {"corrupt tag",
         [&] {
             QFile file(path(QStringLiteral("corrupt.flac")));
             file.open(QIODevice::WriteOnly);
             // The length 8 is needed because the bytes contain a zero, at which a plain C string
             // would stop after fLaC.
             file.write(QByteArray("fLaC\x00\x7f\xff\xff", 8) + QByteArray(30, 'A'));
             // The QFile is closed when the lambda returns, so the bytes are written out before
             // the item is made.
             return file.fileName();
         }},
        {"empty file",
         [&] {
             QFile file(path(QStringLiteral("empty.flac")));
             file.open(QIODevice::WriteOnly);
             return file.fileName();
         }},
        {"gone before its load",
         [&] {
             const QString file = mp3(QStringLiteral("gone.mp3"), QStringLiteral("Title"));
             return file;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = row.make();
        auto song = songAt(file, QStringLiteral("Kept"));
        song->setGenre(QStringLiteral("Kept"));
        TagItemManager manager(m_database);
        const auto item = manager.itemAtURL(QUrl::fromLocalFile(file));
        ASSERT_TRUE(item);
        // Comes after itemAtURL because the last row needs a file that exists when its item is
        // made and is gone when it loads. For the earlier rows there is nothing to remove.
        QFile::remove(path(QStringLiteral("gone.mp3")));
        item->loadTags();
        EXPECT_TRUE(item->hasLoadedTags());
        EXPECT_TRUE(item->name().isNull()) << item->name().toStdString();
        EXPECT_TRUE(item->comments().isEmpty());
        EXPECT_EQ(song->genre(), QStringLiteral("Kept"));
        EXPECT_FALSE(song->tagUpdateDate().isValid());
    }
}

// Threads asking for one path at once all get one item, made without the main thread, which waits
// here without serving its loop.
TEST_F(TagItemTest, ManagerCachesOneItemPerPathWhateverThreadAsks) {
    TagItemManager manager(m_database);
    // An empty URL and a web address give no item, since neither names a local file.
    EXPECT_FALSE(manager.itemAtURL(QUrl()));
    EXPECT_FALSE(manager.itemAtURL(QUrl(QStringLiteral("https://host/song.mp3"))));
    // The percent signs and the line feed would come out changed if the path were decoded once too
    // often or used as a format string. No file is made here, and the manager still returns an
    // item.
    const QString odd = path(QStringLiteral("50% off\nmix %s.mp3"));
    // Every worker writes to its own slot and the slots are read after the joins, so they need no
    // lock.
    std::array<std::shared_ptr<TagItem>, 4> fromWorkers;
    std::vector<std::thread> workers;
    for (auto& item : fromWorkers)
        workers.emplace_back([&] { item = manager.itemAtURL(QUrl::fromLocalFile(odd)); });
    for (std::thread& worker : workers) worker.join();
    ASSERT_TRUE(fromWorkers[0]);
    for (const auto& item : fromWorkers) EXPECT_EQ(item, fromWorkers[0]);
    EXPECT_EQ(manager.itemAtURL(QUrl::fromLocalFile(odd)), fromWorkers[0]);
    EXPECT_EQ(fromWorkers[0]->path(), odd);
    EXPECT_EQ(fromWorkers[0]->thread(), QThread::currentThread()) << "its signals are the main's";

    // A name that is not UTF-8 reaches no file through a text path: an empty snapshot.
    const QByteArray raw = QFile::encodeName(folder()) + "/bad\xff\xfe.mp3";
    ::close(::creat(raw.constData(), 0644));
    const auto undecodable = manager.itemAtURL(QUrl::fromLocalFile(QFile::decodeName(raw)));
    ASSERT_TRUE(undecodable);
    EXPECT_TRUE(undecodable->name().isNull());
    EXPECT_TRUE(undecodable->hasLoadedTags());

    const QString file = mp3(QStringLiteral("loaded.mp3"), QStringLiteral("Title"));
    const auto item = manager.itemAtURL(QUrl::fromLocalFile(file));
    item->loadTags();
    // A plain bool is enough: for an item already loaded, the callback runs inside loadTag itself,
    // before it returns.
    bool ranAtOnce = false;
    manager.loadTag(item, [&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
}

TEST_F(TagItemTest, ALoadHandedTheFilesSongTakesItWithoutLookingSongsUpByPath) {
    const QString file = mp3(QStringLiteral("handed.mp3"), QStringLiteral("Tag Title"));
    // The song lives in a store the manager does not look in.
    const auto elsewhere =
        std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path(QStringLiteral("Elsewhere.hvxdb"))));
    // The song gets no update stamp, so the load reads the file and replaces "Stored Name" instead
    // of using it.
    const auto song = elsewhere->newLibrarySong();
    song->setPath(file);
    song->setName(QStringLiteral("Stored Name"));
    TagItemManager manager(m_database);
    std::atomic<bool> finished{false};
    manager.loadTag(
        manager.itemAtURL(QUrl::fromLocalFile(file)), [&] { finished = true; }, song);
    ASSERT_TRUE(HVXRunUntil([&] { return finished.load(); }));
    EXPECT_EQ(song->name(), QStringLiteral("Tag Title")) << "the handed song takes the file's tag";
    EXPECT_FALSE(m_database->songsByPathCache()) << "no song was looked up by path";
}

// A list asking for many songs' snapshots reads each song's bookmark and store copy itself; its
// worker finds the file, moved or not, and makes and loads the item: had any of it hopped to the
// main thread, it would never end here, where the main thread waits without serving its loop.
TEST_F(TagItemTest, ASongsItemFoundFromItsBookmarkAndLoadedFromItsStoreCopyNeedsNoMainThread) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("From the file"));
    const QString gone = mp3(QStringLiteral("gone.mp3"), QStringLiteral("Gone"));
    const QString before = mp3(QStringLiteral("before.mp3"), QStringLiteral("Moved"));
    // The songs get their paths while the three files still exist. The rename and the removal
    // follow, so what the songs recorded about the second and third file is out of date when the
    // worker starts.
    const QList<std::shared_ptr<HVXDataSong>> songs = {songAt(file, QStringLiteral("Stored")),
                                                       songAt(before, QStringLiteral("Moved")),
                                                       songAt(gone, QStringLiteral("Gone"))};
    // Stamps a minute ahead make the store copies newer than the files, so no file should have to
    // be opened.
    for (const auto& song : songs)
        song->setTagUpdateDate(QDateTime::currentDateTimeUtc().addSecs(60));
    const QString moved = path(QStringLiteral("after.mp3"));
    ASSERT_TRUE(QFile::rename(before, moved));
    ASSERT_TRUE(QFile::remove(gone));
    HVXCountingTagOpener opener;
    // One song's share of the work: the bookmark and store copy are read on the main thread
    // beforehand, the item and source are filled in by the worker. A source still at Nothing means
    // no load took place.
    struct Asked {
        QByteArray bookmark;
        TagItemStoreCopy storeCopy;
        std::shared_ptr<TagItem> item;
        TagItem::LoadSource source = TagItem::LoadSource::Nothing;
    };
    std::vector<Asked> asked;
    for (const auto& song : songs)
        asked.push_back({song->bookmarkData(), TagItemStoreCopy::of(*song)});
    std::atomic<bool> finished{false};
    // Uses the values read beforehand. The removed file gives no item, so its load is skipped.
    std::thread worker([&] {
        for (int i = 0; i < songs.size(); ++i) {
            asked[i].item = HVXDataSongTags::tagItemFromBookmark(*songs[i], asked[i].bookmark);
            if (asked[i].item)
                asked[i].source = asked[i].item->loadTags(songs[i], asked[i].storeCopy);
        }
        finished = true;
    });
    // Yields in a loop and does not use HVXRunUntil, so that the main thread serves no events. A
    // worker that needed it would stay stuck, and the 30 seconds turn that into a failed test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_TRUE(finished) << "the worker waited for the main thread";
    worker.join();
    ASSERT_TRUE(asked[0].item && asked[1].item);
    EXPECT_EQ(asked[0].item->path(), file);
    EXPECT_EQ(asked[0].source, TagItem::LoadSource::StoreCopy);
    EXPECT_EQ(asked[0].item->name(), QStringLiteral("Stored"));
    EXPECT_EQ(asked[1].item->path(), moved);
    EXPECT_FALSE(asked[2].item) << "no file, no item";
    EXPECT_EQ(opener.opens(), 0);
    // The item found from the bookmark is the very one the shared manager gives for the path, so
    // both ways lead to one snapshot.
    EXPECT_EQ(asked[0].item, TagItemManager::sharedManager().itemAtURL(QUrl::fromLocalFile(file)));

    // The main thread attaches the items, and renews the moved file's bookmark at a later turn.
    QSignalSpy announced(HVXDataSongSideCache::of(*songs[0]).get(),
                         &HVXDataSongSideCache::tagItemChanged);
    // Stops at 2 because the third song has no item. The spy listens to the first song alone, so
    // one announcement is expected.
    for (int i = 0; i < 2; ++i) HVXDataSongTags::installTagItem(*songs[i], asked[i].item);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(HVXDataSongSideCache::of(*songs[0])->tagItem(), asked[0].item);
    // The new path is recorded after installTagItem has returned, so the test has to wait for it.
    EXPECT_TRUE(HVXRunUntil([&] { return songs[1]->recordedPath() == moved; }));
}

TEST_F(TagItemTest, MainThreadReadingAnItemLoadingOnTheQueueNeitherWaitsForeverNorLoadsTwice) {
    const QString file = mp3(QStringLiteral("song.mp3"), QStringLiteral("Title"));
    songAt(file, QStringLiteral("Song"));
    // The 200 ms opening and the 50 ms sleep below work together: the queue should have begun its
    // load by then and still be busy when the main thread asks for the name. One opening in total
    // shows that the getter joined that load and did not start another.
    HVXCountingTagOpener opener(std::chrono::milliseconds(200));
    TagItemManager manager(m_database);
    const auto item = manager.itemAtURL(QUrl::fromLocalFile(file));
    std::atomic<bool> finished{false};
    manager.loadTag(item, [&] { finished = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(item->name(), QStringLiteral("Title")) << "the getter waits for the queue's load";
    EXPECT_TRUE(HVXRunUntil([&] { return finished.load(); }));
    EXPECT_EQ(opener.opens(), 1);
}

// Without a song, the first call to bitrate() answers 0 and the measured value follows with a
// signal. Tried on a FLAC file, one with a name that is not UTF-8, and an MP4 with several tracks.
TEST_F(TagItemTest, BitrateWithoutASongArrivesOnceFromTheAudioFile) {
    HVXSignal signal;
    signal.seconds = 1.0;
    const QString flac = QString::fromStdString(HVXWriteAudioFixture(
        path(QStringLiteral("a.flac")).toStdString(), signal, HVXFixtureFormat::Flac16));
    // A name that is not UTF-8 is opened by its bytes.
    const QString byteNamedFlac =
        HVXFilePath::fromNative(QByteArray::fromStdString(HVXWriteAudioFixture(
            (HVXFilePath::toNative(path(QStringLiteral("b"))) + "\xff.flac").toStdString(), signal,
            HVXFixtureFormat::Flac16)));
    // Five tracks with the same one-second sound go into a single file.
    std::vector<std::vector<float>> tracks(5, HVXSynthesize(signal));
    const QString stems = QString::fromStdString(HVXWriteMultiTrackMp4(
        path(QStringLiteral("stems.mp4")).toStdString(), tracks, 44100, 2, HVXTrackCodec::Aac));
    ASSERT_FALSE(flac.isEmpty());
    ASSERT_TRUE(HVXFilePath::isRegularFile(byteNamedFlac));
    ASSERT_FALSE(stems.isEmpty());

    const auto bitrateOf = [](const QString& file) {
        const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(file), true);
        QSignalSpy spy(item.get(), &TagItem::bitrateChanged);
        EXPECT_EQ(item->bitrate(), 0) << "at once";
        EXPECT_TRUE(HVXRunUntil([&] { return spy.count() > 0; }));
        // The condition is never true, so this waits out its whole limit and gives a second,
        // unwanted signal time to arrive.
        HVXRunUntil([] { return false; }, 100);
        EXPECT_EQ(spy.count(), 1);
        return item->bitrate();
    };
    for (const QString& file : {flac, byteNamedFlac}) {
        SCOPED_TRACE(HVXFilePath::logText(file).toStdString());
        struct stat status {};
        ASSERT_TRUE(HVXFilePath::status(file, &status));
        // One second of audio: the bitrate is the file's size in bits.
        EXPECT_EQ(bitrateOf(file), qint64(status.st_size) * 8);
    }
    // Here a range is checked, not the exact size in bits as for the FLAC files.
    const qint64 stemsBitrate = bitrateOf(stems);
    EXPECT_GT(stemsBitrate, 16000);
    EXPECT_LT(stemsBitrate, 1000000);
}

// While its file is measured, an item answers with the bitrate of a song that comes meanwhile
// (a queued file's analysis stores one), and a song it updates keeps its own until its file is
// measured: none is set to 0 meanwhile, and the item tells its measure once.
TEST_F(TagItemTest, ASongThatComesWhileTheFileIsMeasuredKeepsAndShowsItsBitrate) {
    HVXSignal signal;
    signal.seconds = 1.0;
    const QString flac = QString::fromStdString(HVXWriteAudioFixture(
        path(QStringLiteral("measured.flac")).toStdString(), signal, HVXFixtureFormat::Flac16));
    ASSERT_FALSE(flac.isEmpty());
    struct stat status {};
    ASSERT_TRUE(HVXFilePath::status(flac, &status));
    // One second of audio again, so a file of 90000 bytes, for example, would measure 720000 bits
    // per second.
    const qint64 measured = qint64(status.st_size) * 8;

    const auto item = TagItem::itemWithUrl(QUrl::fromLocalFile(flac), true, m_database);
    QSignalSpy spy(item.get(), &TagItem::bitrateChanged);
    // This call starts the measurement, so the song made next arrives while it is under way.
    EXPECT_EQ(item->bitrate(), 0) << "no song yet";
    const auto song = songAt(flac, QStringLiteral("Analysed"));
    song->setBitrate(320000);
    // The item was made to ignore songs and would not find this one, so it is handed over
    // directly.
    item->setBitrateSong(song);
    EXPECT_EQ(item->bitrate(), 320000);
    item->update(*song);
    EXPECT_EQ(song->bitrate(), 320000) << "kept until the file is measured";

    // Waits for the signal and the song's new value together, as one may come before the other.
    // The test does not call update() again, so the measurement itself has to reach the song.
    ASSERT_TRUE(HVXRunUntil([&] { return spy.count() > 0 && song->bitrate() != 320000; }));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(item->bitrate(), measured);
    EXPECT_EQ(song->bitrate(), measured);
}

}  // namespace
