// The music library read from its export: the mapping of tracks and playlists, file URLs decoded
// to path bytes, both property-list forms, the library file and bad input.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/musiclibrary/ITLibrary.h"
#include "platform/musiclibrary/ITLibraryExport.h"
#include "tests/support/HVXHostilePropertyLists.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Puts tracks inside the Tracks dictionary and playlists inside the Playlists array without
// escaping them, so callers pass ready XML, or broken XML where a test wants the reader to refuse
// it. The Major Version entry gives the NUL tests a top-level key that no playlist depends on.
QByteArray exportXML(const QByteArray& tracks, const QByteArray& playlists) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Major Version</key><integer>1</integer>"
           "<key>Tracks</key><dict>" +
           tracks + "</dict><key>Playlists</key><array>" + playlists + "</array></dict></plist>";
}

// The number appears twice: as the key of the track's entry and as the integer under Track ID,
// which is what playlist items refer to. The extra entries follow the ID, so a row can leave out
// Location or give a key twice.
QByteArray track(int trackID, const QByteArray& entries) {
    const QByteArray id = QByteArray::number(trackID);
    return "<key>" + id + "</key><dict><key>Track ID</key><integer>" + id + "</integer>" + entries +
           "</dict>";
}

// The name goes in as it stands, so it must be UTF-8 with markup already escaped. Items follow the
// order of trackIDs, and an ID without a track is allowed, which several rows use to check that
// such items are skipped. The extra entries land between Name and Playlist Items.
QByteArray playlist(const QByteArray& name, const QList<int>& trackIDs,
                    const QByteArray& entries = {}) {
    QByteArray items;
    for (int id : trackIDs)
        items +=
            "<dict><key>Track ID</key><integer>" + QByteArray::number(id) + "</integer></dict>";
    return "<dict><key>Name</key><string>" + name + "</string>" + entries +
           "<key>Playlist Items</key><array>" + items + "</array></dict>";
}

// Lets libplist parse the XML and write the same tree in the binary format, so one fixture serves
// both readers. The XML has to be well formed for libplist, because the result of the parse goes
// straight into the conversion.
QByteArray binaryForm(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The constructor copies the bytes, so the buffer from libplist can be freed before returning.
    QByteArray binary(bytes, length);
    std::free(bytes);
    plist_free(root);
    return binary;
}

// Decodes to /m/a.mp3. Tracks sharing it have equal locations, so tests that must tell two such
// tracks apart compare the items themselves.
const QByteArray kLocation = "<key>Location</key><string>file:///m/a.mp3</string>";

// The library read from the export's XML form or from its binary form.
std::shared_ptr<const ITLibrary> read(const QByteArray& xml, bool binary) {
    return ITLibraryFromExport(binary ? binaryForm(xml) : xml, nullptr);
}

// The playlists' names and, of each, its items' file paths ("-" for an item without a file).
QStringList summary(const ITLibrary& library) {
    // One line for each playlist, in the library's order: a playlist "Set" with items 2 and 1
    // gives "Set: /b.mp3 /a.mp3". A track without a local file still takes its place as "-",
    // whereas an item the reader skipped leaves nothing behind.
    QStringList lines;
    for (const auto& list : library.allPlaylists()) {
        QStringList paths;
        for (const auto& item : list->items())
            paths.append(item->location().isEmpty() ? QStringLiteral("-")
                                                    : item->location().toLocalFile());
        lines.append(list->name() + QStringLiteral(": ") + paths.join(QLatin1Char(' ')));
    }
    return lines;
}

}  // namespace

// A location counts as a local file when its scheme is file, its host is empty or localhost, its
// path is absolute and its escapes are complete. Everything else in the table has to come back as
// an empty URL, not as a guessed path.
TEST(ITLibraryExportTest, FileURLsDecodeToPathBytesExactly) {
    struct Case {
        const char* location;
        QByteArray path;  // empty: not a local file
    };
    // Escapes are decoded exactly once: a%25b becomes a%b. The lone byte from caf%E9 is kept
    // although it is not UTF-8, while the same byte written raw in the last row is refused. A cut
    // escape (%2), a non-hex one (%zz), an escaped NUL, a query and a fragment each make the
    // location unusable.
    const Case cases[] = {
        {"file:///Music/Song.mp3", "/Music/Song.mp3"},
        {"file://localhost/Music/Ti%C3%ABsto%20Mix.m4a", "/Music/Ti\xc3\xabsto Mix.m4a"},
        {"FILE://LOCALHOST/a%25b", "/a%b"},
        {"file:/short/form.wav", "/short/form.wav"},
        {"file:///latin1/caf%E9.mp3", "/latin1/caf\xe9.mp3"},
        {"file:///raw/\xc3\xa9t\xc3\xa9.mp3", "/raw/\xc3\xa9t\xc3\xa9.mp3"},
        {"file://server/share/a.mp3", ""},
        {"http://localhost/a.mp3", ""},
        {"/plain/path.mp3", ""},
        {"file://localhost", ""},
        {"file:relative/a.mp3", ""},
        {"file:///a%2", ""},
        {"file:///a%zz.mp3", ""},
        {"file:///a%00b.mp3", ""},
        {"file:///a.mp3?query", ""},
        {"file:///a.mp3#part", ""},
        {"file:///bad/\xe9t\xe9.mp3", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.location);
        const QUrl url = ITLibraryFileURLFromLocation(QByteArrayView(row.location));
        if (row.path.isEmpty()) {
            EXPECT_TRUE(url.isEmpty());
            continue;
        }
        ASSERT_TRUE(url.isLocalFile());
        // Compared as bytes, not as text, because a path such as caf\xe9.mp3 has no valid UTF-8
        // reading and a text comparison could hide a changed byte.
        EXPECT_EQ(HVXFilePath::toNative(url.toLocalFile()), row.path);
    }
}

