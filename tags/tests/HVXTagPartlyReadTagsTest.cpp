// Tags TagLib reads only in part are never written over with what it read: a save keeps every
// frame it could not read byte for byte, or is refused naming it and leaves the file as it was.
// Files whose sizes do not add up are refused with the reason.
#include <gtest/gtest.h>

#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
QByteArray frame(const QByteArray& id, const QByteArray& body, int version = 4) {
    return HVXTestID3Frame(version, id, body);
}

QByteArray text(const QByteArray& id, const QByteArray& value, int version = 4) {
    return frame(id, HVXTestLatin1Text(value), version);
}

// The frames before which TagLib stops: empty ones.
const QByteArray kEmptyFrames = frame("TENC", {}) + frame("WXXX", {}) + frame("TCOP", {});
const QByteArray kFields = text("TIT2", "Title") + text("TPE1", "Artist") + text("TALB", "Album") +
                           text("TCOM", "Composer") + text("TCON", "House") + text("TRCK", "3");
// The address takes 14 bytes, its terminating zero one and the rating byte one, which makes the
// explicit length 16; without it the value would end at the zero.
const QByteArray kRating = frame("POPM", QByteArray("dj@example.com\0\xc4", 16));
// ID3v2 defines text encodings 0 to 3, so the leading 5 makes the text undecodable although the
// frame itself is well formed.
const QByteArray kBadEncodingTitle = frame("TIT2", QByteArray("\x05Title", 6));

struct Case {
    const char* name;
    QByteArray bytes;
    // Runs on the opened tag just before the save. Whether it touches the unreadable frame decides
    // some outcomes: the same bytes can be saved after a tempo edit and refused after a title
    // edit.
    std::function<void(HVXTag&)> edit;
    // Empty: the save keeps every frame of the tag it did not change; else the reason it gives.
    const char* refusal;
};

// The value 124 is checked again after the save, and the TBPM frame it writes is exempt from the
// comparison of frames.
void setTempo(HVXTag& tag) { tag.setTempo(124); }
void noChange(HVXTag&) {}

QByteArray riffChunk(const QByteArray& id, const QByteArray& body) {
    return HVXTestRiffChunk(id, body);
}

// The form size counts "WAVE" and the chunks but not the first 8 bytes, hence the 4. A
// formSizeChange other than 0 makes the header disagree with the bytes that follow.
QByteArray wav(const QByteArray& body, qsizetype formSizeChange = 0) {
    return "RIFF" + HVXTestLittleEndian32(quint32(body.size() + 4 + formSizeChange)) + "WAVE" +
           body;
}

const QByteArray kFormat =
    riffChunk("fmt ", QByteArray::fromHex("01000100401f0000803e000002001000"));
}  // namespace

class HVXTagPartlyReadTagsTest : public HVXTemporaryFolderTest {};

