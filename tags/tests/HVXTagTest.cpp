/*
 * Tests what HVXTag does whatever the file format: choosing a back end by extension, reading cue
 * points from the DJ collections, queueing cue points for export and copying fields between tags.
 * HVXTagClusterTest installs fake databases and recording queues as the shared ones before a test,
 * and removes them afterwards. Tags look their song up by path, so both fakes are given the path
 * of the MP3 the fixture writes. One test removes the fakes early to run against real collection
 * files.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUrl>

#include "HVXTagTestFiles.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagID3.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// Knows one song, the one at m_path. The track is shared and stays changeable here, so a test can
// fill in cues after the database is installed.
class FakeTraktorDatabase : public HVXTraktorDatabase {
public:
    bool isTraktorDBLoaded() const override { return true; }
    std::shared_ptr<const HVXTraktorTrack> trackForSongFileAtPath(
        const QString& path) const override {
        return path == m_path ? m_track : nullptr;
    }
    QString m_path;
    std::shared_ptr<HVXTraktorTrack> m_track = std::make_shared<HVXTraktorTrack>();
};

// Leaves the loaded state to the base class, unlike the Traktor fake, so isRekordboxDBAvailable()
// answers false even though tracks are found.
class FakeRekordboxDatabase : public HVXRekordboxDatabase {
public:
    std::shared_ptr<const HVXRekordboxTrack> trackForSongFileAtPath(
        const QString& path) const override {
        return path == m_path ? m_track : nullptr;
    }
    QString m_path;
    std::shared_ptr<HVXRekordboxTrack> m_track = std::make_shared<HVXRekordboxTrack>();
};

// One call to a queue. The Traktor queue fills in the first two fields, and the flags then stay
// false.
struct QueuedRequest {
    HVXTagCuePointList cuePoints;
    QString path;
    bool hotCues = false;
    bool memoryCues = false;
};

// Stores requests in call order and writes nothing. The choice about existing cues isn't recorded,
// so these tests can't check it.
class RecordingTraktorQueue : public HVXTraktorQueue {
public:
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                      HVXDJExistingCues) override {
        m_requests.append({cuePoints, path});
    }
    QList<QueuedRequest> m_requests;
};

class RecordingRekordboxQueue : public HVXRekordboxQueue {
public:
    void setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path, bool hotCues,
                      bool memoryCues, HVXDJExistingCues) override {
        m_requests.append({cuePoints, path, hotCues, memoryCues});
    }
    QList<QueuedRequest> m_requests;
};

class HVXTagClusterTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXTraktorDatabase::setSharedDatabase(m_traktor);
        HVXRekordboxDatabase::setSharedDatabase(m_rekordbox);
        HVXTraktorQueue::setSharedQueue(m_traktorQueue);
        HVXRekordboxQueue::setSharedQueue(m_rekordboxQueue);
        m_mp3 = path("song.mp3");
        HVXTestWriteFile(m_mp3, HVXTestUntaggedMP3());
        m_traktor->m_path = m_mp3;
        m_rekordbox->m_path = m_mp3;
    }
    // Null takes the fakes out and brings the default databases back.
    // DefaultsReadTheDJExchangesCollectionFiles calls this itself, so it runs twice there and has
    // to bear repetition.
    void TearDown() override {
        HVXTraktorDatabase::setSharedDatabase(nullptr);
        HVXRekordboxDatabase::setSharedDatabase(nullptr);
        HVXTraktorQueue::setSharedQueue(nullptr);
        HVXRekordboxQueue::setSharedQueue(nullptr);
    }

    std::shared_ptr<FakeTraktorDatabase> m_traktor = std::make_shared<FakeTraktorDatabase>();
    std::shared_ptr<FakeRekordboxDatabase> m_rekordbox = std::make_shared<FakeRekordboxDatabase>();
    std::shared_ptr<RecordingTraktorQueue> m_traktorQueue =
        std::make_shared<RecordingTraktorQueue>();
    std::shared_ptr<RecordingRekordboxQueue> m_rekordboxQueue =
        std::make_shared<RecordingRekordboxQueue>();
    QString m_mp3;
};
}  // namespace

TEST_F(HVXTagClusterTest, ChoosesTheBackEndByExtension) {
    const QString upper = path("SONG.MP3");
    // The files here all hold the same MP3 bytes, so only the extension can make the difference.
    // It counts in any case, and just the last one does: "song.mp3.bak" is refused.
    HVXTestWriteFile(upper, HVXTestUntaggedMP3());
    EXPECT_TRUE(std::dynamic_pointer_cast<HVXTagID3>(HVXTag::tagAtPath(upper)));
    for (const char* name : {"song.m4p", "song.ogg", "song", "song.mp3.bak"}) {
        SCOPED_TRACE(name);
        HVXTestWriteFile(path(name), HVXTestUntaggedMP3());
        EXPECT_FALSE(HVXTag::tagAtPath(path(name)));
    }
    EXPECT_FALSE(HVXTag::tagAtPath(QString()));
    EXPECT_FALSE(HVXTag::tagAtPath(path("missing.mp3")));
    EXPECT_TRUE(HVXTag::supportedFileTypes().startsWith(QStringLiteral("mp3")));
    EXPECT_TRUE(HVXTagID3::canInitWithPath(QStringLiteral("/a/b.Mp3")));
    EXPECT_FALSE(HVXTagID3::canInitWithPath(QStringLiteral("/a/b.mp4")));
    EXPECT_EQ(HVXTag::standardPropertyKeys(),
              QStringList({"artist", "album", "year", "title", "comment", "tempo", "initialKey"}));
}

TEST_F(HVXTagClusterTest, CollectionCuesAreReadAndFiltered) {
    // The Traktor cue led by 4 is a grid marker and must be left out. For Rekordbox the leading
    // number sorts the cues: 0 and 1 are hot cues, -1 is a memory cue.
    m_traktor->m_track->cues = {{0, "Intro", 1.0}, {4, "Grid", 0.5}, {1, "Drop", 30.0}};
    m_rekordbox->m_track->cues = {{0, "A", 1.0}, {1, "B", 2.0}, {-1, "M", 3.0}};
    auto tag = HVXTag::tagAtPath(m_mp3);
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag->traktorCuePoints(),
              QList<HVXTagCuePoint>({HVXTagCuePoint(1.0, "Intro"), HVXTagCuePoint(30.0, "Drop")}));
    EXPECT_EQ(*tag->rekordboxHotCuePoints(),
              QList<HVXTagCuePoint>({HVXTagCuePoint(1.0, "A"), HVXTagCuePoint(2.0, "B")}));
    EXPECT_EQ(*tag->rekordboxMemoryCuePoints(), QList<HVXTagCuePoint>({HVXTagCuePoint(3.0, "M")}));
    EXPECT_TRUE(tag->isInTraktorDB());
    EXPECT_TRUE(HVXTag::isTraktorDBAvailable());
    EXPECT_FALSE(HVXTag::isRekordboxDBAvailable());

    // The fake now finds no track for the same tag object, which shows that the tag asks the
    // database anew. A song that isn't found gives an empty list, not a null one.
    m_traktor->m_path.clear();
    EXPECT_TRUE(tag->traktorCuePoints()->isEmpty());
    EXPECT_FALSE(tag->isInTraktorDB());
}

TEST_F(HVXTagClusterTest, TheSameListObjectQueuesOnce) {
    auto tag = HVXTag::tagAtPath(m_mp3);
    ASSERT_TRUE(tag);
    const auto cues = HVXMakeCuePointList({HVXTagCuePoint(1.0, "A")});
    tag->setTraktorCuePoints(cues);
    // A second call with the same list object adds no request. The comparison is by object and not
    // by content, so the equal but newly made list further down is queued again.
    tag->setTraktorCuePoints(cues);
    ASSERT_EQ(m_traktorQueue->m_requests.size(), 1);
    EXPECT_EQ(m_traktorQueue->m_requests[0].path, m_mp3);
    tag->setTraktorCuePoints(HVXMakeCuePointList({HVXTagCuePoint(1.0, "A")}));
    EXPECT_EQ(m_traktorQueue->m_requests.size(), 2);

    tag->setRekordboxHotAndMemoryCuePoints(cues);
    tag->setRekordboxHotAndMemoryCuePoints(cues);
    // An empty list is still a request. Four calls make three requests, since just the repeated
    // combined call is skipped.
    tag->setRekordboxHotCuePoints(HVXMakeCuePointList({}));
    tag->setRekordboxMemoryCuePoints(HVXMakeCuePointList({}));
    ASSERT_EQ(m_rekordboxQueue->m_requests.size(), 3);
    EXPECT_TRUE(m_rekordboxQueue->m_requests[0].hotCues &&
                m_rekordboxQueue->m_requests[0].memoryCues);
    EXPECT_TRUE(m_rekordboxQueue->m_requests[1].hotCues);
    EXPECT_FALSE(m_rekordboxQueue->m_requests[1].memoryCues);
    EXPECT_FALSE(m_rekordboxQueue->m_requests[2].hotCues);
    EXPECT_TRUE(m_rekordboxQueue->m_requests[2].memoryCues);
}

TEST_F(HVXTagClusterTest, DefaultsReadTheDJExchangesCollectionFiles) {
    // Without the fakes the default databases answer, and they hold no song until the collection
    // files are set and reloaded below.
    TearDown();
    auto tag = HVXTag::tagAtPath(m_mp3);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->traktorCuePoints()->isEmpty());
    EXPECT_FALSE(tag->isInRekordboxDB());

    // The slashes stay unescaped, so the location remains a path that can be matched with the
    // song's.
    const QByteArray location = "file://localhost" + QUrl::toPercentEncoding(m_mp3, "/");
    HVXTestWriteFile(path("rekordbox.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0"><COLLECTION Entries="1">
<TRACK TrackID="1" Name="Song" Location=")" + location +
                                                R"(" TotalTime="10">
<POSITION_MARK Name="Intro" Type="0" Start="1.5" Num="-1"/>
<POSITION_MARK Name="Drop" Type="0" Start="4" Num="0"/>
</TRACK></COLLECTION><PLAYLISTS><NODE Type="0" Name="ROOT" Count="0"/></PLAYLISTS>
</DJ_PLAYLISTS>
)");
    // Traktor separates folders with "/:", so /tmp/x becomes /:tmp/:x, and the text below adds the
    // closing "/:".
    const QByteArray folder = QFileInfo(m_mp3).path().replace("/", "/:").toUtf8();
    HVXTestWriteFile(path("collection.nml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<NML VERSION="19"><COLLECTION ENTRIES="1"><ENTRY TITLE="Song">
<LOCATION DIR=")" + folder + R"(/:" FILE="song.mp3"/>
<CUE_V2 NAME="Drop" DISPL_ORDER="0" TYPE="0" START="1500.0" LEN="0" REPEATS="-1" HOTCUE="1"/>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="500.0" LEN="0" REPEATS="-1" HOTCUE="-1"/>
</ENTRY></COLLECTION></NML>
)");
    // Both URLs have to be set before reload(), which reads the files they name.
    HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
        QUrl::fromLocalFile(path("rekordbox.xml")));
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(
        QUrl::fromLocalFile(path("collection.nml")));
    HVXError error;
    ASSERT_TRUE(HVXDJ::HVXRekordboxDatabase::sharedDatabase()->reload(&error));
    ASSERT_TRUE(HVXDJ::HVXTraktorDatabase::sharedDatabase()->reload(&error));

    EXPECT_TRUE(HVXTag::isTraktorDBAvailable());
    EXPECT_TRUE(HVXTag::isRekordboxDBAvailable());
    EXPECT_TRUE(tag->isInTraktorDB());
    // Traktor gives START in milliseconds, so 1500.0 becomes 1.5 s, and the TYPE 4 grid entry is
    // dropped. Rekordbox gives seconds, and its Num tells a memory cue (-1) from a hot cue (0).
    EXPECT_EQ(*tag->traktorCuePoints(), QList<HVXTagCuePoint>({HVXTagCuePoint(1.5, "Drop")}));
    EXPECT_EQ(*tag->rekordboxHotCuePoints(), QList<HVXTagCuePoint>({HVXTagCuePoint(4.0, "Drop")}));
    EXPECT_EQ(*tag->rekordboxMemoryCuePoints(),
              QList<HVXTagCuePoint>({HVXTagCuePoint(1.5, "Intro")}));

    // Pretends that Traktor is running, which blocks the export with code 1000. Rekordbox has no
    // part in this and can still be exported to.
    HVXDJ::HVXTraktorDatabase::setTraktorRunningPredicate([] { return true; });
    EXPECT_FALSE(HVXTag::canExportToTraktor(&error));
    EXPECT_EQ(error.code(), 1000);
    HVXDJ::HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
    EXPECT_TRUE(HVXTag::canExportToRekordbox(nullptr));
    // The URLs and the predicate are set through static functions and would otherwise carry over
    // into later tests.
    HVXDJ::HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
    HVXDJ::HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
}

TEST_F(HVXTagClusterTest, CopyValuesFromTagCopiesTheSevenFields) {
    auto source = HVXTag::tagAtPath(m_mp3);
    const QString target = path("target.mp3");
    HVXTestWriteFile(target, HVXTestUntaggedMP3());
    auto copy = HVXTag::tagAtPath(target);
    ASSERT_TRUE(source && copy);
    source->setArtist("Artist");
    source->setTitle("Title");
    source->setYear(2001);
    source->setTempo(126);
    source->setInitialKey("8A");
    source->setComment("Nice");
    // Genre isn't among the standard property keys, so it must not come across. The album is a
    // standard key but isn't set here.
    source->setGenre("House");
    copy->copyValuesFromTag(*source);
    EXPECT_EQ(copy->artist(), QStringLiteral("Artist"));
    EXPECT_EQ(copy->title(), QStringLiteral("Title"));
    EXPECT_EQ(copy->year(), 2001);
    EXPECT_EQ(copy->tempo(), 126);
    EXPECT_EQ(copy->initialKey(), QStringLiteral("8A"));
    EXPECT_EQ(copy->comment(), QStringLiteral("Nice"));
    // The copy may hold any other genre, or none; just the source's would be wrong.
    EXPECT_NE(copy->genre(), QStringLiteral("House"));
    EXPECT_TRUE(copy->description().contains(QStringLiteral("\"Artist\"")));
}
