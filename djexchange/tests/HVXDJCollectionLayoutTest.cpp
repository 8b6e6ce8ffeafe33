// Collections saved through the databases in the layouts other programs write: an unchanged save
// is the file byte for byte, and a save after one track changed differs from it only where that
// track's entry (and, for Rekordbox, the save stamps and the playlist) changed, the new lines laid
// out like the file's.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringEncoder>

#include "HVXDJCollectionTestSupport.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "tests/support/HVXTestSupport.h"

using namespace HVXDJ;

namespace {
// One way of writing the same collection. Each field but name is the text that takes the place of
// a token in the templates below. The two declarations may hold {n} themselves, since fill
// resolves that token after the declaration is in.
struct Layout {
    const char* name;
    const char* declaration;
    const char* newline;
    const char* indent;
    const char* quote;
    const char* emptyClose;
    // The declaration after a Rekordbox save that changed something.
    const char* savedDeclaration;
};

// A changed Rekordbox save is expected to keep the declaration's quotes, byte order mark and the
// space before "?>", while the encoding becomes "UTF-8" and standalone="yes" is added. Where the
// file had no declaration, it gains one. In the last layout newline and indent are both empty, so
// the added elements must follow each other without any white space.
const Layout kLayouts[] = {
    {"two spaces", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>{n}", "\n", "  ", "\"", "/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>{n}"},
    {"tabs and CRLF", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>{n}", "\r\n",
     "\t", "\"", " />", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>{n}"},
    {"four spaces, single quotes, byte order mark",
     "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>{n}", "\n", "    ", "'", "/>",
     "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?>{n}"},
    {"lines without indentation, no declaration", "", "\n", "", "\"", "/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>{n}"},
    {"one line", "<?xml version=\"1.0\"?>", "", "", "\"", "/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
};

// The file in the layout: each {token} replaced by its text, then the layout's own tokens.
QByteArray fill(QByteArray text, const Layout& layout,
                const std::vector<std::pair<const char*, QByteArray>>& tokens) {
    // The caller's tokens go first because their values contain {n}, {i}, {q} and {e}; replaced
    // after those, they would leave raw tokens in the text.
    for (const auto& [token, value] : tokens) text.replace(token, value);
    text.replace("{n}", layout.newline);
    text.replace("{i}", layout.indent);
    text.replace("{q}", layout.quote);
    text.replace("{e}", layout.emptyClose);
    return text;
}

// The dates a save sets, whatever their value, read as DATE.
QByteArray withoutDates(const QByteArray& text) {
    // Group 2 holds the opening quote and the back-reference asks for the same one at the end, so
    // both quote styles match and keep their quotes. Only the value is masked:
    // MODIFIED_TIME="3600" becomes MODIFIED_TIME="DATE", while an attribute that is missing or
    // stands elsewhere still shows as a difference.
    static const QRegularExpression dates(
        "(DateModified|ModificationDate|MODIFIED_DATE|MODIFIED_TIME)=([\"'])[^\"']*\\2");
    return QString::fromUtf8(text).replace(dates, "\\1=\\2DATE\\2").toUtf8();
}

// Track 2 carries what the program does not own: an attribute, an empty element and an
// attribute-less mark, which a change of its cues must keep.
const char kRekordbox[] =
    "{declaration}<!-- exported by hand -->{n}"
    "<DJ_PLAYLISTS Version={q}1.0.0{q}{stamps}>{n}"
    "{i}<PRODUCT Name={q}x{q}{e}{n}"
    "{i}<COLLECTION Entries={q}2{q}>{n}"
    "{i}{i}<TRACK Location={q}file://localhost/Music/a.mp3{q} TrackID={q}1{q}>{n}"
    "{i}{i}{i}<POSITION_MARK Num={q}0{q} Start={q}1{q} Type={q}0{q} Name={q}A{q}{e}{n}"
    "{i}{i}</TRACK>{n}"
    "{i}{i}<!-- the one to change -->{n}"
    "{i}{i}<TRACK Mood={q}calm{q} TrackID={q}2{q} "
    "Location={q}file://localhost/Music/b.mp3{q}{dateModified}>{n}"
    "{i}{i}{i}<TEMPO Inizio={q}0{q} Bpm={q}120{q}{e}{n}"
    "{i}{i}{i}<POSITION_MARK{e}{newMark}{n}"
    "{i}{i}{i}<EXTRA Kind={q}{q}{e}{n}"
    "{i}{i}</TRACK>{n}"
    "{i}</COLLECTION>{n}"
    "{i}<PLAYLISTS>{n}{root}{n}{i}</PLAYLISTS>{n}"
    "</DJ_PLAYLISTS>{n}";

// The second entry is the one the test changes. It already has both modification attributes, in an
// unusual order, so a new stamp alters only values that withoutDates masks. Its MOOD attribute and
// EXTRA element have to survive, and its grid marker has to keep HOTCUE -1. {newCue} stands right
// behind that marker, and its value begins with its own line break, so an empty value leaves no
// blank line in the original.
const char kTraktor[] =
    "{declaration}<NML VERSION={q}19{q}>{n}"
    "{i}<HEAD PROGRAM={q}by hand{q}{e}{n}"
    "{i}<!-- entries -->{n}"
    "{i}<COLLECTION ENTRIES={q}2{q}>{n}"
    "{i}{i}<ENTRY TITLE={q}One{q}>{n}"
    "{i}{i}{i}<LOCATION FILE={q}a.mp3{q} DIR={q}/:Music/:{q}{e}{n}"
    "{i}{i}{i}<CUE_V2 NAME={q}A{q} DISPL_ORDER={q}0{q} TYPE={q}0{q} START={q}1000.000000{q} "
    "LEN={q}0.000000{q} REPEATS={q}-1{q} HOTCUE={q}0{q}{e}{n}"
    "{i}{i}</ENTRY>{n}"
    "{i}{i}<ENTRY MODIFIED_TIME={q}3600{q} TITLE={q}Two{q} MODIFIED_DATE={q}2020/1/2{q} "
    "MOOD={q}{q}>{n}"
    "{i}{i}{i}<LOCATION FILE={q}b.mp3{q} DIR={q}/:Music/:{q}{e}{n}"
    "{i}{i}{i}<EXTRA{e}{n}"
    "{i}{i}{i}<CUE_V2 NAME={q}AutoGrid{q} DISPL_ORDER={q}0{q} TYPE={q}4{q} START={q}50.000000{q} "
    "LEN={q}0.000000{q} REPEATS={q}-1{q} HOTCUE={q}-1{q}{e}{newCue}{n}"
    "{i}{i}</ENTRY>{n}"
    "{i}</COLLECTION>{n}"
    "{i}<PLAYLISTS>{n}{i}{i}<NODE TYPE={q}FOLDER{q} NAME={q}$ROOT{q}{e}{n}{i}</PLAYLISTS>{n}"
    "</NML>{n}";

// Gives each test a temporary folder for its collection file. The file URLs and the running
// predicate are static settings of the database classes, shared by all tests in the process, so
// they must be put back after each test.
class HVXDJCollectionLayoutTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        // The answer is fixed so that the result does not depend on whether Traktor is open on the
        // machine running the tests.
        HVXTraktorDatabase::setTraktorRunningPredicate([] { return false; });
    }
    void TearDown() override {
        // The URLs point into this test's temporary folder, which a later test must not be sent
        // to.
        HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl());
        HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl());
        HVXTraktorDatabase::setTraktorRunningPredicate(nullptr);
    }
    // The tests create no audio file at this path; it only has to match the location written in
    // the templates, such as DIR "/:Music/:" with FILE "b.mp3".
    QUrl song(const char* name) const {
        return QUrl::fromLocalFile(QStringLiteral("/Music/") + name);
    }
};
}  // namespace

