/*
 * Checks how a Traktor collection.nml is found, read, refused and written back, and how an entry's
 * grid markers become beat times. The fixture puts a collection in a temporary folder and points
 * the static settings of HVXTraktorDatabase at it, so a database made with no arguments loads that
 * file at once. Those settings outlive a database object, so they are reset after each test. The
 * saving tests look a track up by its audio file, edit its cue list, save, and search the bytes on
 * disk; two tests build a track straight from an XML snippet instead.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

#include "HVXDJCollectionTestSupport.h"
#include "djexchange/HVXDJXml.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// Three entries with different gaps: the first is complete and lists its cue at 1500 ms before its
// grid marker at 500 ms, the second has an unreadable date and doubled slashes in its location,
// the third has no location. The playlist has one key that matches the second entry and one that
// matches nothing.
const char* const kCollection = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<NML VERSION="19"><HEAD COMPANY="www.native-instruments.com" PROGRAM="Traktor"/>
<COLLECTION ENTRIES="2">
<ENTRY MODIFIED_DATE="2020/1/2" MODIFIED_TIME="3600" TITLE="One">
<LOCATION DIR="/:Music/:" FILE="Caf&#233;.mp3"/>
<INFO PLAYTIME="3" PLAYTIME_FLOAT="2.0"/>
<TEMPO BPM="120"/>
<CUE_V2 NAME="Drop" DISPL_ORDER="0" TYPE="0" START="1500.000000" LEN="0.000000" REPEATS="-1" HOTCUE="1"/>
<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="500.0" LEN="0.000000" REPEATS="-1" HOTCUE="-1"/>
</ENTRY>
<ENTRY MODIFIED_DATE="junk" TITLE="Two"><LOCATION VOLUME="USB" DIR="/:a//b/:" FILE="x//y.mp3"/></ENTRY>
<ENTRY TITLE="No location"/>
</COLLECTION>
<PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="1">
<NODE TYPE="PLAYLIST" NAME="Set"><PLAYLIST ENTRIES="2" TYPE="LIST">
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="USB/:a//b/:x//y.mp3"/></ENTRY>
<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="unknown"/></ENTRY>
</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>
)";

// A database must be constructed after SetUp() has run, since the file and the settings have to be
// in place when it loads.
class HVXTraktorDatabaseTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        writeFile(path("collection.nml"), kCollection);
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(
            QUrl::fromLocalFile(path("collection.nml")));
        // Saving asks this predicate, so a fixed answer keeps the tests independent of whether
        // Traktor is running on the machine.
        HVXTraktorDatabase::setTraktorRunningPredicate([] { return false; });
    }
    void TearDown() override {
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
        HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
        // NewestVersionFolderIsChosen sets this variable; left in the environment, it would make
        // later tests ignore the user's file.
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        HVXTraktorDatabase::setTraktorDatabasePermissionsFolder(QUrl());
    }
    static void writeFile(const QString& file, const QByteArray& data) {
        writeTestFile(file, data);
    }
    static QByteArray readFile(const QString& file) { return readTestFile(file); }
};
}  // namespace

TEST_F(HVXTraktorDatabaseTest, NewestVersionFolderIsChosen) {
    // Clears the fixture's file so that the search through the version folders is what gets
    // tested.
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
    const QString base = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                             .filePath("Native Instruments");
    for (const char* name : {"Traktor 2.11.3", "Traktor 3.4.0", "Traktor Pro", "Traktor 3.4.0.1"}) {
        writeFile(QDir(base).filePath(QString(name) + "/collection.nml"), "<NML/>");
    }
    // The newest folder exists at first without a collection file.
    QDir().mkpath(QDir(base).filePath("Traktor 3.10.1"));
    EXPECT_TRUE(HVXTraktorDatabase::pathToMostLikelyActiveTraktorCollectionFile().isEmpty());
    writeFile(QDir(base).filePath("Traktor 3.10.1/collection.nml"), "<NML/>");
    EXPECT_EQ(HVXTraktorDatabase::pathToMostLikelyActiveTraktorCollectionFile(),
              QDir(base).filePath("Traktor 3.10.1/collection.nml"));
    // The user's file wins outside the sandbox and is ignored inside it.
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(path("collection.nml")));
    EXPECT_EQ(HVXTraktorDatabase::traktorDatabaseFileURL().toLocalFile(), path("collection.nml"));
    qputenv("APP_SANDBOX_CONTAINER_ID", "test");
    EXPECT_TRUE(HVXTraktorDatabase::traktorDatabaseFileURL().isEmpty());
    // Inside the sandbox the permissions folder opens the way to the collection, and the same
    // version search runs in it.
    HVXTraktorDatabase::setTraktorDatabasePermissionsFolder(QUrl::fromLocalFile(base));
    EXPECT_EQ(HVXTraktorDatabase::traktorDatabaseFileURL().toLocalFile(),
              QDir(base).filePath("Traktor 3.10.1/collection.nml"));
    // These folders were made under the Documents location and not through path(), so the test
    // removes them itself.
    QDir(base).removeRecursively();
}

TEST_F(HVXTraktorDatabaseTest, EntriesPathsAndLookup) {
    HVXTraktorDatabase database;
    ASSERT_TRUE(database.isTraktorDBLoaded());
    // The entry without a location still counts as a track; it just has an empty path, checked
    // below.
    ASSERT_EQ(database.tracks().size(), 3);
    const QString cafe = QString::fromUtf8("/Music/Café.mp3");
    EXPECT_TRUE(database.trackForSongFileAtURL(QUrl::fromLocalFile(cafe)));
    // The decomposed form spells the é as e plus a combining accent. The lookup has to match it
    // with the composed form in the file, as file systems may hand out either.
    EXPECT_TRUE(database.trackForSongFileAtURL(
        QUrl::fromLocalFile(cafe.normalized(QString::NormalizationForm_D))));
    const auto two = database.tracks()[1];
    // A track on the boot volume gets no /Volumes prefix, so the expected path depends on the name
    // of the machine's own boot volume.
    const QString volumes = HVXTraktorTrack::bootVolumeName() == "USB" ? "" : "/Volumes/USB";
    // In DIR and FILE, "/:" separates folders and "//" stands for a colon within a name:
    // "/:a//b/:" with "x//y.mp3" gives /a:b/x:y.mp3.
    EXPECT_EQ(two->path(), volumes + "/a:b/x:y.mp3");
    EXPECT_TRUE(database.tracks()[2]->path().isEmpty());
    ASSERT_EQ(database.playlists().size(), 1);
    // Comparing shared pointers shows that the playlist refers to the very track object of the
    // collection. The key "unknown" is dropped and leaves no null entry.
    EXPECT_EQ(database.playlists()[0]->tracks(), QList<std::shared_ptr<HVXTraktorTrack>>{two});

    const auto one = database.trackForSongFileAtURL(QUrl::fromLocalFile(cafe));
    const QList<HVXTraktorCuePoint> cues = one->cues();
    ASSERT_EQ(cues.size(), 2);
    // Cues come sorted by time, not in file order: the grid marker at 0.5 s precedes the cue at
    // 1.5 s, though the file lists it second.
    EXPECT_EQ(cues[0].type(), 4);
    EXPECT_EQ(cues[0].index(), -1);
    EXPECT_DOUBLE_EQ(cues[1].startTime(), 1.5);
    // MODIFIED_TIME counts seconds into the day, read as UTC: 3600 is 01:00.
    EXPECT_EQ(one->modificationDate(), QDateTime(QDate(2020, 1, 2), QTime(1, 0), QTimeZone::utc()));
    EXPECT_FALSE(two->modificationDate().isValid());
    EXPECT_EQ(database.cuesForSongFileAtURL(QUrl::fromLocalFile(cafe))->size(), 2);
}

TEST_F(HVXTraktorDatabaseTest, BeatTimes) {
    struct Row {
        const char* xml;
        // No value means that no beat grid can be worked out, which is not the same as an empty
        // list.
        std::optional<std::vector<double>> beats;
    };
    // Beats step by 60 / BPM from each grid marker up to, but not including, the next marker or
    // the end of the track. In the first row 120 BPM gives 0.5 s steps from 0.5, and 2.0 is left
    // out because the track ends there. In the second, the marker at 1.25 restarts the count, so
    // 2.0 is no beat. Tempos that are zero, negative, not a number or huge, an enormous or absent
    // play time, and a lack of grid markers give no value.
    const Row rows[] = {
        {R"(<ENTRY><INFO PLAYTIME_FLOAT="2"/><TEMPO BPM="120"/><CUE_V2 TYPE="4" START="500"/></ENTRY>)",
         std::vector<double>{0.5, 1.0, 1.5}},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="60"/><CUE_V2 TYPE="4" START="0"/><CUE_V2 TYPE="4" START="1250"/></ENTRY>)",
         std::vector<double>{0, 1, 1.25, 2.25}},
        // Each stretch steps at its own marker's tempo.
        {R"(<ENTRY><INFO PLAYTIME="5"/><TEMPO BPM="120"/><CUE_V2 TYPE="4" START="0"><GRID BPM="120"/></CUE_V2><CUE_V2 TYPE="4" START="2000"><GRID BPM="60"/></CUE_V2><CUE_V2 TYPE="4" START="4000"><GRID BPM="240.000000"/></CUE_V2></ENTRY>)",
         std::vector<double>{0, 0.5, 1, 1.5, 2, 3, 4, 4.25, 4.5, 4.75}},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="0"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)",
         std::nullopt},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="-60"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)",
         std::nullopt},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="nan"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)",
         std::nullopt},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="1e300"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)",
         std::nullopt},
        {R"(<ENTRY><INFO PLAYTIME="1e15"/><TEMPO BPM="120"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)",
         std::nullopt},
        {R"(<ENTRY><TEMPO BPM="120"/><CUE_V2 TYPE="4" START="0"/></ENTRY>)", std::nullopt},
        {R"(<ENTRY><INFO PLAYTIME="3"/><TEMPO BPM="120"/><CUE_V2 TYPE="0" START="0"/></ENTRY>)",
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        auto document = std::make_shared<pugi::xml_document>();
        ASSERT_TRUE(document->load_string(row.xml));
        // The document goes along with the element because a pugixml node is only a handle into
        // the document that owns it.
        const HVXTraktorTrack track(document->document_element(), document, nullptr);
        const auto beats = track.beatTimes();
        // Must be an ASSERT: the comparison below dereferences the expected value on the strength
        // of this check.
        ASSERT_EQ(beats.has_value(), row.beats.has_value());
        if (beats) {
            // Exact comparison of doubles works because the expected times are all binary
            // fractions such as 1.25.
            EXPECT_EQ(*beats, *row.beats);
        }
    }
}

TEST_F(HVXTraktorDatabaseTest, ChangedEntryIsWrittenWithNewCuesAndStamp) {
    const QString audio = path("Music/a.mp3");
    writeFile(audio, "x");
    QFile audioFile(audio);
    ASSERT_TRUE(audioFile.open(QIODevice::ReadWrite));
    // The file's own modification time is the source of the stamp checked below, so it is set to a
    // known value with a fraction of a second.
    ASSERT_TRUE(
        audioFile.setFileTime(QDateTime(QDate(2021, 3, 3), QTime(10, 0, 0, 400), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
    audioFile.close();
    QByteArray collection(kCollection);
    // Points the first entry at the real audio file by writing its folder in Traktor's form:
    // /tmp/Music becomes "/:tmp/:Music/:".
    collection.replace(R"(DIR="/:Music/:" FILE="Caf&#233;.mp3")",
                       QStringLiteral(R"(DIR="%1/:" FILE="a.mp3")")
                           .arg(QFileInfo(audio).path().replace("/", "/:"))
                           .toUtf8());
    writeFile(path("collection.nml"), collection);
    HVXTraktorDatabase database;
    const auto track = database.trackForSongFileAtURL(QUrl::fromLocalFile(audio));
    ASSERT_TRUE(track);
    // Index 1 counts in time order, so this removes "Drop" at 1.5 s and leaves the grid marker at
    // index 0.
    track->removeCueAtIndex(1);
    track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({12.25, "Drop"}, 3));
    // An empty name leaves the NAME attribute out altogether, as the second saved cue below shows.
    track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({1, ""}, 4));
    ASSERT_TRUE(database.save(nullptr));
    // The database's own write must not look like a change made from outside.
    EXPECT_FALSE(database.needsReloading());

    const QByteArray saved = readFile(path("collection.nml"));
    // The file time is 36000.4 s into the day, and the stamp is 35999: one second earlier, with
    // the fraction dropped.
    EXPECT_TRUE(saved.contains(R"(MODIFIED_DATE="2021/3/3" MODIFIED_TIME="35999")"));
    EXPECT_TRUE(saved.contains(
        R"(<CUE_V2 NAME="Drop" DISPL_ORDER="0" TYPE="0" START="12250.000000" LEN="0.000000" REPEATS="-1" HOTCUE="3"/>)"));
    EXPECT_TRUE(saved.contains(
        R"(<CUE_V2 DISPL_ORDER="0" TYPE="0" START="1000.000000" LEN="0.000000" REPEATS="-1" HOTCUE="4"/>)"));
    // The kept grid marker is written as read.
    EXPECT_TRUE(saved.contains(R"(START="500.0" LEN="0.000000" REPEATS="-1" HOTCUE="-1")"));
    EXPECT_FALSE(saved.contains("1500.000000"));
    // The entry that was not edited keeps even its unreadable date.
    EXPECT_TRUE(saved.contains(R"(MODIFIED_DATE="junk")"));
}

TEST_F(HVXTraktorDatabaseTest, EditedEntryKeepsTheOrderOfItsCuesAndOneCuePerSlot) {
    const char* xml =
        R"(<ENTRY><CUE_V2 NAME="Load" TYPE="0" START="100.000000" LEN="0.000000" HOTCUE="7"/><CUE_V2 NAME="AutoGrid" TYPE="4" START="50.0" HOTCUE="0"><GRID BPM="128"/></CUE_V2><CUE_V2 NAME="Drop" TYPE="0" START="9000.000000" LEN="0.000000" HOTCUE="2"/><CUE_V2 NAME="Out" TYPE="0" START="90000.000000" LEN="0.000000" HOTCUE="5"/></ENTRY>)";
    auto document = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(document->load_string(xml));
    HVXTraktorTrack track(document->document_element(), document, nullptr);
    // Joins name and slot without a separator, so "Load 2" on slot 7 reads "Load 27".
    const auto names = [&] {
        QStringList list;
        for (const pugi::xml_node cue : document->document_element().children("CUE_V2")) {
            list.append(QString::fromUtf8(cue.attribute("NAME").value()) +
                        QString::fromUtf8(cue.attribute("HOTCUE").value()));
        }
        return list;
    };
    // The cue on slot 2 is replaced, and a second cue on the occupied slot 7 replaces the first.
    for (const HVXTraktorCuePoint& cue : track.cues()) {
        if (cue.name() == "Drop") track.removeCue(cue);
    }
    track.addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({10, "Drop 2"}, 2));
    track.addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({0.2, "Load 2"}, 7));
    // Writes the cue list into the element without a database. "Load 2" at 0.2 s lands before
    // "Drop 2" at 10 s although it was added later, because the list is in time order.
    track.updateXMLElement();
    // Untouched elements keep their order; new ones follow in list order.
    EXPECT_EQ(names(), QStringList({"AutoGrid0", "Out5", "Load 27", "Drop 22"}));
    EXPECT_EQ(track.cues().size(), 4);
}

TEST_F(HVXTraktorDatabaseTest, FailuresAndRefusals) {
    HVXTraktorDatabase database;
    // The running check comes before anything is written, so the refusal leaves the file byte for
    // byte as it was.
    HVXTraktorDatabase::setTraktorRunningPredicate([] { return true; });
    HVXError error;
    EXPECT_FALSE(database.save(&error));
    EXPECT_EQ(error.code(), 1000);
    EXPECT_EQ(readFile(path("collection.nml")), QByteArray(kCollection));
    HVXTraktorDatabase::setTraktorRunningPredicate([] { return false; });

    // The last entry splits off but does not parse, alone or in the whole file. Each refusal
    // names the file and why.
    const struct {
        QByteArray bytes;
        const char* reason;
    } bad[] = {
        {QByteArray(), "the file is empty"},
        {QByteArray("not xml"), "it is not well-formed XML"},
        {QByteArray(kCollection).left(200), "it is not well-formed XML"},
        {QByteArray("<NML><COLLECTION><ENTRY/><ENTRY 1a=\"x\"/></COLLECTION></NML>"),
         "it is not well-formed XML"},
        {QByteArray("<?xml version=\"1.0\"?><DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION/>"
                    "</DJ_PLAYLISTS>"),
         "it is not a Traktor collection (no NML element)"},
        // What Traktor's own reader refuses, though pugixml would take it.
        {QByteArray(kCollection) + "<NML VERSION=\"19\"/>", "it is not well-formed XML"},
        {QByteArray(kCollection).replace("TITLE=\"One\"", "TITLE=\"On\xe9\""),
         "it is not well-formed XML"},
    };
    // One database goes through all the rows, so the three tracks it loaded at the start have to
    // survive every refusal.
    for (const auto& row : bad) {
        SCOPED_TRACE(row.bytes.toStdString());
        writeFile(path("collection.nml"), row.bytes);
        // Clears the error of the previous row, so that a reload that reports nothing cannot pass
        // on an old one.
        error = HVXError();
        EXPECT_FALSE(database.reload(&error));
        EXPECT_EQ(error.code(), 1003);
        EXPECT_EQ(
            error.localizedDescription(),
            QStringLiteral("The Traktor collection \u201ccollection.nml\u201d cannot be read: "
                           "%1.")
                .arg(QLatin1String(row.reason)));
        // A failed reload marks the database as not loaded but keeps the tracks of the last good
        // read.
        EXPECT_FALSE(database.isTraktorDBLoaded());
        EXPECT_EQ(database.tracks().size(), 3);
        // Saving is refused while the last read failed; otherwise the old tracks would be written
        // over a file that could not be understood.
        EXPECT_FALSE(database.save(nullptr));
        EXPECT_EQ(readFile(path("collection.nml")), row.bytes);
    }
    // An NML element without a COLLECTION is a valid, empty collection, and this time the old
    // tracks are replaced.
    writeFile(path("collection.nml"), "<NML VERSION=\"19\"/>");
    EXPECT_TRUE(database.reload(nullptr));
    EXPECT_TRUE(database.tracks().isEmpty());
}

// Entries kept as bytes read as their elements would: beat grids from the markers' own tempos,
// and a cue read before the entry's element was built keeps its element when put back.
TEST_F(HVXTraktorDatabaseTest, EntriesKeptAsBytesReadAndWriteLikeElements) {
    writeFile(path("collection.nml"),
              R"(<NML><COLLECTION>
<ENTRY><LOCATION DIR="/:Music/:" FILE="grid.mp3"/><INFO PLAYTIME="5"/><TEMPO BPM="120"/>
<CUE_V2 NAME="n" TYPE="0" START="1500.123456789" HOTCUE="1" COLOR="#ff0000"/>
<CUE_V2 TYPE="4" START="0"><GRID BPM="120"/></CUE_V2>
<CUE_V2 TYPE="4" START="2000"><GRID BPM="60"/></CUE_V2>
</ENTRY>
<!-- between -->
<ENTRY><LOCATION DIR="/:Music/:" FILE="other.mp3"/></ENTRY>
</COLLECTION></NML>)");
    HVXTraktorDatabase database;
    const auto track = database.trackForSongFileAtURL(QUrl::fromLocalFile("/Music/grid.mp3"));
    ASSERT_TRUE(track);
    // 120 BPM steps by 0.5 s up to the marker at 2 s, then 60 BPM steps by 1 s; 5 is left out as
    // the end of the track.
    const std::vector<double> beats{0, 0.5, 1, 1.5, 2, 3, 4};
    EXPECT_EQ(track->beatTimes(), beats);

    // Taken before xmlElement() is called, so these cues were read from the entry's bytes.
    const QList<HVXTraktorCuePoint> cues = track->cues();
    ASSERT_EQ(cues.size(), 3);
    ASSERT_TRUE(track->xmlElement());
    track->removeAllCues();
    for (const HVXTraktorCuePoint& cue : cues) track->addCue(cue);
    track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({3, "New"}, 2));
    // The tempos sit in the GRID children of the markers, so equal beats show that the children
    // came back with the cues.
    EXPECT_EQ(track->beatTimes(), beats);
    ASSERT_TRUE(database.save(nullptr));

    const QByteArray saved = readFile(path("collection.nml"));
    // A cue written anew would have six decimals and no COLOR. Finding both as they were proves
    // that the original element was reused.
    EXPECT_TRUE(saved.contains(R"(START="1500.123456789" HOTCUE="1" COLOR="#ff0000"/>)"));
    EXPECT_EQ(saved.count("<GRID BPM="), 2);
    EXPECT_TRUE(saved.contains(R"(NAME="New")"));
    // What lies between and after the edited entry passes through the save, comments included.
    EXPECT_TRUE(saved.contains("<!-- between -->"));
    EXPECT_TRUE(saved.contains(R"(FILE="other.mp3")"));
    ASSERT_TRUE(database.reload(nullptr));
    EXPECT_EQ(database.tracks().size(), 2);
    EXPECT_EQ(database.tracks()[0]->cues().size(), 4);
}
