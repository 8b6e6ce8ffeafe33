/*
 * Checks the track object that sits on top of a TRACK element in a pugixml document. Cues are read
 * from the POSITION_MARK children, edited in memory, and carried back into the element by
 * updateXMLElement. The tests parse a short snippet, change cues through the object and inspect
 * the element, mainly to see that marks which did not change keep their attributes, text and
 * order. Further tests cover what makes two cues equal, the beat times worked out from TEMPO
 * children, and 64-bit ids in tracks and playlists.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <sstream>

#include "djexchange/HVXDJXml.h"
#include "djexchange/HVXRekordboxPlaylist.h"
#include "djexchange/HVXRekordboxTrack.h"

using namespace HVXDJ;

namespace {
struct TrackFixture {
    std::shared_ptr<pugi::xml_document> document = std::make_shared<pugi::xml_document>();
    std::shared_ptr<HVXRekordboxTrack> track;

    // A failed parse is reported with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow. The track shares ownership of the document its element
    // points into.
    explicit TrackFixture(const char* xml) {
        EXPECT_TRUE(document->load_string(xml, kHVXDJParseOptions));
        track =
            std::make_shared<HVXRekordboxTrack>(document->document_element(), document, nullptr);
    }
    pugi::xml_node element() const { return document->document_element(); }
};

// Names come in document order, so comparing the result checks the order of the attributes as well
// as which ones exist.
std::vector<std::string> attributeNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const pugi::xml_attribute attribute : node.attributes())
        names.emplace_back(attribute.name());
    return names;
}

// The defaults describe a plain hot cue in slot 0. A num of -1 makes a memory cue and a type of 4
// a loop, the case where the end matters.
HVXRekordboxCuePoint mark(double start, qint64 num = 0, qint64 type = 0, double end = 0,
                          const QString& name = QStringLiteral("A")) {
    HVXRekordboxCuePoint cue = HVXRekordboxCuePoint::rekordboxCueWithCuePoint({start, name}, num);
    cue.setType(type);
    cue.setEnd(end);
    return cue;
}
}  // namespace

TEST(HVXRekordboxTrackTest, ReadsLocationIdAndMarksSortedBySlot) {
    TrackFixture fixture(
        R"(<TRACK TrackID="42x" Location="file://localhost/Music/a%20b.mp3">
             <POSITION_MARK Name="two" Type="0" Start="2.5" Num="1"/>
             <POSITION_MARK Name="mem" Type="0" Start="1" Num="-1"/>
             <POSITION_MARK Type="4" Start="3" End="5" Num="0"/>
             <POSITION_MARK Type="0" Start="abc" Num="2"/>
           </TRACK>)");
    const HVXRekordboxTrack& track = *fixture.track;
    EXPECT_EQ(track.path(), QStringLiteral("/Music/a b.mp3"));
    EXPECT_EQ(track.trackId(), quint64(42));
    const QList<HVXRekordboxCuePoint> cues = track.cues();
    // Four marks go in and three cues come out, because a Start of "abc" is no number. The rest
    // are ordered by Num, -1, 0, 1, and not as they stand in the file.
    ASSERT_EQ(cues.size(), 3);
    EXPECT_EQ(cues[0].num(), -1);
    EXPECT_EQ(cues[1].typeName(), QStringLiteral("Loop"));
    EXPECT_EQ(cues[1].end(), 5);
    EXPECT_EQ(cues[1].name(), QString());
    EXPECT_EQ(cues[2].name(), QStringLiteral("two"));
    // The cues are listed in another order than the marks, but that alone must not count as a
    // change.
    EXPECT_FALSE(track.xmlNeedsUpdate());
}

TEST(HVXRekordboxTrackTest, MissingOrBadLocationGivesNoPath) {
    // The first snippet has no Location at all; the second has an IPv6 host whose bracket is never
    // closed, which makes the URL invalid.
    for (const char* xml : {R"(<TRACK TrackID="1"/>)", R"(<TRACK Location="http://[::1"/>)"}) {
        SCOPED_TRACE(xml);
        TrackFixture fixture(xml);
        EXPECT_TRUE(fixture.track->path().isEmpty());
    }
}

TEST(HVXRekordboxTrackTest, UnchangedTrackIsNotWritten) {
    TrackFixture fixture(
        R"(<TRACK Location="file:///a.mp3"><POSITION_MARK Name="x" Type="0" Start="1" Num="0" Red="40"/><TEMPO Inizio="0" Bpm="120"/></TRACK>)");
    fixture.track->updateXMLElement();
    // DateModified is set when a track is written, so its absence shows that the update left the
    // element alone.
    EXPECT_FALSE(fixture.element().attribute("DateModified"));
    // Replacing a cue with an equal one is no change either.
    const HVXRekordboxCuePoint cue = fixture.track->cues().front();
    // Removing and adding again must compare equal to what was read. A flag raised by every edit
    // would fail here, and the rewritten mark could lose its Red attribute.
    fixture.track->removeAllCues(true, true);
    fixture.track->addCue(mark(1, 0, 0, 0, QStringLiteral("x")));
    // Asking for the placeholder has no effect while the track holds a real cue.
    fixture.track->setForceDummyCuePoint(true);
    fixture.track->updateXMLElement();
    EXPECT_FALSE(fixture.element().attribute("DateModified"));
    EXPECT_STREQ(fixture.element().child("POSITION_MARK").attribute("Red").value(), "40");
}

TEST(HVXRekordboxTrackTest, ChangedTrackRewritesMarksKeepingForeignAttributes) {
    TrackFixture fixture(
        R"(<TRACK Location="file:///a.mp3"><POSITION_MARK Name="m" Type="0" Start="1" Num="-1" Red="40"/><POSITION_MARK Name="h" Type="0" Start="2" Num="0" Red="1"/><TEMPO Inizio="0" Bpm="120"/></TRACK>)");
    HVXRekordboxTrack& track = *fixture.track;
    // The first flag removes hot cues and the second memory cues, so the memory cue at 1 stays and
    // the hot cue at 2 goes.
    track.removeAllCues(true, false);
    // A null name leaves out the Name attribute, and a cue that is no loop gets no End. The loop
    // added next gets both.
    track.addCue(mark(12.25, 0, 0, 0, QString()));
    track.addCue(mark(3, 1, 4, 7.5, QStringLiteral("loop")));
    track.updateXMLElement();

    const pugi::xml_node element = fixture.element();
    EXPECT_TRUE(element.attribute("DateModified"));
    std::vector<pugi::xml_node> marks;
    for (const pugi::xml_node m : element.children("POSITION_MARK")) marks.push_back(m);
    ASSERT_EQ(marks.size(), 3u);
    // The kept memory cue keeps its element, colour and place; new marks follow it.
    EXPECT_STREQ(marks[0].attribute("Red").value(), "40");
    EXPECT_EQ(element.first_child(), marks[0]);
    // New marks go in after the last kept mark and not at the end of the element, so TEMPO stays
    // behind them.
    EXPECT_EQ(std::string(element.last_child().name()), "TEMPO");
    EXPECT_EQ(attributeNames(marks[1]), (std::vector<std::string>{"Type", "Start", "Num"}));
    EXPECT_STREQ(marks[1].attribute("Start").value(), "12.25");
    EXPECT_EQ(attributeNames(marks[2]),
              (std::vector<std::string>{"Name", "Type", "Start", "End", "Num"}));
    EXPECT_STREQ(marks[2].attribute("End").value(), "7.5");
    // Writing also brings the comparison state up to date; a second update would have nothing to
    // do.
    EXPECT_FALSE(track.xmlNeedsUpdate());
}

TEST(HVXRekordboxTrackTest, EditingOneCueLeavesTheOtherMarksAsTheyStand) {
    // Spellings such as 16.710, 64.000 and an empty End would not survive being written anew from
    // numbers. Comparing the serialized text therefore shows whether a mark was left in place or
    // rebuilt.
    TrackFixture fixture(
        R"(<TRACK Location="file:///a.mp3"><POSITION_MARK Name="Intro" Type="0" Start="16.710" Num="0" Red="40" Green="200" Blue="10"/><POSITION_MARK Name="" Type="0" Start="32.5" End="" Num="1"/><POSITION_MARK Name="Break" Type="0" Start="64.000" Num="-1"/><POSITION_MARK Name="" Type="0" Start="80.25" End="" Num="-1"/><TEMPO Inizio="0" Bpm="120"/></TRACK>)");
    const auto serialized = [&] {
        std::vector<QByteArray> marks;
        for (const pugi::xml_node m : fixture.element().children("POSITION_MARK")) {
            std::ostringstream text;
            m.print(text, "", pugi::format_raw);
            marks.push_back(QByteArray::fromStdString(text.str()));
        }
        return marks;
    };
    const std::vector<QByteArray> before = serialized();

    // As the export does it: every cue anew, memory cues first, the second hot cue moved.
    HVXRekordboxTrack& track = *fixture.track;
    track.removeAllCues(true, true);
    // The cues arrive in another order than the marks in the file, so they have to be matched by
    // value and not by position. 16.71 equals the 16.710 in the file, while 33 matches nothing.
    for (const HVXRekordboxCuePoint& cue : {mark(64, -1, 0, 0, "Break"), mark(80.25, -1, 0, 0, ""),
                                            mark(16.71, 0, 0, 0, "Intro"), mark(33, 1, 0, 0, "")}) {
        track.addCue(cue);
    }
    track.updateXMLElement();

    const std::vector<QByteArray> after = serialized();
    ASSERT_EQ(after.size(), 4u);
    // The mark at 32.5 no longer has a cue and is dropped. The others keep their order, so old
    // marks 0, 2 and 3 become 0, 1 and 2, and the new mark at 33 follows them.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[2], before[3]);
    EXPECT_TRUE(after[3].contains(R"(Start="33")")) << after[3].constData();
    EXPECT_EQ(std::string(fixture.element().last_child().name()), "TEMPO");
}

TEST(HVXRekordboxTrackTest, HotCueOnATakenSlotReplacesItAndMemoryCuesAreAdded) {
    TrackFixture fixture(
        R"(<TRACK Location="file:///a.mp3"><POSITION_MARK Name="Old" Type="0" Start="8" Num="2"/><POSITION_MARK Name="Other" Type="0" Start="4" Num="1"/><POSITION_MARK Name="Memo" Type="0" Start="9" Num="-1"/></TRACK>)");
    HVXRekordboxTrack& track = *fixture.track;
    // Slot 2 is already held by Old, and a hot cue slot has room for one cue. Memory cues all
    // share -1, so the second one is added beside the first. Three marks plus two, less the
    // replaced one, leave four.
    track.addCue(mark(20, 2, 0, 0, QStringLiteral("New")));
    track.addCue(mark(30, -1, 0, 0, QStringLiteral("Memo 2")));
    track.updateXMLElement();

    QStringList onSlot2;
    int memoryCues = 0;
    for (const pugi::xml_node m : fixture.element().children("POSITION_MARK")) {
        // The string view compares the text; comparing the char pointers directly would compare
        // addresses.
        if (std::string_view(m.attribute("Num").value()) == "2")
            onSlot2.append(QString::fromUtf8(m.attribute("Name").value()));
        if (std::string_view(m.attribute("Num").value()) == "-1") ++memoryCues;
    }
    EXPECT_EQ(onSlot2, QStringList{QStringLiteral("New")});
    EXPECT_EQ(memoryCues, 2);
    EXPECT_EQ(track.cues().size(), 4);
}

// Marks that read as no cue are other programs': they stay when the track is written, beside the
// placeholder a track without cues gets, which goes when cues come.
TEST(HVXRekordboxTrackTest, MarksWithoutStartStayBesideThePlaceholder) {
    TrackFixture fixture(
        R"(<TRACK Location="file:///a.mp3"><POSITION_MARK Name="x" Num="1"/><POSITION_MARK/></TRACK>)");
    HVXRekordboxTrack& track = *fixture.track;
    EXPECT_TRUE(track.cues().isEmpty());
    EXPECT_TRUE(track.forceDummyCuePoint());
    // A track read without cues is not written just to give it a placeholder. That waits until the
    // track has been edited.
    EXPECT_FALSE(track.xmlNeedsUpdate());
    const auto marks = [&fixture] {
        std::vector<std::vector<std::string>> names;
        for (const pugi::xml_node mark : fixture.element().children("POSITION_MARK")) {
            names.push_back(attributeNames(mark));
        }
        return names;
    };
    using Names = std::vector<std::vector<std::string>>;
    // Adding and removing a cue leaves the list as empty as before, yet the update now writes the
    // placeholder, a mark with nothing but Num="0". The two marks without Start stay in front of
    // it.
    track.addCue(mark(1));
    track.removeCueAtIndex(0);
    track.updateXMLElement();
    EXPECT_EQ(marks(), (Names{{"Name", "Num"}, {}, {"Num"}}));
    EXPECT_STREQ(fixture.element().last_child().attribute("Num").value(), "0");

    // With a real cue present the placeholder goes and a full mark takes its place, while the
    // foreign marks are still untouched.
    track.addCue(mark(2));
    track.updateXMLElement();
    EXPECT_EQ(marks(), (Names{{"Name", "Num"}, {}, {"Name", "Type", "Start", "Num"}}));
}

TEST(HVXRekordboxTrackTest, EqualityToTheMicrosecond) {
    // Times are rounded to whole microseconds before comparing: 12.0000004 becomes 12.000000 and
    // 12.0000006 becomes 12.000001, though they are closer together than one microsecond.
    EXPECT_NE(mark(12.0000004), mark(12.0000006));
    EXPECT_EQ(mark(12.0000001), mark(12.0000004));
    // The end counts for loops only. Two plain cues with ends 2 and 3 are equal, while two of type
    // 4 are not.
    EXPECT_EQ(mark(1, 0, 0, 2), mark(1, 0, 0, 3));
    EXPECT_NE(mark(1, 0, 4, 2), mark(1, 0, 4, 3));
    EXPECT_NE(mark(1, 0), mark(1, -1));
    EXPECT_NE(mark(1, 0, 0, 0, "a"), mark(1, 0, 0, 0, "b"));
    // Cues that compare equal must hash alike, or a hash container would fail to find them. The
    // hash therefore has to use the rounded time too.
    EXPECT_EQ(mark(12.0000001).hash(), mark(12.0000004).hash());
    // The shortest text reads back to the same double.
    for (const double value : {12.0000004, 0.1, 1e-7, 123456.789}) {
        EXPECT_EQ(hvxShortestDouble(value).toDouble(), value);
    }
}

TEST(HVXRekordboxTrackTest, BeatTimes) {
    struct Row {
        const char* xml;
        std::optional<std::vector<double>> beats;
    };
    // The first section beats every 0.5 s from 0 to 9.5. At 10 the second section takes over at 60
    // BPM with a beat each second, and 13 is left out because the track ends there.
    std::vector<double> twoSections;
    for (int i = 0; i < 20; ++i) twoSections.push_back(i * 0.5);
    twoSections.insert(twoSections.end(), {10, 11, 12});
    // The first section stops at 9.0 here. Its next beat, 9.5, would fall only 0.05 s before the
    // section starting at 9.55, so it is dropped. The last beat is 10.55, as 11.05 lies past the
    // end at 11.
    std::vector<double> close;
    for (int i = 0; i < 19; ++i) close.push_back(i * 0.5);
    close.insert(close.end(), {9.55, 10.05, 10.55});
    // An empty list and no value mean different things. A valid grid that starts at the very end
    // of the track has no beats, while a grid that cannot be used gives no value: Bpm missing,
    // zero, negative, not a number or huge, or a length that is missing or would need about 2e12
    // beats.
    const Row rows[] = {
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0.5" Bpm="120"/></TRACK>)",
         std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}},
        {R"(<TRACK TotalTime="13"><TEMPO Inizio="0" Bpm="120"/><TEMPO Inizio="10" Bpm="60"/></TRACK>)",
         twoSections},
        {R"(<TRACK TotalTime="11"><TEMPO Inizio="0" Bpm="120"/><TEMPO Inizio="9.55" Bpm="120"/></TRACK>)",
         close},
        {R"(<TRACK TotalTime="0.5"><TEMPO Inizio="0.5" Bpm="120"/></TRACK>)",
         std::vector<double>{}},
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0" Bpm="0"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0" Bpm="-120"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0" Bpm="nan"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="3"><TEMPO Inizio="0" Bpm="1e300"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="1e12"><TEMPO Inizio="0" Bpm="120"/></TRACK>)", std::nullopt},
        {R"(<TRACK><TEMPO Inizio="0" Bpm="120"/></TRACK>)", std::nullopt},
        {R"(<TRACK TotalTime="3"/>)", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        TrackFixture fixture(row.xml);
        const auto beats = fixture.track->beatTimes();
        // Stops the test on a mismatch, since the expected list is read below whenever beats
        // exist.
        ASSERT_EQ(beats.has_value(), row.beats.has_value());
        if (!beats) continue;
        ASSERT_EQ(beats->size(), row.beats->size());
        for (size_t i = 0; i < beats->size(); ++i) EXPECT_NEAR((*beats)[i], (*row.beats)[i], 1e-9);
    }
}

TEST(HVXRekordboxTrackTest, TrackIdsAreUnsigned64BitNumbers) {
    const struct {
        const char* xml;
        std::optional<quint64> id;
    } cases[] = {
        {R"(<TRACK TrackID="3000000000"/>)", 3000000000ULL},
        {R"(<TRACK TrackID=" 18446744073709551615"/>)", 18446744073709551615ULL},
        {R"(<TRACK TrackID="18446744073709551616"/>)", std::nullopt},
        {R"(<TRACK TrackID="-5"/>)", std::nullopt},
        {R"(<TRACK/>)", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.xml);
        EXPECT_EQ(TrackFixture(row.xml).track->trackId(), row.id);
    }

    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(
        R"(<NODE Type="1" Name="P" KeyType="0" Entries="1"><TRACK Key="3000000000"/></NODE>)"));
    const auto playlist = HVXRekordboxPlaylist::fromXMLElement(document.document_element());
    ASSERT_TRUE(playlist);
    // The key is already in the playlist, so adding it again reports false and makes no second
    // entry. 4294967296 is 2 to the power 32 and would turn into 0 if the id were cut to 32 bits.
    EXPECT_FALSE(playlist->addTrackAsId(3000000000ULL));
    EXPECT_TRUE(playlist->addTrackAsId(4294967296ULL));
    // The new key is looked up in the element after this update, where it follows the existing
    // entry.
    playlist->updateXMLElement();
    std::vector<std::string> keys;
    for (const pugi::xml_node entry : document.document_element().children("TRACK")) {
        keys.emplace_back(entry.attribute("Key").value());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"3000000000", "4294967296"}));
}