// Each layout goes through two saves: one straight after loading, which must give back the same
// bytes, and one after a cue and a playlist entry were added. The rounds share one path, so each
// writes its original over the last result and loads it with a new database.
TEST_F(HVXDJCollectionLayoutTest, RekordboxSavesAsReadAndChangesOnlyWhatChanged) {
    const QString file = path("rekordbox.xml");
    HVXRekordboxDatabase::setUserRekordboxDatabaseFileURL(QUrl::fromLocalFile(file));
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const QByteArray original =
            fill(kRekordbox, layout,
                 {{"{declaration}", layout.declaration},
                  {"{stamps}", ""},
                  {"{dateModified}", ""},
                  {"{newMark}", ""},
                  {"{root}", "{i}{i}<NODE Type={q}0{q} Name={q}ROOT{q} Count={q}0{q}{e}"}});
        writeTestFile(file, original);
        // The file has to be in place before the database is constructed, since it is expected to
        // be loaded right afterwards.
        HVXRekordboxDatabase database;
        ASSERT_TRUE(database.isRekordboxDBLoaded());
        ASSERT_TRUE(database.save(nullptr));
        // Compared as std::string, a mismatch is printed as text rather than as a list of bytes.
        EXPECT_EQ(readTestFile(file).toStdString(), original.toStdString());

        const auto track = database.trackForSongFileAtURL(song("b.mp3"));
        ASSERT_TRUE(track);
        // A cue at 8 seconds on slot 0, written as Start 8 and Num 0. The mark without attributes
        // is not replaced by it: the expected text keeps that mark and has the new one behind it.
        track->addCue(
            HVXRekordboxCuePoint::rekordboxCueWithCuePoint({8, QStringLiteral("New")}, 0));
        // The original has no such playlist, so the call has to create it. The root node then
        // changes from an empty element with Count 0 to an open one with Count 1.
        const auto playlist = database.getRootPlaylistFolder(true)->getPlaylist(
            HVXRekordboxCuepointsPlaylistName, true);
        playlist->addTrackAsId(*track->trackId());
        ASSERT_TRUE(database.save(nullptr));
        // New attributes are expected behind the existing ones, and the new mark between the old
        // mark and EXTRA. A new element has its own attribute order, Name first, although the
        // file's first mark begins with Num; only white space, quotes and the closing of empty
        // elements follow the layout. The first track gets no DateModified, as it was not touched.
        const QByteArray expected =
            fill(kRekordbox, layout,
                 {{"{declaration}", layout.savedDeclaration},
                  {"{stamps}",
                   " CreatedByApp={q}Harmovexia{q} CreatedByVersion={q}10.0{q} "
                   "CreationPlatform={q}Mac{q} ModificationDate={q}DATE{q}"},
                  {"{dateModified}", " DateModified={q}DATE{q}"},
                  {"{newMark}",
                   "{n}{i}{i}{i}<POSITION_MARK Name={q}New{q} Type={q}0{q} Start={q}8{q} "
                   "Num={q}0{q}{e}"},
                  {"{root}",
                   "{i}{i}<NODE Type={q}0{q} Name={q}ROOT{q} Count={q}1{q}>"
                   "{n}{i}{i}{i}<NODE Type={q}1{q} Name={q}HVX Cue Points{q} Entries={q}1{q} "
                   "KeyType={q}0{q}>{n}{i}{i}{i}{i}<TRACK Key={q}2{q}{e}{n}{i}{i}{i}</NODE>"
                   "{n}{i}{i}</NODE>"}});
        EXPECT_EQ(withoutDates(readTestFile(file)).toStdString(),
                  withoutDates(expected).toStdString());
    }
}

