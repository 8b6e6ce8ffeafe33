#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "HVXStoreTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"
#include "store/HVXDataSongWaveform.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Each test gets a store file of its own, released at the end.
class HVXDatabaseTest : public HVXTemporaryFolderTest {
protected:
    // Each call makes a new database object on the same file. Called again after a save, it reads
    // what was stored, without the objects of the earlier one.
    std::shared_ptr<HVXDatabase> openStore() {
        return std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
};

TEST_F(HVXDatabaseTest, FirstOpenMakesOneLibraryOutsideUndo) {
    {
        auto database = openStore();
        ASSERT_TRUE(database->managedObjectContext());
        auto library = database->libraryCollection();
        ASSERT_TRUE(library);
        EXPECT_EQ(library->name(), QStringLiteral("Library"));
        EXPECT_FALSE(library->isUserCollection());
        // Making the library is no action of the user, so it must leave nothing to undo and
        // nothing to save.
        EXPECT_FALSE(database->undoManager()->canUndo());
        EXPECT_FALSE(database->hasChanges());
    }
    auto reopened = openStore();
    const auto collections = reopened->managedObjectContext()->executeFetch(
        {QStringLiteral("Collection"), std::nullopt, {}, 0});
    ASSERT_TRUE(collections);
    // The second opening must find the first one's library and not add another.
    EXPECT_EQ(collections->size(), 1);
}

TEST_F(HVXDatabaseTest, SharedStoreLivesWhereTheSettingSaysAndOnlyWhileHeld) {
    // This setting is static and outlives the test's own database, so it is switched back further
    // down.
    HVXDatabase::setUsesLegacyAppSupportPath(true);
    auto shared = HVXDatabase::sharedDatabase();
    // While somebody holds the shared database, each request returns that same object.
    EXPECT_EQ(HVXDatabase::sharedDatabase(), shared);
    EXPECT_EQ(shared->path(),
              HVXTestHome() + QStringLiteral("/.local/share/Harmovexia/Collection10.hvxdb"));
    ASSERT_TRUE(shared->managedObjectContext()) << "parents of the folder are created";
    EXPECT_TRUE(QFileInfo::exists(shared->path()));
    std::weak_ptr<HVXDatabase> weak = shared;
    // The test holds the only strong reference. Once it is dropped the object must be gone, which
    // also lets the next request pick up the changed setting.
    shared.reset();
    EXPECT_TRUE(weak.expired());
    HVXDatabase::setUsesLegacyAppSupportPath(false);
    EXPECT_TRUE(HVXDatabase::sharedDatabase()->path().endsWith(
        QStringLiteral("/com.harmovexia.harmovexia/Collection10.hvxdb")));
    // The name is used as given, without the .hvxdb suffix that the shared database's file has.
    EXPECT_EQ(HVXDatabase::withFileName(HVX_DB_NAME)->URL().fileName(),
              QStringLiteral("Collection10"));
}

TEST_F(HVXDatabaseTest, SongRoundTripsWithEverythingItHolds) {
    // Kept as plain bytes, since it has to outlive the first database and find the song in the
    // second.
    QByteArray songURI;
    {
        auto database = openStore();
        auto song = database->newLibrarySong();
        song->setName(QStringLiteral("Night Drive"));
        song->setKey(QStringLiteral("8A"));
        song->setTempo(124.0f);
        // Tempo and beats are set before the waveform is attached, because attaching copies them
        // into the waveform object.
        auto beats = std::make_shared<HVXBeatsStandIn>();
        beats->beatTimes = {0.5, 1.0, 1.5};
        song->setBeats(beats);
        for (double start : {30.0, 0.0}) {
            auto segment = database->newKeySegment();
            segment->setStartTime(start);
            segment->setLength(30.0);
            segment->setKey(QStringLiteral("8A"));
            segment->setSong(song);
        }
        auto cue = database->newCuePoint();
        cue->setTime(16.0);
        cue->setSong(song);
        auto waveform = database->newDataSongWaveform();
        auto object = std::make_shared<HVXWaveformStandIn>();
        object->size = 3000;
        waveform->setObject(object);
        song->setWaveform(waveform);
        EXPECT_FLOAT_EQ(object->tempo, 124.0f) << "attaching hands the tempo over";
        EXPECT_EQ(object->beats.value<QList<double>>(), (QList<double>{0.5, 1.0, 1.5}));
        ASSERT_TRUE(database->save());
        // Read after the save, so that the URI names the stored song.
        songURI = song->objectID().URIRepresentation().toEncoded();
    }
    auto database = openStore();
    auto* context = database->managedObjectContext();
    // The way back from the bytes: URI to object ID, then ID to the object in this new context.
    auto song = std::dynamic_pointer_cast<HVXDataSong>(context->existingObjectWithID(
        context->managedObjectIDForURIRepresentation(QUrl::fromEncoded(songURI))));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name(), QStringLiteral("Night Drive"));
    EXPECT_EQ(song->keySegments().size(), 2);
    EXPECT_EQ(song->cuePoints().size(), 1);
    // The one collection is the library, which newLibrarySong() entered the song in.
    EXPECT_EQ(song->collections().size(), 1);
    auto beats = std::dynamic_pointer_cast<HVXBeatsStandIn>(song->beats());
    ASSERT_TRUE(beats);
    EXPECT_EQ(beats->beatTimes, (QList<double>{0.5, 1.0, 1.5}));
    auto waveform = std::dynamic_pointer_cast<HVXWaveformStandIn>(song->waveform()->object());
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->size, 3000);
    EXPECT_FLOAT_EQ(waveform->tempo, 124.0f) << "reading hands the tempo over again";

    // Deleting the song must take its segments, cue point and waveform along, while the library
    // stays and merely loses the member.
    context->deleteObject(song);
    ASSERT_TRUE(database->save());
    for (const char* entity : {"KeySegment", "CuePoint", "Waveform", "Song"}) {
        SCOPED_TRACE(entity);
        EXPECT_TRUE(
            context->executeFetch({QString::fromLatin1(entity), std::nullopt, {}, 0})->isEmpty());
    }
    EXPECT_TRUE(database->libraryCollection()->songs().isEmpty());
}