TEST(ITLibraryExportTest, TracksMapToKindsProtectionAndLocations) {
    struct Case {
        const char* name;
        QByteArray entries;
        int mediaKind;
        bool isProtected;
        int locationType;
    };
    // The flags decide before the Kind text does: Movie with Has Video is a movie, but Has Video
    // alone is of unknown kind. A track with neither flags nor Kind counts as a song. Without a
    // Track Type, an http location gives the unknown location type; with Track Type URL the type
    // is URL even though no file location results.
    const Case cases[] = {
        {"song", "<key>Kind</key><string>MPEG audio file</string>" + kLocation,
         ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeFile},
        {"song without a kind", kLocation, ITLibMediaItemMediaKindSong, false,
         ITLibMediaItemLocationTypeFile},
        {"protected song",
         "<key>Kind</key><string>Protected AAC audio file</string>"
         "<key>Protected</key><true/>" +
             kLocation,
         ITLibMediaItemMediaKindSong, true, ITLibMediaItemLocationTypeFile},
        {"movie", "<key>Movie</key><true/><key>Has Video</key><true/>" + kLocation,
         ITLibMediaItemMediaKindMovie, false, ITLibMediaItemLocationTypeFile},
        {"music video", "<key>Music Video</key><true/>" + kLocation,
         ITLibMediaItemMediaKindMusicVideo, false, ITLibMediaItemLocationTypeFile},
        {"tv show", "<key>TV Show</key><true/>", ITLibMediaItemMediaKindTVShow, false,
         ITLibMediaItemLocationTypeUnknown},
        {"podcast", "<key>Podcast</key><true/>" + kLocation, ITLibMediaItemMediaKindPodcast, false,
         ITLibMediaItemLocationTypeFile},
        {"home video",
         "<key>Kind</key><string>MPEG-4 video file</string><key>Has Video</key>"
         "<true/>",
         ITLibMediaItemMediaKindUnknown, false, ITLibMediaItemLocationTypeUnknown},
        {"audio book", "<key>Kind</key><string>AAC audio book file</string>",
         ITLibMediaItemMediaKindUnknown, false, ITLibMediaItemLocationTypeUnknown},
        {"booklet", "<key>Kind</key><string>PDF document</string>", ITLibMediaItemMediaKindUnknown,
         false, ITLibMediaItemLocationTypeUnknown},
        {"stream", "<key>Track Type</key><string>Remote</string>", ITLibMediaItemMediaKindSong,
         false, ITLibMediaItemLocationTypeRemote},
        {"internet radio",
         "<key>Track Type</key><string>URL</string>"
         "<key>Location</key><string>http://radio/</string>",
         ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeURL},
        {"web location", "<key>Location</key><string>http://host/a.mp3</string>",
         ITLibMediaItemMediaKindSong, false, ITLibMediaItemLocationTypeUnknown},
    };
    QByteArray tracks;
    QList<int> ids;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // IDs start at 100 and go into the playlist in table order, so item i of the playlist
        // belongs to cases[i] in the checks below.
        tracks += track(100 + i, cases[i].entries);
        ids.append(100 + i);
    }
    // The same expectations run over both forms, so a difference between the XML reader and the
    // binary reader shows up as a failure in one of the two traces.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary form" : "XML form");
        const auto library = read(exportXML(tracks, playlist("All", ids)), binary);
        ASSERT_TRUE(library);
        ASSERT_EQ(library->allPlaylists().size(), 1);
        const auto& items = library->allPlaylists().first()->items();
        // Has to stop the test on a mismatch: one skipped track would shift the later items
        // against their rows and take the indexing below past the end.
        ASSERT_EQ(items.size(), qsizetype(std::size(cases)));
        for (int i = 0; i < int(std::size(cases)); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(items[i]->mediaKind(), cases[i].mediaKind);
            EXPECT_EQ(items[i]->isDRMProtected(), cases[i].isProtected);
            EXPECT_EQ(items[i]->locationType(), cases[i].locationType);
            // A location is given for the file type and for no other, so the http address of the
            // internet radio row must not appear here.
            EXPECT_EQ(items[i]->location().isEmpty(),
                      cases[i].locationType != ITLibMediaItemLocationTypeFile);
        }
    }
}

