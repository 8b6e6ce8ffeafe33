/*
 * Runs HVXRekordboxDatabase against real files in a temporary folder, from lookups and edits to
 * saves, reloads, damaged input, failed writes, links and the sandbox. The fixture writes
 * kCollection to rekordbox.xml and points the class's static file setting at it, so a database
 * built in a test is loaded from there without a further call. Tests then edit through its tracks
 * and playlists and compare the saved file with the original bytes or with an outline. The file
 * setting, the permissions folder and the sandbox variable outlive a database object, so they are
 * reset after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "HVXDJCollectionTestSupport.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// Tests depend on the exact text: two tracks with cues and one without, a playlist keyed by
// location, and a playlist with the cue points name hidden in a sub-folder. Some replace pieces of
// it by literal match, and the parser messages expected further down name its lines, so adding or
// removing a line here means changing those too.
const char* const kCollection = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- exported by hand -->
<DJ_PLAYLISTS Version="1.0.0" Vendor="other">
  <PRODUCT Name="rekordbox"/>
  <COLLECTION Entries="3">
    <TRACK TrackID="1" Name="One" Location="file://localhost/Music/Caf%C3%A9.mp3" TotalTime="10">
      <TEMPO Inizio="0.5" Bpm="120" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Intro" Type="0" Start="1.5" Num="-1" Red="40" Green="50" Blue="60"/>
      <POSITION_MARK Name="Drop" Type="0" Start="4" Num="0" Red="1" Green="2" Blue="3"/>
    </TRACK>
    <TRACK TrackID="2" Name="Two" Location="file://localhost/Music/two.mp3" TotalTime="20">
      <TEMPO Inizio="0" Bpm="100"/>
      <POSITION_MARK Name="Loop" Type="4" Start="2" End="4" Num="1" Red="9"/>
    </TRACK>
    <TRACK TrackID="3" Name="Three" Location="file://localhost/Music/a%20b.mp3"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="3">
      <NODE Type="1" Name="By location" KeyType="1" Entries="1" Colour="red">
        <TRACK Key="file://localhost/Music/two.mp3"/>
      </NODE>
      <NODE Type="1" Name="Other" Entries="1">
        <TRACK Key="2"/>
      </NODE>
      <NODE Type="0" Name="Sub" Count="1">
        <NODE Name="No type"/>
        <NODE Type="1" Name="HVX Cue Points" KeyType="0" Entries="0"/>
      </NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>
)";

// Without the declaration and the attributes every save sets on the root.
QStringList outline(const QString& path) { return xmlOutline(path, true); }

// Gives each test its own folder and collection file, with short forms of the file helpers.
class HVXRekordboxDatabaseTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        writeFile(path("rekordbox.xml"), kCollection);
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
            QUrl::fromLocalFile(path("rekordbox.xml")));
    }
    // These settings belong to the class or the process, so a value left behind would reach the
    // next test.
    void TearDown() override {
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        HVXRekordboxDatabase::setRekordboxDatabasePermissionsFolder(QUrl());
    }
    static void writeFile(const QString& file, const QByteArray& data) {
        writeTestFile(file, data);
    }
    static QByteArray readFile(const QString& file) { return readTestFile(file); }
    // The time is set ahead of the present, so it differs from the one seen at loading even where
    // the file system keeps coarse times.
    static void touchLater(const QString& file, int seconds) {
        setTestFileTime(file, QDateTime::currentDateTime().addSecs(seconds));
    }
    QUrl song(const QString& name) const { return QUrl::fromLocalFile("/Music/" + name); }
};
}  // namespace

// Unchanged, the collection saves as the file it was; a save that changes it sets the declaration
// and stamps the root once.
TEST_F(HVXRekordboxDatabaseTest, UnchangedSaveIsTheFileAndAChangedSaveIsStamped) {
    HVXRekordboxDatabase database;
    ASSERT_TRUE(database.isRekordboxDBLoaded());
    HVXError error;
    ASSERT_TRUE(database.save(&error));
    // The comparison is by bytes, so even a new blank or a changed declaration would show.
    EXPECT_EQ(readFile(path("rekordbox.xml")).toStdString(), kCollection);

    // One flag on the track without cues is enough to make the document differ from what was
    // loaded.
    database.tracks()[2]->setForceDummyCuePoint(true);
    ASSERT_TRUE(database.save(&error));
    const QByteArray saved = readFile(path("rekordbox.xml"));
    EXPECT_TRUE(saved.startsWith(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"));
    EXPECT_TRUE(saved.contains("<!-- exported by hand -->"));
    EXPECT_TRUE(saved.contains(R"(CreationPlatform="Mac")"));
    // The stamp has the form 2020-01-31 14:05:09+0100, with no colon in the offset.
    EXPECT_TRUE(QRegularExpression(R"(ModificationDate="\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d{4}")")
                    .match(QString::fromUtf8(saved))
                    .hasMatch());
    // The root already carries the attributes by now, so this save has to reuse them; appending
    // would give two dates.
    ASSERT_TRUE(database.save(&error));
    EXPECT_EQ(readFile(path("rekordbox.xml")).count("ModificationDate="), 1);
}

TEST_F(HVXRekordboxDatabaseTest, ReplacingHotCuesChangesOnlyThatTrackAndThePlaylist) {
    HVXRekordboxDatabase database;
    const QStringList before = outline(path("rekordbox.xml"));
    const auto track = database.trackForSongFileAtURL(song(QString::fromUtf8("Café.mp3")));
    ASSERT_TRUE(track);
    // Takes away the hot cues and leaves the memory cues: Drop with Num 0 goes, Intro with Num -1
    // stays.
    track->removeAllCues(true, false);
    track->addCue(HVXRekordboxCuePoint::rekordboxCueWithCuePoint({8, QStringLiteral("New")}, 0));
    const auto root = database.getRootPlaylistFolder(true);
    ASSERT_TRUE(root);
    // The playlist of this name inside Sub does not count, so a new one is made directly under the
    // root and the root's count goes from 3 to 4.
    const auto playlist = root->getPlaylist(HVXRekordboxCuepointsPlaylistName, true);
    EXPECT_TRUE(playlist->addTrackAsId(*track->trackId()));
    ASSERT_TRUE(database.save(nullptr));

    QStringList after = outline(path("rekordbox.xml"));
    // The changed track: a DateModified and the new hot cue; its memory cue keeps its colour.
    const qsizetype trackLine = after.indexOf(QRegularExpression("^ +TRACK TrackID=1 .*"));
    ASSERT_GE(trackLine, 0);
    EXPECT_TRUE(after[trackLine].contains(" DateModified="));
    EXPECT_EQ(after[trackLine + 2].trimmed(),
              "POSITION_MARK Name=Intro Type=0 Start=1.5 Num=-1 Red=40 Green=50 Blue=60");
    EXPECT_EQ(after[trackLine + 3].trimmed(), "POSITION_MARK Name=New Type=0 Start=8 Num=0");
    EXPECT_EQ(after.filter("Name=Loop Type=4 Start=2 End=4 Num=1 Red=9").size(), 1);
    // Apart from that track and the new playlist, everything reads as before.
    const qsizetype playlistLine = after.indexOf(
        QRegularExpression("^ +NODE Type=1 Name=HVX Cue Points Entries=1 KeyType=0$"));
    ASSERT_GE(playlistLine, 0);
    EXPECT_EQ(after[playlistLine + 1].trimmed(), "TRACK Key=1");
    EXPECT_TRUE(after.filter("NODE Type=0 Name=ROOT Count=4").size() == 1);
    // From here the expected changes are undone one by one, so that what is left must equal the
    // outline from before. The later line goes first, as removing the playlist line would shift
    // the index of the one after it.
    after.removeAt(playlistLine + 1);
    after.removeAt(playlistLine);
    // The index holds in both outlines, because one cue went and one came and the track lies ahead
    // of the playlists.
    after[trackLine + 3] = before[trackLine + 3];
    // DateModified is the last attribute on its line, so cutting to the end takes nothing else.
    after[trackLine].remove(QRegularExpression(" DateModified=.*$"));
    QStringList expected = before;
    expected.replaceInStrings("NODE Type=0 Name=ROOT Count=3", "NODE Type=0 Name=ROOT Count=4");
    EXPECT_EQ(after.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(HVXRekordboxDatabaseTest, LookupByDecomposedPath) {
    // Tracks 2 and 3 are both given /Music/Dup.mp3, to see which of them a lookup returns.
    writeFile(
        path("rekordbox.xml"),
        QByteArray(kCollection)
            .replace("/Music/two.mp3\" TotalTime=\"20\"", "/Music/Dup.mp3\" TotalTime=\"20\"")
            .replace("TrackID=\"3\" Name=\"Three\" Location=\"file://localhost/Music/a%20b.mp3\"",
                     "TrackID=\"3\" Name=\"Three\" Location=\"file://localhost/Music/Dup.mp3\""));
    HVXRekordboxDatabase database;
    const QString composed = QString::fromUtf8("Café.mp3");
    ASSERT_TRUE(database.trackForSongFileAtURL(song(composed)));
    // The decomposed name spells é as e with a combining accent, as some file systems hand names
    // back; it must find the same track.
    EXPECT_TRUE(
        database.trackForSongFileAtURL(song(composed.normalized(QString::NormalizationForm_D))));
    // Letter case does count, so the capitals find nothing.
    EXPECT_FALSE(database.trackForSongFileAtURL(song(QString::fromUtf8("CAFÉ.mp3"))));
    // Of two tracks with one location the later in the file is returned, here 3 and not 2.
    EXPECT_EQ(database.trackForSongFileAtURL(song("Dup.mp3"))->trackId(), quint64(3));
    EXPECT_FALSE(database.trackForSongFileAtURL(QUrl()));
    EXPECT_EQ(database.cuesForSongFileAtURL(song(composed))->size(), 2);
    // An unknown song gives no list at all, which callers can tell from a list without cues.
    EXPECT_FALSE(database.cuesForSongFileAtURL(song("none.mp3")));
}

TEST_F(HVXRekordboxDatabaseTest, NeedsReloadingFollowsTheFile) {
    HVXRekordboxDatabase database;
    EXPECT_FALSE(database.needsReloading());
    // The database's own save must not look like a change made from outside.
    ASSERT_TRUE(database.save(nullptr));
    EXPECT_FALSE(database.needsReloading());
    touchLater(path("rekordbox.xml"), 5);
    EXPECT_TRUE(database.needsReloading());
    ASSERT_TRUE(database.reload(nullptr));
    EXPECT_FALSE(database.needsReloading());
    writeFile(path("other.xml"), kCollection);
    // The new file has the same content; a different location is enough to ask for a reload.
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl::fromLocalFile(path("other.xml")));
    EXPECT_TRUE(database.needsReloading());
    ASSERT_TRUE(database.reload(nullptr));
    // A loaded file that has vanished counts as changed too.
    QFile::remove(path("other.xml"));
    EXPECT_TRUE(database.needsReloading());
}

TEST_F(HVXRekordboxDatabaseTest, NoLocationMeansNotLoaded) {
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
    EXPECT_TRUE(HVXRekordboxDatabase::rekordboxDatabaseURL().isEmpty());
    HVXRekordboxDatabase database;
    EXPECT_FALSE(database.isRekordboxDBLoaded());
    HVXError error;
    // With no location set, save and reload return false and leave the error null. Callers
    // therefore have to look at the result, since an empty error does not mean success.
    EXPECT_FALSE(database.save(&error));
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(database.reload(&error));
    EXPECT_TRUE(error.isNull());
    // With no file to read, a reload is not asked for.
    EXPECT_FALSE(database.needsReloading());
    EXPECT_TRUE(database.tracks().isEmpty());
}

TEST_F(HVXRekordboxDatabaseTest, BadFilesGive1007AndKeepThePreviousLoad) {
    HVXRekordboxDatabase database;
    ASSERT_EQ(database.tracks().size(), 3);
    const QByteArray full(kCollection);
    const struct {
        const char* name;
        QByteArray data;
        // The parser's account, where it names the fault.
        const char* fault;
    } rows[] = {
        {"empty", "", nullptr},
        {"not xml", "hello", nullptr},
        {"truncated", full.left(full.size() / 2), nullptr},
        // What Rekordbox's own reader refuses, though pugixml would take it.
        {"two root elements", full + "<DJ_PLAYLISTS/>", "junk after document element at line 32"},
        {"a byte that is not UTF-8", QByteArray(full).replace("Name=\"Two\"", "Name=\"Tw\xf6\""),
         "not well-formed (invalid token) at line 11"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No reload succeeds between the rows, so the three tracks checked below are still those
        // of the first load.
        writeFile(path("rekordbox.xml"), row.data);
        HVXError error;
        EXPECT_FALSE(database.reload(&error));
        EXPECT_EQ(error.domain(), HVXTagErrorDomain);
        EXPECT_EQ(error.code(), 1007);
        // The parser's own account lies beneath a file that is not XML.
        EXPECT_EQ(error.underlyingError().isNull(), row.data.isEmpty());
        if (row.fault) {
            EXPECT_EQ(error.userInfo().value(HVXLocalizedFailureReasonKey),
                      "it is not well-formed XML");
            EXPECT_TRUE(error.underlyingError().localizedDescription().startsWith(row.fault))
                << error.underlyingError().localizedDescription().toStdString();
        }
        // After a failed reload the old tracks can still be looked up, but the database counts as
        // not loaded.
        EXPECT_FALSE(database.isRekordboxDBLoaded());
        EXPECT_EQ(database.tracks().size(), 3);
        EXPECT_TRUE(database.trackForSongFileAtURL(song("two.mp3")));
        // Saving is refused in this state; otherwise the earlier load would be written over a file
        // that the database could not read.
        EXPECT_FALSE(database.save(nullptr));
        EXPECT_EQ(readFile(path("rekordbox.xml")), row.data);
    }
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl::fromLocalFile(path("missing.xml")));
    // The location is reported even though nothing exists there, so a missing file gives an error,
    // unlike an unset location.
    EXPECT_FALSE(HVXRekordboxDatabase::rekordboxDatabaseURL().isEmpty());
    HVXError error;
    EXPECT_FALSE(database.reload(&error));
    EXPECT_EQ(error.code(), 1007);
}

TEST_F(HVXRekordboxDatabaseTest, HostileDocumentsLoadSafely) {
    QByteArray deep = "<DJ_PLAYLISTS><PLAYLISTS>";
    // Ten thousand folders lie one inside the other. Code that called itself once per level could
    // run out of stack on such a file.
    for (int i = 0; i < 10000; ++i) deep += "<NODE Type=\"0\" Name=\"f\">";
    for (int i = 0; i < 10000; ++i) deep += "</NODE>";
    deep += "</PLAYLISTS></DJ_PLAYLISTS>";
    writeFile(path("rekordbox.xml"), deep);
    HVXRekordboxDatabase database;
    ASSERT_TRUE(database.isRekordboxDBLoaded());
    EXPECT_TRUE(database.getRootPlaylistFolder(false));

    writeFile(path("rekordbox.xml"),
              R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;">]>
<DJ_PLAYLISTS><COLLECTION><TRACK TrackID="1" Location="file:///x&b;.mp3"/></COLLECTION></DJ_PLAYLISTS>)");
    // A small entity declaration does not stop the load, and the DOCTYPE must still be there after
    // the save.
    ASSERT_TRUE(database.reload(nullptr));
    EXPECT_FALSE(database.trackForSongFileAtURL(QUrl::fromLocalFile("/xaaaaaaaaaa.mp3")));
    ASSERT_TRUE(database.save(nullptr));
    EXPECT_TRUE(readFile(path("rekordbox.xml")).contains("<!DOCTYPE d"));

    // Entities expanding a billionfold are refused for what they are, and the file kept.
    QByteArray laughs = R"(<!DOCTYPE d [<!ENTITY e0 "lol">)";
    // Each entity holds the one before it ten times, so e9 stands for a billion copies of "lol",
    // some three billion characters from a file of under a kilobyte.
    for (int i = 1; i < 10; ++i) {
        laughs += QStringLiteral("<!ENTITY e%1 \"%2\">")
                      .arg(i)
                      .arg(QStringLiteral("&e%1;").arg(i - 1).repeated(10))
                      .toUtf8();
    }
    laughs +=
        "]><DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" Name=\"&e9;\"/></COLLECTION>"
        "</DJ_PLAYLISTS>";
    writeFile(path("rekordbox.xml"), laughs);
    HVXError error;
    EXPECT_FALSE(database.reload(&error));
    // The reason shown to the user names the DOCTYPE, while the parser's message about its limit
    // stays in the underlying error.
    EXPECT_TRUE(error.userInfo()
                    .value(HVXLocalizedFailureReasonKey)
                    .toString()
                    .startsWith("its document type (DOCTYPE) declares entities"));
    EXPECT_TRUE(error.underlyingError().localizedDescription().startsWith("limit on input"))
        << error.underlyingError().localizedDescription().toStdString();
    EXPECT_FALSE(database.save(nullptr));
    EXPECT_EQ(readFile(path("rekordbox.xml")), laughs);
}

TEST_F(HVXRekordboxDatabaseTest, FailedWriteGives1005AndLeavesTheFile) {
    QDir().mkdir(path("ro"));
    writeFile(path("ro/rekordbox.xml"), kCollection);
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
        QUrl::fromLocalFile(path("ro/rekordbox.xml")));
    HVXRekordboxDatabase database;
    ASSERT_TRUE(database.isRekordboxDBLoaded());
    // The file itself stays writable. Without write permission on the folder, no new file can be
    // created in it or renamed onto the collection's name.
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    // Root writes into read-only folders; a collection replaced by a folder fails for anyone.
    if (geteuid() == 0) {
        // The collection is set aside first, so its bytes can be checked afterwards; a file cannot
        // be renamed over the folder that takes its place.
        QFile::rename(path("ro/rekordbox.xml"), path("kept.xml"));
        QDir().mkdir(path("ro/rekordbox.xml"));
    }
    HVXError error;
    EXPECT_FALSE(database.save(&error));
    // Permissions come back before the checks, so that a failed one does not leave behind a folder
    // that cannot be cleared.
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (geteuid() == 0) {
        QDir().rmdir(path("ro/rekordbox.xml"));
        QFile::rename(path("kept.xml"), path("ro/rekordbox.xml"));
    }
    EXPECT_EQ(error.code(), 1005);
    // The message, then the reason.
    const QString reason = error.userInfo().value(HVXLocalizedFailureReasonKey).toString();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(error.localizedDescription().startsWith(
        QStringLiteral("Error saving Rekordbox collection file. ") + reason))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(readFile(path("ro/rekordbox.xml")), QByteArray(kCollection));
}

TEST_F(HVXRekordboxDatabaseTest, AFullDiskIsNamedAndLeavesTheFile) {
    HVXRekordboxDatabase database;
    ASSERT_TRUE(database.isRekordboxDBLoaded());
    // Makes writes fail as if the disk were full. It is switched off straight after the save, so
    // that it does not reach writes made later in the process.
    HVXTemporaryFile::setInjectedWriteError(ENOSPC);
    HVXError error;
    EXPECT_FALSE(database.save(&error));
    HVXTemporaryFile::setInjectedWriteError(0);
    EXPECT_EQ(error.code(), 1005);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Error saving Rekordbox collection file. No space left on device."));
    EXPECT_EQ(readFile(path("rekordbox.xml")), QByteArray(kCollection));
    // Hidden files are listed too, so a temporary file left over from the failed save would show.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"rekordbox.xml"});
}

// The user's own link to the collection in the user's own folders is saved through; a link of
// another user is refused, the reason naming whose link it is.
TEST_F(HVXRekordboxDatabaseTest, ALinkAtTheCollectionsNameIsFollowedOnlyWhenItIsTheUsers) {
    ASSERT_TRUE(QDir().mkpath(path("synced")));
    ASSERT_TRUE(QFile::rename(path("rekordbox.xml"), path("synced/rekordbox.xml")));
    // The collection now lies in synced, and its old name in the folder above is a link to it.
    ASSERT_TRUE(QFile::link(path("synced/rekordbox.xml"), path("rekordbox.xml")));
    {
        HVXRekordboxDatabase database;
        ASSERT_TRUE(database.isRekordboxDBLoaded());
        HVXError error;
        EXPECT_TRUE(database.save(&error)) << error.localizedDescription().toStdString();
        // The name must still be a link after the save, with the content in the file it points to.
        EXPECT_EQ(QFileInfo(path("rekordbox.xml")).symLinkTarget(), path("synced/rekordbox.xml"));
        EXPECT_EQ(readFile(path("synced/rekordbox.xml")), QByteArray(kCollection));
    }
    // The part above runs for any user; giving the link away needs root, so the rest is skipped
    // for others.
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link to another user";
    constexpr uid_t kNobody = 65534;
    // lchown changes the owner of the link itself, where chown would follow it and change the
    // collection file.
    ASSERT_EQ(::lchown(QFile::encodeName(path("rekordbox.xml")).constData(), kNobody, kNobody), 0);
    HVXRekordboxDatabase database;
    HVXError error;
    EXPECT_FALSE(database.save(&error));
    EXPECT_TRUE(
        error.localizedDescription().startsWith("Error saving Rekordbox collection file. "));
    EXPECT_EQ(error.userInfo().value(HVXLocalizedFailureReasonKey).toString(),
              QStringLiteral("“%1” is a symbolic link of another user (nobody): it was left as it "
                             "is, and the file it names was not written.")
                  .arg(path("rekordbox.xml")));
    // The refused save must leave no further entry beside the link and its target's folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"rekordbox.xml", "synced"}));
}

TEST_F(HVXRekordboxDatabaseTest, SandboxUsesOnlyTheBookmarkedFolder) {
    // With this variable set, the file chosen in SetUp no longer counts until a permissions folder
    // is set.
    qputenv("APP_SANDBOX_CONTAINER_ID", "test");
    EXPECT_TRUE(HVXRekordboxDatabase::rekordboxDatabaseFileURL().isEmpty());
    HVXRekordboxDatabase::setRekordboxDatabasePermissionsFolder(QUrl::fromLocalFile(folder()));
    EXPECT_TRUE(HVXRekordboxDatabase::hasPermissionForRekordboxFolder());
    EXPECT_EQ(HVXRekordboxDatabase::rekordboxDatabaseFileURL().toLocalFile(),
              path("rekordbox.xml"));
    // In the sandbox only the file name of the user's choice is used, and it is looked for in the
    // permitted folder. So mine.xml gives no location while that folder lacks it, and is found
    // there as soon as it is written, although the choice names /elsewhere.
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(
        QUrl::fromLocalFile("/elsewhere/mine.xml"));
    EXPECT_TRUE(HVXRekordboxDatabase::rekordboxDatabaseFileURL().isEmpty());
    writeFile(path("mine.xml"), kCollection);
    EXPECT_EQ(HVXRekordboxDatabase::rekordboxDatabaseFileURL().toLocalFile(), path("mine.xml"));
}

TEST_F(HVXRekordboxDatabaseTest, PlaylistEdgeCases) {
    HVXRekordboxDatabase database;
    const auto root = database.getRootPlaylistFolder(false);
    ASSERT_TRUE(root);
    // The location-keyed playlist refuses ids; the sub-folder's playlist is not found.
    const auto byLocation = root->getPlaylist("By location", false);
    ASSERT_TRUE(byLocation);
    EXPECT_FALSE(byLocation->addTrackAsId(5));
    EXPECT_FALSE(root->getPlaylist(HVXRekordboxCuepointsPlaylistName, false));
    const auto created = root->getPlaylist(HVXRekordboxCuepointsPlaylistName, true);
    // Asking again returns the playlist just made and does not add a second one of the same name.
    EXPECT_EQ(root->getPlaylist(HVXRekordboxCuepointsPlaylistName, true), created);
    // No track has the id 9, yet it is accepted, as the playlist does not check ids against the
    // collection. A repeated id is refused, and the save lists ids in ascending order: 9 then 2
    // become 2 and 9.
    EXPECT_TRUE(created->addTrackAsId(9));
    EXPECT_TRUE(created->addTrackAsId(2));
    EXPECT_FALSE(created->addTrackAsId(9));
    ASSERT_TRUE(database.save(nullptr));
    const QStringList lines = outline(path("rekordbox.xml"));
    const qsizetype at = lines.indexOf(QRegularExpression(".*Name=HVX Cue Points Entries=2.*"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at + 1].trimmed(), "TRACK Key=2");
    EXPECT_EQ(lines[at + 2].trimmed(), "TRACK Key=9");
    // An attribute unknown to Rekordbox playlists has to survive in the nodes that were not
    // edited.
    EXPECT_EQ(lines.filter("Colour=red").size(), 1);

    // No PLAYLISTS: made only when asked. A first node of type 1 gives no root.
    writeFile(path("rekordbox.xml"), "<DJ_PLAYLISTS><COLLECTION/></DJ_PLAYLISTS>");
    ASSERT_TRUE(database.reload(nullptr));
    EXPECT_FALSE(database.getRootPlaylistFolder(false));
    ASSERT_TRUE(database.getRootPlaylistFolder(true));
    ASSERT_TRUE(database.save(nullptr));
    EXPECT_TRUE(
        readFile(path("rekordbox.xml")).contains(R"(<NODE Type="0" Name="ROOT" Count="0")"));
    writeFile(path("rekordbox.xml"),
              R"(<DJ_PLAYLISTS><PLAYLISTS><NODE Type="1" Name="P"/></PLAYLISTS></DJ_PLAYLISTS>)");
    ASSERT_TRUE(database.reload(nullptr));
    EXPECT_FALSE(database.getRootPlaylistFolder(true));
}

TEST_F(HVXRekordboxDatabaseTest, ReadersRunWhileTheCollectionReloadsAndSaves) {
    HVXRekordboxDatabase database;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            // The other thread's edits go to two.mp3 alone, so this song keeps its two cues
            // through each reload. A lookup that finds nothing is let pass; a list that is there
            // but empty is not.
            const auto cues = database.cuesForSongFileAtURL(song(QString::fromUtf8("Café.mp3")));
            if (cues) {
                EXPECT_FALSE(cues->isEmpty());
            }
        }
    });
    for (int i = 0; i < 30; ++i) {
        if (const auto track = database.trackForSongFileAtURL(song("two.mp3"))) {
            // A further cue in each round gives the save something new to write, so the file
            // really changes under the reader.
            track->addCue(HVXRekordboxCuePoint::rekordboxCueWithCuePoint({double(i), "x"}, i));
        }
        // The save has to come first, since the reload replaces the tracks with what is on disk
        // and the new cue would be lost.
        ASSERT_TRUE(database.save(nullptr));
        ASSERT_TRUE(database.reload(nullptr));
    }
    stop = true;
    reader.join();
}