// A song's deletion deletes its waveform without reading the waveform object.
TEST_F(HVXDatabaseTest, ADeletedSongsWaveformIsNotRead) {
    {
        // This database closes at the end of the block, so the waveform can be reached below only
        // by decoding it from the store.
        auto database = openStore();
        auto song = database->newLibrarySong();
        auto waveform = database->newDataSongWaveform();
        waveform->setObject(std::make_shared<HVXWaveformStandIn>());
        song->setWaveform(waveform);
        ASSERT_TRUE(database->save());
    }
    auto database = openStore();
    auto* context = database->managedObjectContext();
    const auto songs = context->executeFetch({QStringLiteral("Song"), std::nullopt, {}, 0});
    ASSERT_EQ(songs->size(), 1);
    const int decoded = HVXWaveformStandIn::decodeCount;
    context->deleteObject(songs->first());
    ASSERT_TRUE(database->save());
    EXPECT_EQ(HVXWaveformStandIn::decodeCount, decoded);
    EXPECT_TRUE(
        context->executeFetch({QStringLiteral("Waveform"), std::nullopt, {}, 0})->isEmpty());
}

// Saved archives leave memory once nobody holds them, and read back whole, with the song's
// values handed to the waveform again; one still held stays the same object.
TEST_F(HVXDatabaseTest, SavedArchivesAreReadAgainFromTheStore) {
    auto database = openStore();
    auto song = database->newLibrarySong();
    song->setTempo(124.0f);
    // Watches the waveform object without keeping it alive.
    std::weak_ptr<HVXCoding> savedWaveform;
    {
        // The inner block ends the test's own references, so after it only the database's objects
        // can hold the archives.
        auto beats = std::make_shared<HVXBeatsStandIn>();
        beats->beatTimes = {0.5, 1.0};
        song->setBeats(beats);
        auto waveform = database->newDataSongWaveform();
        auto object = std::make_shared<HVXWaveformStandIn>();
        object->size = 3000;
        waveform->setObject(object);
        song->setWaveform(waveform);
        savedWaveform = object;
    }
    ASSERT_TRUE(database->save());
    // The save must let go of the object as well, since its content can now be read from the
    // store.
    EXPECT_TRUE(savedWaveform.expired());

    // Reading decodes a new object. Its tempo and beats must again match the song's.
    auto waveform = std::dynamic_pointer_cast<HVXWaveformStandIn>(song->waveform()->object());
    ASSERT_TRUE(waveform);
    EXPECT_EQ(waveform->size, 3000);
    EXPECT_FLOAT_EQ(waveform->tempo, 124.0f);
    EXPECT_EQ(waveform->beats.value<QList<double>>(), (QList<double>{0.5, 1.0}));

    song->setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(database->save());
    // The test still holds this object, so the second save must not replace it with a newly
    // decoded one.
    EXPECT_EQ(song->waveform()->object(), waveform);
    waveform.reset();
    // A second database on the same file while the first is open. It shows that saving the name
    // alone did not damage the archives, which were out of memory or unchanged by then.
    auto reopened = openStore();
    const auto songs = reopened->managedObjectContext()->executeFetch(
        {QStringLiteral("Song"), std::nullopt, {}, 0});
    ASSERT_EQ(songs->size(), 1);
    const auto read = std::dynamic_pointer_cast<HVXDataSong>(songs->first());
    const auto beats = std::dynamic_pointer_cast<HVXBeatsStandIn>(read->beats());
    ASSERT_TRUE(beats);
    EXPECT_EQ(beats->beatTimes, (QList<double>{0.5, 1.0}));
    EXPECT_EQ(
        std::dynamic_pointer_cast<HVXWaveformStandIn>(read->waveform()->object())->size, 3000);
}