TEST(ITLibraryExportTest, PlaylistsKeepTheirFlagsAndSkipEntriesOfWrongTypes) {
    // Tracks 1 and 2 are good. Track 3 has its ID as a string, 4 is not a dictionary, and 5 has a
    // string where Protected needs a boolean. A wrong type under a key the mapping reads costs the
    // whole track, not just that value.
    const QByteArray tracks = track(1, kLocation) + track(2, kLocation) +
                              "<key>3</key><dict><key>Track ID</key><string>3</string></dict>"
                              "<key>4</key><string>not a track</string>" +
                              track(5, "<key>Protected</key><string>yes</string>");
    // Playlists with a numeric name, no name, a dictionary for Playlist Items or an integer for
    // Master are dropped whole. A bad item costs only itself, so "Odd items" stays: its entries
    // are a string ID, a bare string, the absent track 99, the dropped tracks 3 and 5, and finally
    // the good track 2.
    const QByteArray playlists =
        playlist("Library", {1, 2}, "<key>Master</key><true/><key>Visible</key><false/>") +
        playlist("Music", {1}, "<key>Distinguished Kind</key><integer>4</integer>") +
        "<dict><key>Name</key><integer>7</integer></dict>" +
        "<dict><key>Name</key><string>Items in a dictionary</string>"
        "<key>Playlist Items</key><dict/></dict>" +
        "<dict><key>Name</key><string>Odd items</string><key>Playlist Items</key><array>"
        "<dict><key>Track ID</key><string>1</string></dict><string>2</string>"
        "<dict><key>Track ID</key><integer>99</integer></dict>"
        "<dict><key>Track ID</key><integer>3</integer></dict>"
        "<dict><key>Track ID</key><integer>5</integer></dict>"
        "<dict><key>Track ID</key><integer>2</integer></dict></array></dict>" +
        "<dict><key>Visible</key><true/></dict>" +
        "<dict><key>Name</key><string>Wrong flag</string><key>Master</key><integer>1</integer>"
        "</dict>" +
        playlist("Caf\xc3\xa9", {2, 1});
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary form" : "XML form");
        const auto library = read(exportXML(tracks, playlists), binary);
        ASSERT_TRUE(library);
        QStringList names;
        for (const auto& list : library->allPlaylists()) names.append(list->name());
        // Four of the eight playlists remain, in the order of the export. The indexes used on all
        // below rely on this order.
        EXPECT_EQ(names, (QStringList{QStringLiteral("Library"), QStringLiteral("Music"),
                                      QStringLiteral("Odd items"), QStringLiteral("Café")}));
        const auto& all = library->allPlaylists();
        EXPECT_TRUE(all[0]->isMaster());
        EXPECT_FALSE(all[0]->isVisible());
        // Without a Distinguished Kind the value is 0, and the second playlist shows the other
        // defaults: not master, and visible although it has no Visible key.
        EXPECT_EQ(all[0]->distinguishedKind(), 0);
        EXPECT_FALSE(all[1]->isMaster());
        EXPECT_TRUE(all[1]->isVisible());
        EXPECT_EQ(all[1]->distinguishedKind(), 4);
        // Only the item naming track 2 by an integer survives among the odd ones.
        ASSERT_EQ(all[2]->items().size(), 1);
        // Tracks 1 and 2 share kLocation, so the path cannot tell them apart. Comparing the items
        // shows that it is track 2, and that playlists naming the same track share one item
        // instead of each holding their own.
        EXPECT_EQ(all[2]->items().first(), all[0]->items()[1]);
        ASSERT_EQ(all[3]->items().size(), 2);
        EXPECT_EQ(all[3]->items()[0], all[0]->items()[1]);
        EXPECT_EQ(all[3]->items()[1]->location(), QUrl::fromLocalFile(QStringLiteral("/m/a.mp3")));
    }
}