TEST_F(HVXTagPartlyReadTagsTest, UnreadFramesAreKeptOrTheSaveIsRefused) {
    const QByteArray mp3 = HVXTestUntaggedMP3();
    // In version 2.3 the size of the extended header leaves out its own 4 bytes, so 6 announces
    // the 6 zeros and the whole takes 10 bytes. The tag flag 0x40 in the rows below says that it
    // is there.
    const QByteArray extendedHeader = HVXTestBigEndian32(6) + QByteArray(6, '\0');
    // Some rows break a tag by arithmetic. The POPM row keeps the frame's id, replaces its 4 size
    // bytes with 200 and keeps the flags and the 16-byte body, so the frame claims far more than
    // the tag holds. The rows using left() cut the tag while its header still states the full
    // length: at 60 bytes nothing follows, at 50 the audio lies where the tag should go on. In the
    // rows with two TYER frames, a tempo edit can leave both alone, but a year edit would have to
    // replace them.
    const Case cases[] = {
        {"empty frames before the rest, tempo",
         HVXTestID3Tag(4, kEmptyFrames + kFields + kRating) + mp3, setTempo, ""},
        {"empty frames before the rest, no change",
         HVXTestID3Tag(4, kEmptyFrames + kFields + kRating) + mp3, noChange, ""},
        {"text encoding 5, tempo", HVXTestID3Tag(4, kBadEncodingTitle + text("TPE1", "A")) + mp3,
         setTempo, ""},
        {"text encoding 5, title edit",
         HVXTestID3Tag(4, kBadEncodingTitle + text("TPE1", "A")) + mp3,
         [](HVXTag& tag) { tag.setTitle("New"); }, "a frame that cannot be read: TIT2"},
        {"grouped frame (its group byte read as the encoding)",
         HVXTestID3Tag(4, HVXTestID3Frame(4, "TXXX", QByteArray("\x07\x03note\0text", 11),
                                          QByteArray("\x00\x40", 2)) +
                              text("TIT2", "T")) +
             mp3,
         setTempo, ""},
        {"2.3 tag with an extended header",
         HVXTestID3Tag(3, text("TIT2", "Title", 3) + text("TPE1", "Artist", 3), 16, 0x40,
                       extendedHeader) +
             mp3,
         setTempo, ""},
        {"frame size past the tag",
         HVXTestID3Tag(
             4, kEmptyFrames + kFields + kRating.left(4) + HVXTestSyncSafe(200) + kRating.mid(8)) +
             mp3,
         setTempo, "a frame that cannot be read: POPM"},
        {"bytes that are no frame", HVXTestID3Tag(4, kFields + "\x01garbage!!", 4) + mp3, setTempo,
         "not a frame after its TRCK frame"},
        // 256 bytes: sync-safe, the size would read 128, ending the frame inside its text.
        {"2.4 last frame with a plain size, tempo",
         HVXTestID3Tag(
             4,
             text("TPE1", "A") +
                 HVXTestID3Frame(3, "TIT2",
                                 HVXTestLatin1Text(QByteArray("ABCD").repeated(63) + "EF")),
             32) +
             mp3,
         setTempo, ""},
        {"2.3 tag with two years, tempo",
         HVXTestID3Tag(3,
                       text("TIT2", "T", 3) + text("TYER", "2001", 3) + text("TYER", "2002", 3)) +
             mp3,
         setTempo, ""},
        {"2.3 tag with two years, year edit",
         HVXTestID3Tag(3,
                       text("TIT2", "T", 3) + text("TYER", "2001", 3) + text("TYER", "2002", 3)) +
             mp3,
         [](HVXTag& tag) { tag.setYear(2005); }, "more than one \"TYER\" frame"},
        {"tag past the end of the file", HVXTestID3Tag(4, kFields, 100).left(60), setTempo,
         "no MPEG audio frame"},
        {"tag after leading bytes", "junk" + HVXTestID3Tag(4, kFields) + mp3, setTempo,
         "does not start the file"},
        {"tag cut short before the audio", HVXTestID3Tag(4, kFields, 64).left(50) + mp3, setTempo,
         "a frame that cannot be read"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString file = path(QStringLiteral("song.mp3"));
        HVXTestWriteFile(file, row.bytes);
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        // Even a row that ends in a refusal must open; the refusal belongs to the save.
        ASSERT_TRUE(tag);
        row.edit(*tag);
        HVXError error;
        const bool saved = tag->save(&error);
        const QByteArray after = HVXTestReadFile(file);
        // Tests the first character, so an empty string selects the path where the save must
        // succeed.
        if (*row.refusal) {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(row.refusal)))
                << error.localizedDescription().toStdString();
            EXPECT_EQ(after, row.bytes);
            continue;
        }
        ASSERT_TRUE(saved) << error.localizedDescription().toStdString();
        // Both tags are split into frames by the test's own helper, not by the tag code under
        // test.
        const auto before = HVXTestID3Frames(HVXTestLeadingTag(row.bytes));
        const auto written = HVXTestID3Frames(HVXTestLeadingTag(after));
        // Stays empty when the saved tag cannot be split, so that the frames of the original then
        // fail the check instead of passing unnoticed.
        QList<QByteArray> writtenFrames;
        if (written) {
            for (const auto& one : *written) writtenFrames.append(one.second);
        }
        // When the original tag cannot be split there is nothing to compare, and the row rests on
        // the reread below.
        if (before) {
            for (const auto& [id, bytes] : *before) {
                // The frame's bytes may turn up anywhere in the saved tag, so a new order is
                // accepted but a changed byte is not. TBPM is left out because the edit may
                // replace it.
                if (id != "TBPM") EXPECT_TRUE(writtenFrames.contains(bytes)) << id.toStdString();
            }
        }
        std::shared_ptr<HVXTag> reread = HVXTag::tagAtPath(file, true);
        ASSERT_TRUE(reread);
        // The row's name decides this: one containing "no change" sets no tempo, so renaming such
        // a row would make it expect 124.
        if (!QByteArray(row.name).contains("no change")) EXPECT_EQ(reread->tempo(), 124);
    }
}

// The title has to come from the frame behind the extended header, both on the first read and
// after a save that changes only the tempo.
TEST_F(HVXTagPartlyReadTagsTest, AVersion23ExtendedHeaderDoesNotHideTheFrames) {
    const QByteArray extendedHeader = HVXTestBigEndian32(6) + QByteArray(6, '\0');
    const QString file = path(QStringLiteral("extended.mp3"));
    HVXTestWriteFile(
        file, HVXTestID3Tag(3, text("TIT2", "Version 2", 3), 16, 0x40, extendedHeader) +
                  HVXTestUntaggedMP3() + "TAG" + QByteArray("Version 1").leftJustified(30, '\0') +
                  QByteArray(94, '\0'));
    std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title(), QStringLiteral("Version 2"));
    tag->setTempo(124);
    ASSERT_TRUE(tag->save(nullptr));
    tag = HVXTag::tagAtPath(file, true);
    EXPECT_EQ(tag->title(), QStringLiteral("Version 2"));
    EXPECT_EQ(tag->tempo(), 124);
}

TEST_F(HVXTagPartlyReadTagsTest, WavFilesWhoseSizesDoNotAddUpAreRefused) {
    const QByteArray samples(64, '\x11');
    // The first row's data chunk claims 0 bytes, leaving 64 sample bytes that belong to no chunk.
    // In the second, the format chunk takes 24 bytes and the data chunk 72, so the form size
    // should be 100 and is written as 60. The third swaps the first 4 bytes, "RIFF", for "RF64".
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"data of size 0 before the samples",
         wav(kFormat + "data" + HVXTestLittleEndian32(0) + samples), "claims no length"},
        {"form smaller than its chunks", wav(kFormat + riffChunk("data", samples), -40),
         "chunk sizes do not add up"},
        {"RF64", "RF64" + wav(kFormat + riffChunk("data", samples)).mid(4), "RF64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QStringLiteral("song.wav"));
        HVXTestWriteFile(file, row.bytes);
        std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        // Two outcomes are accepted: the file does not open and this is the reason, or it opens
        // and the refused save gives the reason instead.
        QString reason = HVXTag::unreadableReason(file);
        if (tag) {
            tag->setTempo(124);
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            reason = error.localizedDescription();
        }
        EXPECT_TRUE(reason.contains(QLatin1String(row.reason))) << reason.toStdString();
        // Holds on both paths: the bytes must be the same whether the file was refused at opening
        // or at the save.
        EXPECT_EQ(HVXTestReadFile(file), row.bytes);
    }
}