// A song stored without the artwork flag (as earlier versions stored every song) still gets its
// file looked at; one whose file was found without a picture keeps that answer.
TEST_F(HVXDatabaseTest, ArtworkFlagReadsYesUntilALookFindsNone) {
    // Only a stored false reads as false: an unset flag and a stored true both read as true.
    const struct {
        const char* name;
        std::optional<bool> stored;
        bool read;
    } rows[] = {{"never looked at", std::nullopt, true},
                {"with a picture", true, true},
                {"without a picture", false, false}};
    {
        auto database = openStore();
        for (const auto& row : rows) {
            auto song = database->newLibrarySong();
            song->setName(QString::fromLatin1(row.name));
            if (row.stored) song->setHasArtwork(*row.stored);
        }
        ASSERT_TRUE(database->save());
    }
    auto database = openStore();
    const auto songs = database->managedObjectContext()->executeFetch(
        {QStringLiteral("Song"), std::nullopt, {}, 0});
    ASSERT_EQ(songs->size(), std::size(rows));
    for (const auto& object : *songs) {
        const auto song = std::dynamic_pointer_cast<HVXDataSong>(object);
        // Rows are matched by name, because the fetch asks for no order.
        const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const auto& row) {
            return song->name() == QLatin1String(row.name);
        });
        // Has to stop the test here, since the end of the table must not be dereferenced.
        ASSERT_NE(row, std::end(rows));
        SCOPED_TRACE(row->name);
        EXPECT_EQ(song->hasArtwork(), row->read);
    }
}

TEST_F(HVXDatabaseTest, UnknownArchivesReadAsNone) {
    auto database = openStore();
    auto song = database->newSong();
    song->setValue(QStringLiteral("tagComments"), QByteArray("x"));
    HVXManagedObject& object = *song;
    // Claims the name of a real class that is no archive type of the store, and encodes nothing.
    // Reading must not accept a name just because such a class exists.
    class Foreign : public HVXCoding {
    public:
        QString archiveClassName() const override { return QStringLiteral("QProcess"); }
        void encode(QCborMap&) const override {}
    };
    object.setArchivedObject(QStringLiteral("beats"), std::make_shared<Foreign>());
    ASSERT_TRUE(database->save());
    auto reread = openStore();
    auto songs =
        reread->managedObjectContext()->executeFetch({QStringLiteral("Song"), std::nullopt, {}, 0});
    ASSERT_EQ(songs->size(), 1);
    // Only the unknown archive is dropped: the song that holds it still loads.
    EXPECT_FALSE(std::dynamic_pointer_cast<HVXDataSong>(songs->first())->beats());
}