// These rows are about how the XML is written, so they go to the reader as text and have no binary
// pass, in which libplist would have settled the spelling first.
TEST(ITLibraryExportTest, XMLFormsReadAsTheirValues) {
    const auto located = [](int id, const char* path) {
        return track(id, QByteArray("<key>Location</key><string>file://") + path + "</string>");
    };
    const struct {
        const char* name;
        // In the entities row, &amp; gives &, &#x43; gives C, &#233; gives é and the CDATA section
        // adds " <1>.mp3" untouched, which joins to /R&B/Café <1>.mp3. Blanks around an integer
        // are ignored, so " 1 " is track 1. A comment may stand between a value and the next key.
        QByteArray xml;
        // With two Tracks entries the later replaces the earlier and is not merged with it, so
        // track 1 vanishes from "Set". Among the odd integers only -3 is a usable ID: 0x10 is not
        // read as 16, twenty nines do not fit, and an empty integer is not 0. That track's key is
        // "c", so items are matched by Track ID and not by the entry's key.
        QStringList expected;
    } cases[] = {
        {"playlists before tracks",
         "<plist><dict><key>Playlists</key><array>" + playlist("Set", {2, 1}) +
             "</array><key>Tracks</key><dict>" + located(1, "/a.mp3") + located(2, "/b.mp3") +
             "</dict></dict></plist>",
         {"Set: /b.mp3 /a.mp3"}},
        {"entities, character references, CDATA, comments and a document type",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
         "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
         "<!-- exported --><plist version=\"1.0\"><dict><key>Tracks</key><dict>" +
             located(1, "/R&amp;B/&#x43;af&#233;<![CDATA[ <1>.mp3]]>") +
             "</dict><key>Playlists</key><array><dict><key>Name</key><string>A &lt; B</string>"
             "<!-- items --><key>Playlist Items</key><array><dict><key>Track ID</key>"
             "<integer> 1 </integer></dict></array></dict></array></dict></plist>",
         {"A < B: /R&B/Caf\u00e9 <1>.mp3"}},
        {"the later of two equal keys counts",
         exportXML(track(1,
                         "<key>Location</key><string>file:///old.mp3</string>"
                         "<key>Location</key><string>file:///new.mp3</string>"),
                   "<dict><key>Name</key><string>Old</string><key>Name</key><string>New</string>"
                   "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>7"
                   "</integer></dict></array><key>Playlist Items</key><array><dict>"
                   "<key>Track ID</key><integer>1</integer></dict></array></dict>"),
         {"New: /new.mp3"}},
        {"a later Tracks entry replaces the earlier one",
         "<plist><dict><key>Tracks</key><dict>" + located(1, "/first.mp3") +
             "</dict><key>Tracks</key><dict>" + located(2, "/second.mp3") +
             "</dict><key>Playlists</key><array>" + playlist("Set", {1, 2}) +
             "</array></dict></plist>",
         {"Set: /second.mp3"}},
        {"values the mapping does not read, nested or of other types",
         exportXML(track(1,
                         "<key>Comments</key><dict><key>Location</key><string>file:///x"
                         "</string><key>Track ID</key><integer>9</integer></dict>"
                         "<key>Rating</key><real>0.5</real><key>Artwork</key><data>AAAA"
                         "</data><key>Date Added</key><date>2021-03-04T10:11:12Z</date>"
                         "<key>Loved</key><array><true/></array>") +
                       track(2, kLocation),
                   playlist("Set", {1, 2}, "<key>Smart Info</key><data>AAAA</data>")),
         {"Set: - /m/a.mp3"}},
        {"a key without a value is ignored",
         exportXML(track(1, kLocation + "<key>Protected</key>"), playlist("Set", {1})),
         {"Set: /m/a.mp3"}},
        {"integers that are no decimal number skip their entry",
         exportXML("<key>a</key><dict><key>Track ID</key><integer>0x10</integer></dict>"
                   "<key>b</key><dict><key>Track ID</key><integer>99999999999999999999"
                   "</integer></dict><key>c</key><dict><key>Track ID</key><integer>-3"
                   "</integer>" +
                       kLocation +
                       "</dict><key>d</key><dict><key>Track ID</key><integer></integer>"
                       "</dict>",
                   playlist("Set", {16, -3, 0}) +
                       "<dict><key>Name</key><string>Odd kind</string><key>Distinguished "
                       "Kind</key><integer>four</integer></dict>"),
         {"Set: /m/a.mp3"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVXError error;
        const auto library = ITLibraryFromExport(row.xml, &error);
        // Stops here with the reader's own message, since summary needs a library.
        ASSERT_TRUE(library) << error.localizedDescription().toStdString();
        EXPECT_EQ(summary(*library), row.expected);
    }
}

// Faults in the structure of the list refuse the whole export, unlike values of the wrong type,
// which cost just their entry. Each row must both return no library and fill in the error.
TEST(ITLibraryExportTest, BrokenExportsAreErrors) {
    const QByteArray xml = exportXML(track(1, kLocation), playlist("Set", {1}));
    QByteArray corruptBinary = binaryForm(xml);
    // A binary property list ends in a 32-byte trailer that says where its objects are. Cutting 20
    // bytes destroys it while the header at the start still marks the data as binary.
    corruptBinary.truncate(corruptBinary.size() - 20);
    const struct {
        const char* name;
        // The row with a NUL passes its length, because a plain C string would end at that byte: 9
        // for <string>a, 1 for the NUL, 1 for b and 9 for </string> make 20.
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"truncated XML", xml.left(xml.size() / 2)},
        {"corrupt binary list", corruptBinary},
        {"not a property list", "ID3\x03\x00 not a library"},
        {"array at the top", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"empty plist", "<plist/>"},
        {"unknown element", exportXML(track(1, "<key>Kind</key><text>x</text>"), {})},
        {"value without a key", "<plist><dict><integer>1</integer></dict></plist>"},
        {"key followed by a key", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
        {"key in an array", "<plist><array><key>a</key><true/></array></plist>"},
        {"text in a dictionary", "<plist><dict>junk<key>a</key><true/></dict></plist>"},
        {"element in a string", exportXML(track(1, "<key>Kind</key><string>a<b/></string>"), {})},
        {"two values in the plist", "<plist><dict/><dict/></plist>"},
        {"a string alone holding a NUL", QByteArray("<string>a\0b</string>", 20)},
        {"mismatched end tag", "<plist><dict><key>a</key><string>x</dict></plist>"},
        {"invalid UTF-8", exportXML(track(1, "<key>Name</key><string>caf\xe9</string>"), {})},
        {"missing end", xml.left(xml.lastIndexOf("</plist>"))},
        {"nesting too deep", "<plist><dict><key>Tracks</key>" +
                                 QByteArray("<array>").repeated(1200) +
                                 QByteArray("</array>").repeated(1200) + "</dict></plist>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVXError error;
        EXPECT_FALSE(ITLibraryFromExport(row.data, &error));
        EXPECT_FALSE(error.isNull());
    }
}

// A NUL inside a key or value does not fail the read. The entry holding it is left out, the rest
// is kept, and one line on stderr reports it, whichever of the three forms carried the NUL.
TEST(ITLibraryExportTest, EntriesHoldingANulAreLeftOutWithOneLogLine) {
    const auto located = [](int id, const char* path) {
        return track(id, QByteArray("<key>Location</key><string>file://") + path + "</string>");
    };
    // "Q@Q" marks where a case puts its NUL.
    const QByteArray xml =
        exportXML(located(1, "/a.mp3") + located(2, "/b.mp3") + located(3, "/c.mp3"),
                  playlist("Set", {1, 2, 3}) + playlist("Other", {3}));
    // Without track 2, "Set" loses that one item and keeps the order of the others. "Other" holds
    // track 3 alone, so it shows that a fault in one place leaves other playlists untouched.
    const QStringList withoutTrack2{"Set: /a.mp3 /c.mp3", "Other: /c.mp3"};
    const struct {
        const char* label;
        // Each pattern has to pick out the one spot its label names. The item pattern includes
        // </dict> directly after the integer, which matches the playlist item for track 2 but not
        // the track itself, where Location follows the ID.
        QByteArray from;
        QByteArray to;
        // What is lost is the smallest entry around the NUL: the track, the playlist or the item.
        // A bad top-level key the mapping does not need costs no track or playlist, but is still
        // logged.
        QStringList expected;
    } cases[] = {
        {"in a track's key", "<key>Location</key><string>file:///b",
         "<key>LocQ@Qation</key><string>file:///b", withoutTrack2},
        {"in a track's string", "/b.mp3", "/bQ@Q.mp3", withoutTrack2},
        {"in the key naming a track", "<key>2</key>", "<key>2Q@Q</key>", withoutTrack2},
        {"in a playlist's name", ">Set<", ">SQ@Qet<", {"Other: /c.mp3"}},
        {"in a playlist item's key", "<dict><key>Track ID</key><integer>2</integer></dict>",
         "<dict><key>Track IDQ@Q</key><integer>2</integer></dict>", withoutTrack2},
        {"in a top-level key",
         "<key>Major Version</key>",
         "<key>MajorQ@Q Version</key>",
         {"Set: /a.mp3 /b.mp3 /c.mp3", "Other: /c.mp3"}},
    };
    const struct {
        const char* label;
        std::function<QByteArray(QByteArray)> withNul;
    } forms[] = {
        {"XML, a NUL byte",
         [](QByteArray marked) {
             // The length of 1 is needed because the replacement is itself a NUL, which a plain C
             // string would turn into an empty one.
             return marked.replace("Q@Q", {"\0", 1});
         }},
        {"XML, a NUL reference", [](QByteArray marked) { return marked.replace("Q@Q", "&#x0;"); }},
        {"binary",
         [](QByteArray marked) {
             // The conversion runs while the marker is still ordinary text, and the NUL goes in
             // afterwards. Three bytes replace three bytes, so the string lengths and object
             // offsets stored in the binary list stay right. Using a shorter replacement as in the
             // XML forms would corrupt the list instead of testing the NUL.
             return binaryForm(marked).replace("Q@Q", {"Q\0Q", 3});
         }},
    };
    for (const auto& form : forms) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(form.label) + ": " + row.label);
            QByteArray marked = xml;
            // If a change to the fixtures made the pattern disappear, indexOf would return -1 and
            // the row would no longer test what its label says.
            ASSERT_TRUE(marked.contains(row.from));
            marked.replace(marked.indexOf(row.from), row.from.size(), row.to);
            testing::internal::CaptureStderr();
            HVXError error;
            const auto library = ITLibraryFromExport(form.withNul(marked), &error);
            // Fetched before the first assertion that can leave the test, because GoogleTest
            // allows one stderr capture at a time and an unfinished one would break the next.
            const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
            ASSERT_TRUE(library) << error.localizedDescription().toStdString();
            EXPECT_EQ(summary(*library), row.expected);
            // One newline means one line for the whole read, not one for each entry. The count in
            // it stays 1 when a track is dropped, so the playlist item that pointed to it is not
            // counted again.
            EXPECT_EQ(log.count(QLatin1Char('\n')), 1) << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("1 track(s), playlist(s) or item(s) holding")))
                << log.toStdString();
        }
    }
}

