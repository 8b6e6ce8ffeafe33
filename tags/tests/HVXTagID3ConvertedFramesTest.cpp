// Version 2.3 tags holding the frames TagLib converts between versions (dates, original dates,
// people lists): saves keep them as the file had them, edits write 2.3's frames, and ffmpeg reads
// back every value.
#include <gtest/gtest.h>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
QByteArray v3Frame(const char* id, const QByteArray& body) { return HVXTestID3Frame(3, id, body); }

class HVXTagID3ConvertedFramesTest : public HVXTemporaryFolderTest {
protected:
    // Complete MP3 files, most with a hand-built 2.3 tag in front of one shared piece of audio.
    // Each holds the title Song, which the edit that changes nothing expects back.
    QList<HVXTestSample> samples() {
        const QByteArray audio = HVXTestAfterLeadingTag(
            HVXTestFFmpegFile(folder(), "plain.mp3", {"-c:a", "libmp3lame", "-write_id3v2", "0"}));
        const QByteArray title = v3Frame("TIT2", HVXTestLatin1Text("Song"));
        const auto hand = [&](const QByteArray& frames) {
            return HVXTestID3Tag(3, title + frames, 32) + audio;
        };
        // TDAT is day then month, so 0503 is 5 March, and TIME 1020 is 10:20. TDRC, TMCL, TIPL and
        // TDOR belong to version 2.4 but stand in 2.3 tags here. The people lists hold a zero
        // byte, so their lengths are given: Guitar, zero, Ann is 6 + 1 + 3 = 10.
        return {
            {"ffmpeg's TYER and TDAT",
             HVXTestFFmpegFile(folder(), "date.mp3",
                               {"-c:a", "libmp3lame", "-id3v2_version", "3", "-metadata",
                                "date=2001-03-05", "-metadata", "title=Song"})},
            {"UTF-16 TYER, TDAT and TIME", hand(v3Frame("TYER", HVXTestUTF16Text("2001")) +
                                                v3Frame("TDAT", HVXTestLatin1Text("0503")) +
                                                v3Frame("TIME", HVXTestLatin1Text("1020")))},
            {"TDRC", hand(v3Frame("TDRC", HVXTestLatin1Text("2001-03-05")))},
            {"TMCL and TIPL",
             hand(v3Frame("TMCL", HVXTestLatin1Text(QByteArray("Guitar\0Ann", 10))) +
                  v3Frame("TIPL", HVXTestLatin1Text(QByteArray("Producer\0Bob", 12))))},
            {"TORY beside TYER", hand(v3Frame("TORY", HVXTestLatin1Text("1999")) +
                                      v3Frame("TYER", HVXTestLatin1Text("2001")))},
            {"TDOR", hand(v3Frame("TDOR", HVXTestUTF16Text("1999-07-01")))},
        };
    }

    // The last list of each edit names the frames it may change or drop; frames with other ids
    // must come through byte for byte. The year edit lists four, though it writes TYER alone,
    // because the other three must go.
    static QList<HVXTestEdit> edits() {
        return {
            {"no change", [](HVXTag&) {}, {{"title", "Song"}}, {}},
            {"key and tempo",
             HVXTestSetKeyAndTempo,
             {{"tkey", "8A"}, {"tbpm", "124"}},
             {"TKEY", "TBPM"}},
            // A year written anew replaces the whole date, in 2.3's frame.
            {"year",
             [](HVXTag& tag) { tag.setYear(2005); },
             {{"date", "2005"}},
             {"TYER", "TDAT", "TIME", "TDRC"}},
        };
    }
};
}  // namespace

TEST_F(HVXTagID3ConvertedFramesTest, UnchangedFramesKeepTheirBytesAndEditsWrite23Frames) {
    const QList<HVXTestSample> files = samples();
    const QList<HVXTestEdit> changes = edits();
    const QList<HVXTestSavedEdit> saved = HVXTestSaveEveryEdit(files, changes, "mp3", folder());
    // Six files by three edits make 18; without this count, a save missing from the list would go
    // unseen by the loop.
    EXPECT_EQ(saved.size(), files.size() * changes.size());
    for (const HVXTestSavedEdit& one : saved) {
        SCOPED_TRACE(std::string(one.sample->name) + ", " + one.edit->name);
        EXPECT_EQ(one.tags, one.expectedTags);
        const QByteArray file = HVXTestReadFile(one.after);
        EXPECT_EQ(HVXTestAfterLeadingTag(file), HVXTestAfterLeadingTag(one.sample->bytes));
        const QByteArray tagAfter = HVXTestLeadingTag(file);
        // The byte after ID3 is the major version: the tag must stay 2.3.
        ASSERT_EQ(tagAfter.mid(3, 1), QByteArray(1, '\3'));
        const auto framesBefore = HVXTestID3Frames(HVXTestLeadingTag(one.sample->bytes));
        const auto framesAfter = HVXTestID3Frames(tagAfter);
        ASSERT_TRUE(framesBefore && framesAfter);
        QList<QByteArray> written;
        QList<QByteArray> ids;
        for (const auto& [id, bytes] : *framesAfter) {
            written.append(bytes);
            ids.append(id);
        }
        // Frames are looked up by content, so their order is free. TORY 1999 must survive the year
        // edit, as only the TYER beside it is listed.
        for (const auto& [id, bytes] : *framesBefore) {
            if (!one.edit->changedIds.contains(id)) {
                EXPECT_TRUE(written.contains(bytes)) << "frame " << id.toStdString();
            }
        }
        if (one.edit->changedIds.contains("TYER")) {
            // An octal escape takes three digits at most, so \000 is the Latin-1 encoding byte and
            // 2005 the text, five bytes in all.
            EXPECT_TRUE(written.contains(v3Frame("TYER", QByteArray("\0002005", 5))));
            for (const char* id : {"TDAT", "TIME", "TDRC"}) EXPECT_FALSE(ids.contains(id)) << id;
        }
    }
}