TEST_F(HVXDatabaseTest, LoudnessFollowsTheStoredValuesHoweverTheyChange) {
    // Reduces the loudness to the two values under test, so that they can be compared as a pair.
    auto loudness = [](const HVXDataSong& song) {
        return std::pair(song.loudness().volume, song.loudness().clippedPeakCount);
    };
    auto database = openStore();
    auto song = database->newSong();
    song->setVolume(-16.0f);
    song->setClippedPeakCount(3);
    EXPECT_EQ(loudness(*song), std::pair(-16.0f, 3));

    // The group makes both changes one step, so the single undo below must restore both values
    // together.
    database->undoManager()->beginUndoGrouping();
    song->setVolume(-9.0f);
    song->setClippedPeakCount(0);
    database->undoManager()->endUndoGrouping();
    EXPECT_EQ(loudness(*song), std::pair(-9.0f, 0));
    database->undoManager()->undo();
    EXPECT_EQ(loudness(*song), std::pair(-16.0f, 3)) << "undone";
    ASSERT_TRUE(database->save());

    // The child context has the database's context as its parent. Saving the child hands its
    // changes to the parent, and only the database's own save writes them to the file.
    HVXManagedObjectContext child(HVXManagedObjectContext::ConcurrencyType::Confinement,
                                  database->managedObjectContext());
    // The child has its own object for the same ID, so its loudness must be right without any
    // setter having been called on it.
    auto childSong =
        std::dynamic_pointer_cast<HVXDataSong>(child.existingObjectWithID(song->objectID()));
    ASSERT_TRUE(childSong);
    EXPECT_EQ(loudness(*childSong), std::pair(-16.0f, 3)) << "read by the child";
    childSong->setVolume(-12.0f);
    childSong->setClippedPeakCount(5);
    ASSERT_TRUE(child.save());
    // The parent's song receives the values through the merge, not through its own setters, and
    // its loudness must still follow.
    EXPECT_EQ(loudness(*song), std::pair(-12.0f, 5)) << "merged from the child";
    ASSERT_TRUE(database->save());

    auto songs = openStore()->managedObjectContext()->executeFetch(
        {QStringLiteral("Song"), std::nullopt, {}, 0});
    ASSERT_EQ(songs->size(), 1);
    EXPECT_EQ(loudness(*std::dynamic_pointer_cast<HVXDataSong>(songs->first())),
              std::pair(-12.0f, 5))
        << "read from the store";
}

TEST_F(HVXDatabaseTest, CuePointNamesFollowTimeOrder) {
    auto database = openStore();
    auto song = database->newSong();
    QList<std::shared_ptr<HVXDataCuePoint>> cues;
    // Created out of time order, so a name taken from the creation order would be wrong. Sorted,
    // the times are 10, 20 and 30, which makes the cues at index 0, 1 and 2 the third, first and
    // second.
    for (double time : {30.0, 10.0, 20.0}) {
        auto cue = database->newCuePoint();
        cue->setTime(time);
        cue->setSong(song);
        cues.append(cue);
    }
    const struct {
        int cue;
        const char* name;
        const char* shortName;
    } unnamed[] = {{0, "Cue 3", "3"}, {1, "Cue 1", "1"}, {2, "Cue 2", "2"}};
    for (const auto& row : unnamed) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cues[row.cue]->name(), QString::fromLatin1(row.name));
        EXPECT_EQ(cues[row.cue]->shortName(), QString::fromLatin1(row.shortName));
    }
    // A name of its own replaces the numbered one, and the short name becomes its first letter.
    cues[0]->setName(QStringLiteral("Drop"));
    EXPECT_EQ(cues[0]->shortName(), QStringLiteral("D"));
    cues[1]->setName(QStringLiteral(""));
    EXPECT_EQ(cues[1]->name(), QString());
    EXPECT_EQ(cues[1]->shortName(), QString());
    // Without a song there is no order to take a number from, so the plain word remains and the
    // short name is empty.
    auto loose = database->newCuePoint();
    EXPECT_EQ(loose->name(), QStringLiteral("Cue"));
    EXPECT_EQ(loose->shortName(), QString());

    // Counts announcements of the derived key only. At least one is required, as the exact number
    // is not part of the rule.
    int announced = 0;
    QObject::connect(song.get(), &HVXManagedObject::valueChanged, [&](const QString& key) {
        if (key == QLatin1String("sortedCuePoints")) ++announced;
    });
    auto early = database->newCuePoint();
    early->setTime(1.0);
    early->setSong(song);
    EXPECT_GE(announced, 1);
    EXPECT_EQ(song->sortedCuePoints().first(), early);

    // Moving a cue past the others reorders them at once.
    early->setTime(40.0);
    // The times are now 10, 20, 30 and 40. The cue at 20 moves from third place back to second,
    // and the moved one becomes the fourth.
    EXPECT_EQ(song->sortedCuePoints().last(), early);
    EXPECT_EQ(cues[2]->name(), QStringLiteral("Cue 2"));
    EXPECT_EQ(early->name(), QStringLiteral("Cue 4"));
}