// Where a reference is plain text to XML, in comments and CDATA sections, &#0; is no NUL. A real
// NUL byte in a section counts as one in the value, and in markup or between elements it makes the
// document unreadable.
TEST(ITLibraryExportTest, NulsOutsideKeysAndValuesBreakTheXMLButNotInCommentsOrSections) {
    const QByteArray base = exportXML(track(1, kLocation), playlist("Set", {1}));
    const struct {
        const char* label;
        // Rows with a NUL byte give the length of the replacement, such as 8 for the array tag
        // with the byte in its middle. The copy of base is there because replace changes its
        // object, and it replaces every match, so the comment lands before each dictionary.
        QByteArray xml;
        // An empty list differs from none: the library was read, but its one playlist was dropped
        // for the NUL in its name.
        std::optional<QStringList> expected;  // none: not a library
    } cases[] = {
        {"a NUL reference in a comment is text",
         QByteArray(base).replace("<dict>", "<!-- &#0; --><dict>"), QStringList{"Set: /m/a.mp3"}},
        {"a NUL reference in a section is text",
         QByteArray(base).replace(">Set<", "><![CDATA[Set&#0;]]><"),
         QStringList{"Set&#0;: /m/a.mp3"}},
        {"a NUL byte in a section is a NUL",
         QByteArray(base).replace(">Set<", {"><![CDATA[S\0]]><", 16}), QStringList()},
        {"a NUL byte in a tag", QByteArray(base).replace("<array>", {"<arr\0ay>", 8}),
         std::nullopt},
        {"a NUL byte between elements", QByteArray(base).replace("<dict>", {"\0<dict>", 7}),
         std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const auto library = ITLibraryFromExport(row.xml, nullptr);
        ASSERT_EQ(bool(library), row.expected.has_value());
        if (library) EXPECT_EQ(summary(*library), *row.expected);
    }
}

TEST(ITLibraryExportTest, PlaylistsWhoseParentsLoopAreReadLikeAnyOther) {
    // The name doubles as the playlist's persistent ID, so another playlist can name it as its
    // parent simply by that text.
    const auto withParent = [](const QByteArray& name, const QByteArray& parent) {
        return playlist(name, {1},
                        "<key>Playlist Persistent ID</key><string>" + name +
                            "</string><key>Parent Persistent ID</key><string>" + parent +
                            "</string><key>Folder</key><true/>");
    };
    // Two shapes of loop: a playlist that is its own parent, and A and B that are each other's.
    // Code that follows parents to a root would not end on either.
    const QByteArray xml =
        exportXML(track(1, kLocation), withParent("Own parent", "Own parent") +
                                           withParent("A", "B") + withParent("B", "A"));
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary form" : "XML form");
        const auto library = read(xml, binary);
        ASSERT_TRUE(library);
        // All three are listed flat, in the order of the export and with their items, even though
        // they are marked as folders.
        EXPECT_EQ(summary(*library),
                  (QStringList{"Own parent: /m/a.mp3", "A: /m/a.mp3", "B: /m/a.mp3"}));
    }
}