// The same two saves as for Rekordbox, but a change leaves the declaration and the head of the
// file alone, so savedDeclaration plays no part here.
TEST_F(HVXDJCollectionLayoutTest, TraktorSavesAsReadAndChangesOnlyTheChangedEntry) {
    const QString file = path("collection.nml");
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(file));
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const QByteArray original =
            fill(kTraktor, layout, {{"{declaration}", layout.declaration}, {"{newCue}", ""}});
        writeTestFile(file, original);
        HVXTraktorDatabase database;
        ASSERT_TRUE(database.save(nullptr));
        EXPECT_EQ(readTestFile(file).toStdString(), original.toStdString());

        const auto track = database.trackForSongFileAtURL(song("b.mp3"));
        ASSERT_TRUE(track);
        // Slot 1 is free, because the entry's one cue is a grid marker. The 8 seconds come out as
        // START 8000.000000, in milliseconds.
        track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({8, QStringLiteral("New")}, 1));
        ASSERT_TRUE(database.save(nullptr));
        // The old 3600 and 2020/1/2 can stay in the expected text, since withoutDates masks them
        // on both sides.
        const QByteArray expected = fill(
            kTraktor, layout,
            {{"{declaration}", layout.declaration},
             {"{newCue}",
              "{n}{i}{i}{i}<CUE_V2 NAME={q}New{q} DISPL_ORDER={q}0{q} TYPE={q}0{q} "
              "START={q}8000.000000{q} LEN={q}0.000000{q} REPEATS={q}-1{q} HOTCUE={q}1{q}{e}"}});
        EXPECT_EQ(withoutDates(readTestFile(file)).toStdString(),
                  withoutDates(expected).toStdString());
    }
}