TEST_F(HVXDatabaseTest, SegmentsEndAndCompare) {
    auto database = openStore();
    auto segment = database->newKeySegment();
    segment->setStartTime(12.0);
    // An end before the start gives a length of 0 and leaves the start at 12. The later end of 20
    // gives a length of 8.
    segment->setEndTime(10.0);
    EXPECT_EQ(segment->length(), 0.0);
    EXPECT_EQ(segment->startTime(), 12.0);
    segment->setEndTime(20.0);
    EXPECT_EQ(segment->endTime(), 20.0);

    auto twin = database->newKeySegment();
    twin->setStartTime(12.0);
    twin->setEndTime(20.0);
    // Equal times are not enough: two segments without keys do not count as equivalent.
    EXPECT_FALSE(segment->isEquivalent(twin.get())) << "without keys";
    segment->setKey(QStringLiteral("1A"));
    twin->setKey(QStringLiteral("1A"));
    EXPECT_TRUE(segment->isEquivalent(twin.get()));
    twin->setConfidence(0.5f);
    EXPECT_FALSE(segment->isEquivalent(twin.get()));
    // A segment of another kind is not equivalent, and an unknown entity name yields no object.
    EXPECT_FALSE(segment->isEquivalent(database->newEnergySegment().get()));
    EXPECT_FALSE(database->newObjectInEntityWithName(QStringLiteral("Playlist")));
}

TEST_F(HVXDatabaseTest, FileReferencesFollowMovesAndReportMissingFiles) {
    auto database = openStore();
    auto song = database->newSong();
    EXPECT_TRUE(song->fileURL().isEmpty());
    // With no file reference the code is 1, and it is 0 once a path to an existing file has been
    // set.
    EXPECT_EQ(song->errorCodeByUpdating(), 1u);
    bool ran = false;
    // The function must run even though the song has no file to open.
    song->performFileAccess([&] { ran = true; });
    EXPECT_TRUE(ran);

    QFile file(path(QStringLiteral("track.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    // Closed first, so that the content is written before the song takes its reference to the
    // file.
    file.close();
    song->setPath(file.fileName());
    EXPECT_EQ(song->errorCode(), 0u);
    ASSERT_TRUE(database->save());
    // Clears the steps recorded so far, so that anything undoable found below could only come from
    // refreshing the reference.
    database->undoManager()->removeAllActions();

    ASSERT_TRUE(QFile::rename(file.fileName(), path(QStringLiteral("renamed.mp3"))));
    // The stored reference follows the file itself, so the song reports the new name without
    // setPath() being called.
    EXPECT_EQ(song->path(), path(QStringLiteral("renamed.mp3")));
    // Reading the path after the move may renew the stored reference. A further read must leave
    // the bytes alone, and none of this may become an undo step.
    const QByteArray refreshed = song->bookmarkData();
    EXPECT_EQ(song->path(), path(QStringLiteral("renamed.mp3")));
    EXPECT_EQ(song->bookmarkData(), refreshed) << "refreshed once";
    EXPECT_FALSE(database->undoManager()->canUndo());

    // A file that cannot be referenced leaves the old one in place.
    song->setPath(path(QStringLiteral("nowhere.mp3")));
    EXPECT_EQ(song->path(), path(QStringLiteral("renamed.mp3")));

    // Code 2 must survive both kinds of update although the file is gone by then. Only after it is
    // set back to 0 does an update report the file as code 1.
    song->setErrorCode(2);
    QFile::remove(path(QStringLiteral("renamed.mp3")));
    song->updateErrorCode();
    song->updateErrorCodeWithBookmark(song->bookmarkData());
    EXPECT_EQ(song->errorCode(), 2u) << "2 sticks";
    song->setErrorCode(0);
    EXPECT_TRUE(song->fileURL().isEmpty());
    EXPECT_EQ(song->errorCodeByUpdating(), 1u);

    // Bytes that are no reference give code 1 at once, without a separate update.
    song->setBookmarkData(QByteArray("garbage"));
    EXPECT_EQ(song->errorCode(), 1u);
    // An empty path clears the reference, unlike a path to a file that does not exist, which
    // leaves the old one in place.
    song->setPath(QString());
    EXPECT_TRUE(song->bookmarkData().isNull());
}

TEST_F(HVXDatabaseTest, SmartAndRecentCollectionsFilterTheLibrary) {
    auto database = openStore();
    // Three cases for the filters: no analysis date, one an hour old and one three days old.
    auto fresh = database->newLibrarySong();
    auto recent = database->newLibrarySong();
    recent->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
    auto old = database->newLibrarySong();
    old->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-3));

    // Created directly and not through the database. It needs a library collection to draw from,
    // and without a predicate it shows all three songs.
    HVXDataSmartCollection smart;
    smart.setLibraryCollection(database->libraryCollection());
    EXPECT_EQ(smart.songs().size(), 3);
    // Comparing with a null value picks the songs that have no analysis date.
    smart.setPredicate(HVXPredicate::compare(QStringLiteral("analysisDate"),
                                             HVXPredicate::Operator::Equal, QVariant()));
    EXPECT_EQ(smart.songs(), QList<std::shared_ptr<HVXDataSong>>{fresh});
    smart.setSongs({});
    EXPECT_EQ(smart.songs().size(), 1) << "set songs are never read back";
    EXPECT_FALSE(smart.isUserCollection());

    HVXDataRecentsCollection recents;
    recents.setLibraryCollection(database->libraryCollection());
    // The interval is in seconds, here one day. A song analysed 3600 seconds ago falls inside it,
    // one analysed three days ago outside, and a song without a date does not count as recent.
    recents.setInterval(86400);
    EXPECT_EQ(recents.songs(), QList<std::shared_ptr<HVXDataSong>>{recent});

    auto mine = database->newCollection();
    EXPECT_TRUE(mine->isUserCollection());
    int posts = 0;
    // A null sender accepts the notification from any collection.
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXDataCollectionDidUpdateSongsNotification, nullptr,
        [&](const HVXNotification&) { ++posts; });
    // Adding songs one by one posts nothing, while replacing the whole list posts once.
    mine->addSong(fresh);
    mine->addSong(old);
    EXPECT_EQ(posts, 0);
    mine->setSongs({recent});
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(mine->songs(), QList<std::shared_ptr<HVXDataSong>>{recent});
}