// The reader has to return an error with a reason a user can read, before recursion or copying
// exhausts the process. The sizes are therefore far beyond the 1,200 levels that the test of
// broken exports uses.
TEST(ITLibraryExportTest, ExportsThatWouldOverflowTheStackOrMemoryAreRefusedSayingWhy) {
    // A track whose dictionary nests arrays 100,000 deep.
    HVXBinaryPropertyListWriter deep;
    // The key strings are made first because each takes an index as well. Between the containers
    // below nothing else may be added, or the links to the next index would point to the wrong
    // object.
    const quint32 tracksKey = deep.string("Tracks");
    const quint32 trackKey = deep.string("1");
    // While the arguments are evaluated, nextIndex() is still the index of this dictionary, so
    // adding 1 names the object written next. The track dictionary and the arrays chain on in the
    // same way, parent before child.
    const quint32 deepTop = deep.dictionary({{tracksKey, deep.nextIndex() + 1}});
    deep.dictionary({{trackKey, deep.nextIndex() + 1}});
    for (int level = 0; level < 100000; ++level) deep.array({deep.nextIndex() + 1});
    // The innermost array is empty and ends the chain. It is the object the last array of the loop
    // points to.
    deep.array({});
    // 100,000 playlists, each the same one with a name of 100 KB: a list of 500 KB that would
    // make 10 GB of names.
    HVXBinaryPropertyListWriter repeating;
    const quint32 playlistsKey = repeating.string("Playlists");
    // The playlist is stored once and referred to by its index, so the list stays small while a
    // reader that expands each reference would copy the name every time.
    const quint32 repeated = repeating.dictionary(
        {{repeating.string("Name"), repeating.string(QByteArray(100000, 'x'))}});
    const quint32 repeatingTop =
        repeating.dictionary({{playlistsKey, repeating.array(QList<quint32>(100000, repeated))}});
    // A track holding itself.
    HVXBinaryPropertyListWriter looping;
    const quint32 loopingKeys[] = {looping.string("Tracks"), looping.string("1"),
                                   looping.string("Comments")};
    const quint32 loopingTop = looping.dictionary({{loopingKeys[0], looping.nextIndex() + 1}});
    looping.dictionary({{loopingKeys[1], looping.nextIndex() + 1}});
    // Here nextIndex() without the 1 is this dictionary's own index, which makes its Comments
    // value the dictionary itself. The mapping does not read Comments, yet the list must still be
    // refused.
    looping.dictionary({{loopingKeys[2], looping.nextIndex()}});
    const struct {
        const char* label;
        QByteArray data;
        // Compared word for word, so that a row cannot pass by failing for another reason: the
        // loop, for example, must not be reported as deep nesting.
        QString reason;
    } cases[] = {
        {"nested too deep", deep.list(deepTop),
         "The music library file nests its entries too deeply to be read."},
        {"XML nested 200,000 deep",
         "<plist><dict><key>Tracks</key>" + QByteArray("<array>").repeated(200000) +
             QByteArray("</array>").repeated(200000) + "</dict></plist>",
         "The music library file nests its entries too deeply to be read."},
        {"repeating a large playlist", repeating.list(repeatingTop),
         "The music library file would take too much memory to read."},
        {"a track holding itself", looping.list(loopingTop),
         "The music library file is not a property list."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        HVXError error;
        EXPECT_FALSE(ITLibraryFromExport(row.data, &error));
        EXPECT_EQ(error.localizedDescription(), row.reason);
    }
}

// Runs the tests that go through ITLibrary and a file on disk. The file is chosen by the
// ITLibraryFileKey setting, which outlives a single test and so has to be cleared after each.
class ITLibraryFileTest : public HVXTemporaryFolderTest {
protected:
    // Also runs when an assertion has ended the test early, so the next one starts without a
    // setting and sees the default path.
    void TearDown() override {
        HVXUserDefaults::standardUserDefaults().removeObjectForKey(ITLibraryFileKey);
    }
    static void useFile(const QString& path) {
        HVXUserDefaults::standardUserDefaults().setObject(ITLibraryFileKey, path);
    }
    // A failed ASSERT leaves only this helper and not the calling test. The file is closed when
    // the function returns, so the data can be read back right away, and writing to an existing
    // path replaces its content.
    static void write(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
};

TEST_F(ITLibraryFileTest, TheSettingElseTheMusicFolderNamesTheFile) {
    const QString musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    EXPECT_EQ(ITLibrary::libraryFilePath(), musicFolder + QStringLiteral("/Library.xml"));
    // Holds only while the music folder has no Library.xml, which is why the test removes its own
    // at the end.
    EXPECT_FALSE(ITLibrary::isLibraryFileReadable());
    ASSERT_TRUE(QDir().mkpath(musicFolder));
    write(musicFolder + QStringLiteral("/Library.xml"),
          exportXML(track(1, kLocation), playlist("From the music folder", {1})));
    EXPECT_TRUE(ITLibrary::isLibraryFileReadable());
    auto library = ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), nullptr);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->allPlaylists().first()->name(), QStringLiteral("From the music folder"));

    // A blank and a non-ASCII letter in the name check that the path gets from the setting to the
    // file unchanged.
    const QString named = path(QStringLiteral("Exported library é.xml"));
    write(named, exportXML({}, playlist("From the setting", {})));
    useFile(named);
    library = ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), nullptr);
    ASSERT_TRUE(library);
    // Library.xml still lies in the music folder at this point, so getting this playlist shows
    // that the setting takes precedence.
    EXPECT_EQ(library->allPlaylists().first()->name(), QStringLiteral("From the setting"));
    HVXError error;
    // The file is the one just read without trouble, so it is the version that is refused.
    EXPECT_FALSE(ITLibrary::libraryWithAPIVersion(QStringLiteral("2.0"), &error));
    EXPECT_FALSE(error.isNull());
    // A leftover file would make the check for an unreadable library at the start fail on another
    // run.
    QFile::remove(musicFolder + QStringLiteral("/Library.xml"));
}