// Collections in layouts the table above does not cover: a change adds its lines as the file
// writes its own. A file in another encoding than UTF-8 saves unchanged as it was; changed, it is
// written in UTF-8, its declaration saying so.
TEST_F(HVXDJCollectionLayoutTest, TraktorChangesFollowEndTagsEncodingsAndCharacterData) {
    const QString file = path("collection.nml");
    HVXTraktorDatabase::setUserTraktorDatabaseFileURL(QUrl::fromLocalFile(file));
    // The title's accented letter makes the encodings differ: it takes two bytes in UTF-8 but one
    // in Latin-1. The {close ...} tokens stand where a row chooses between an empty element and an
    // end tag.
    const QByteArray entry =
        "    <ENTRY MODIFIED_TIME=\"3600\" TITLE=\"Caf\xC3\xA9\" MODIFIED_DATE=\"2020/1/2\">\n"
        "      <LOCATION FILE=\"b.mp3\" DIR=\"/:Music/:\"{close LOCATION}\n"
        "      <CUE_V2 NAME=\"A\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"1000.000000\" "
        "LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"0\"{close CUE_V2}{new}\n"
        "    </ENTRY>\n";
    const QByteArray newCue =
        "\n      <CUE_V2 NAME=\"New\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"8000.000000\" "
        "LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"1\"{close CUE_V2}";
    // Builds both the original and the expected text from the same parts, so the two can differ
    // only in the declaration and the new cue.
    const auto collection = [&](const QByteArray& between, const QByteArray& declaration,
                                bool endTags, bool changed) {
        QByteArray text = declaration + "<NML VERSION=\"19\">\n  <COLLECTION ENTRIES=\"2\">\n" +
                          "    <ENTRY TITLE=\"One\">\n"
                          "      <LOCATION FILE=\"a.mp3\" DIR=\"/:Music/:\"{close LOCATION}\n"
                          "    </ENTRY>\n" +
                          between + entry + "  </COLLECTION>\n</NML>\n";
        // This has to come before the loop, because newCue carries a {close CUE_V2} token of its
        // own.
        text.replace("{new}", changed ? newCue : QByteArray());
        for (const char* name : {"LOCATION", "CUE_V2"}) {
            // With end tags "{close CUE_V2}" becomes "></CUE_V2>", otherwise "/>".
            text.replace("{close " + QByteArray(name) + "}",
                         endTags ? "></" + QByteArray(name) + ">" : QByteArray("/>"));
        }
        return text;
    };
    const QByteArray utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const struct {
        const char* name;
        QByteArray between;
        QByteArray declaration;
        bool endTags;
        const char* encoding;  // of the file read; the file saved changed is in UTF-8
    } rows[] = {
        {"every element closed by an end tag", "", utf8, true, "UTF-8"},
        {"character data between the entries", "    <![CDATA[ kept <as> it stands ]]>\n", utf8,
         false, "UTF-8"},
        {"UTF-16", "", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n", false, "UTF-16"},
        {"Latin-1", "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", false, "ISO-8859-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray text = collection(row.between, row.declaration, row.endTags, false);
        // WriteBom puts a byte order mark in front of the UTF-16 text; Latin-1 has none. The UTF-8
        // rows bypass the encoder, which would give them a mark as well.
        QStringEncoder encoder(row.encoding, QStringEncoder::Flag::WriteBom);
        const QByteArray original = QByteArray(row.encoding) == "UTF-8"
                                        ? text
                                        : QByteArray(encoder(QString::fromUtf8(text)));
        writeTestFile(file, original);
        HVXTraktorDatabase database;
        ASSERT_TRUE(database.save(nullptr));
        EXPECT_EQ(readTestFile(file), original);

        const auto track = database.trackForSongFileAtURL(song("b.mp3"));
        ASSERT_TRUE(track);
        // The entry's cue A sits on slot 0, so a cue on slot 1 is added beside it; on slot 0 it
        // would take its place.
        track->addCue(HVXTraktorCuePoint::traktorCueWithCuePoint({8, QStringLiteral("New")}, 1));
        ASSERT_TRUE(database.save(nullptr));
        // Every row is expected back in UTF-8 with the UTF-8 declaration and no byte order mark,
        // even the UTF-16 one, whose original began with a mark.
        QByteArray expected = collection(row.between, utf8, row.endTags, true);
        if (QByteArray(row.encoding) == "UTF-8") expected.replace(utf8, row.declaration);
        // withoutDates decodes its input as UTF-8, which holds for the changed file whatever
        // encoding was read.
        EXPECT_EQ(withoutDates(readTestFile(file)).toStdString(),
                  withoutDates(expected).toStdString());
    }
}