// The songs found are kept, yet a change of a song, a new song or a new predicate shows at once,
// before the store announces it.
TEST_F(HVXDatabaseTest, SmartCollectionsFollowTheStoreAtOnce) {
    // This case neither saves nor processes pending changes, so each result has to come from the
    // objects as they stand in memory.
    auto database = openStore();
    auto dated = database->newLibrarySong();
    dated->setAnalysisDate(QDateTime::currentDateTimeUtc());
    HVXDataSmartCollection undated;
    undated.setLibraryCollection(database->libraryCollection());
    undated.setPredicate(HVXPredicate::compare(QStringLiteral("analysisDate"),
                                               HVXPredicate::Operator::Equal, QVariant()));
    EXPECT_TRUE(undated.songs().isEmpty());
    // An invalid date clears the stored one, so the song now matches the predicate although the
    // collection has already been asked once and found nothing.
    dated->setAnalysisDate(QDateTime());
    EXPECT_EQ(undated.songs(), QList<std::shared_ptr<HVXDataSong>>{dated});
    auto added = database->newLibrarySong();
    // The new song has no analysis date either, so it joins the first one.
    EXPECT_EQ(undated.songCount(), 2);
    undated.setPredicate(std::nullopt);
    // Without a predicate the whole library counts, which is also two songs here.
    EXPECT_EQ(undated.songCount(), 2);
    // Leaving the library is enough to leave the filtered collection, as that one draws its songs
    // from there.
    database->libraryCollection()->removeSong(added);
    EXPECT_EQ(undated.songs(), QList<std::shared_ptr<HVXDataSong>>{dated});
    EXPECT_EQ(database->libraryCollection()->songCount(), 1);

    HVXDataRecentsCollection recents;
    recents.setLibraryCollection(database->libraryCollection());
    recents.setInterval(86400);
    EXPECT_TRUE(recents.songs().isEmpty());
    // A date ten seconds back lies within the day's interval. It falls outside once the interval
    // is cut to five seconds, with no change to the song itself.
    dated->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(-10));
    EXPECT_EQ(recents.songs(), QList<std::shared_ptr<HVXDataSong>>{dated});
    recents.setInterval(5);
    EXPECT_TRUE(recents.songs().isEmpty());
}

}  // namespace