TEST_F(ITLibraryFileTest, AFileOfManyPiecesReadsAsTheSameBytesInMemory) {
    QByteArray tracks;
    QList<int> ids;
    // Each track takes about 200 bytes, so 3,000 of them come to roughly 600 KB before the
    // playlists are added.
    for (int id = 1; id <= 3000; ++id) {
        tracks += track(id,
                        "<key>Name</key><string>A song title long enough to span the file"
                        "</string><key>Location</key><string>file:///music/Song%20" +
                            QByteArray::number(id) + ".mp3</string>");
        ids.append(id);
    }
    const QByteArray xml = exportXML(tracks, playlist("All", ids) + playlist("Two", {3000, 1}));
    // Keeps the premise of the test: if the fixture shrank to 512 KB or less, the comparison could
    // pass without the file being long enough to matter.
    ASSERT_GT(xml.size(), 512 * 1024);
    const QString file = path(QStringLiteral("Library.xml"));
    write(file, xml);
    useFile(file);
    const auto fromFile = ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), nullptr);
    const auto fromMemory = ITLibraryFromExport(xml, nullptr);
    ASSERT_TRUE(fromFile);
    ASSERT_TRUE(fromMemory);
    // Elements cut at the border between two pieces would show here as a lost track or a damaged
    // path, since both sides come from the same bytes.
    EXPECT_EQ(summary(*fromFile), summary(*fromMemory));
    ASSERT_EQ(fromFile->allPlaylists().first()->items().size(), 3000);
    // "Two" lists 3000 and then 1, so its last item is the first track of the file, with %20
    // decoded to a blank.
    EXPECT_EQ(fromFile->allPlaylists().last()->items().last()->location(),
              QUrl::fromLocalFile(QStringLiteral("/music/Song 1.mp3")));

    // The last 10 bytes are </plist> and the end of the </dict> before it, so the fault comes
    // after every track and playlist has been read. The setting still names this file.
    write(file, xml.left(xml.size() - 10));
    HVXError error;
    EXPECT_FALSE(ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), &error));
    // Content that cannot be parsed is reported in the Cocoa domain, whereas a file that cannot be
    // read at all gives a POSIX error, as the next test checks.
    EXPECT_EQ(error.domain(), HVXCocoaErrorDomain);
}

TEST_F(ITLibraryFileTest, MissingFoldersAndUnreadableFilesCannotBeRead) {
    const QString unreadable = path(QStringLiteral("unreadable.xml"));
    write(unreadable, exportXML({}, {}));
    // Taken away after writing, since the file could not be opened for writing afterwards.
    ASSERT_TRUE(QFile::setPermissions(unreadable, {}));
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"missing", path(QStringLiteral("missing.xml"))},
        {"folder", folder()},
        {"unreadable", unreadable},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Permissions do not stop the super-user.
        if (row.path == unreadable && ::geteuid() == 0) continue;
        useFile(row.path);
        // The check and the actual read have to agree: a folder exists at its path, but it does
        // not count as a readable library file.
        EXPECT_FALSE(ITLibrary::isLibraryFileReadable());
        HVXError error;
        EXPECT_FALSE(ITLibrary::libraryWithAPIVersion(QStringLiteral("1.0"), &error));
        EXPECT_EQ(error.domain(), HVXPOSIXErrorDomain);
    }
}
