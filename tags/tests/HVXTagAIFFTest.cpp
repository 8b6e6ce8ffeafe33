/*
 * Builds small AIFF files in memory, then opens, tags and saves them through HVXTagAIFF. SetUp
 * writes a fresh untagged song for each test. Results are checked from three sides: the raw chunks
 * of the saved file, TagLib's view of its ID3 frames, and a second HVXTagAIFF opened on the same
 * path. The last test feeds damaged variants through the same open, read and save path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>

#include <QFile>

#include "HVXTagTestFiles.h"
#include "HVXTagTestImages.h"
#include "tags/HVXTagAIFF.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// Writes the highest of the size bytes first; the cast to char keeps the low 8 bits of each shift.
// 200 in 4 bytes becomes 00 00 00 C8.
void appendBigEndian(QByteArray& bytes, quint32 value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(char(value >> shift));
    }
}

// The size field leaves out the pad byte, so a reader must round odd sizes up to find the next
// chunk.
QByteArray chunk(const char* id, const QByteArray& data) {
    QByteArray bytes(id, 4);
    appendBigEndian(bytes, quint32(data.size()), 4);
    bytes.append(data);
    if (data.size() % 2 != 0) {
        bytes.append('\0');
    }
    return bytes;
}

// 16-bit mono at 44100 Hz; the samples count up.
QByteArray soundData() {
    // SSND data opens with two 4-byte fields, offset and block size, both zero here. With 200
    // samples of 2 bytes the data is 408 bytes long; the largest sample, 199 * 97 = 19303, still
    // fits a signed 16-bit value.
    QByteArray data(8, '\0');
    for (int i = 0; i < 200; ++i) {
        appendBigEndian(data, quint32(i * 97), 2);
    }
    return data;
}

QByteArray aiff(bool withComm = true) {
    QByteArray comm;
    appendBigEndian(comm, 1, 2);
    appendBigEndian(comm, 200, 4);
    appendBigEndian(comm, 16, 2);
    // The sample rate as an 80-bit extended float: exponent 0x400E less the bias 16383 is 15,
    // which makes the leading mantissa bits 0xAC44 read as 44100.
    comm.append(QByteArray::fromHex("400EAC44000000000000"));
    QByteArray chunks = withComm ? chunk("COMM", comm) : QByteArray();
    chunks.append(chunk("SSND", soundData()));
    QByteArray form("FORM");
    // The form size covers the 4-byte "AIFF" type and the chunks, not its own header: 4 + 26 for
    // COMM + 416 for SSND = 446, in a file of 454 bytes.
    appendBigEndian(form, quint32(4 + chunks.size()), 4);
    return form + "AIFF" + chunks;
}

// The data of the first chunk with this id, or null.
QByteArray chunkData(const QByteArray& file, const char* id) {
    // The first chunk starts at 12, after "FORM", its size and the form type. The loop stops when
    // fewer than 8 bytes are left for a header.
    for (qsizetype pos = 12; pos + 8 <= file.size();) {
        const quint32 size = quint32(uchar(file[pos + 4])) << 24 | uchar(file[pos + 5]) << 16 |
                             uchar(file[pos + 6]) << 8 | uchar(file[pos + 7]);
        if (file.mid(pos, 4) == id) {
            // mid stops at the end of the file, so an oversized chunk yields the bytes that are
            // there.
            return file.mid(pos + 8, size);
        }
        pos += 8 + size + (size % 2);
    }
    return QByteArray();
}

class HVXTagAIFFTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_path = path("song.aiff");
        HVXTestWriteFile(m_path, aiff());
    }
    QString m_path;
};
}  // namespace

TEST_F(HVXTagAIFFTest, OpensAIFAndAIFFPathsOnly) {
    for (const char* name : {"a.AIF", "b.aiff", "c.aifc"}) {
        SCOPED_TRACE(name);
        HVXTestWriteFile(path(name), aiff());
        const auto tag = HVXTag::tagAtPath(path(name));
        // All three files hold the same bytes, so the extension alone decides, whatever its case.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<HVXTagAIFF>(tag)), QByteArray(name) != "c.aifc");
    }
    EXPECT_FALSE(HVXTagAIFF::tagAtPath(QString()));
    EXPECT_FALSE(HVXTagAIFF::tagAtPath(path("song.mp3")));

    const auto tag = HVXTagAIFF::tagAtPath(m_path);
    ASSERT_TRUE(tag);
    // No ID3 chunk until a save writes one.
    EXPECT_FALSE(tag->hasID3v2Tag());
    EXPECT_FALSE(tag->hasID3v1Tag());
    EXPECT_FALSE(tag->readOnly());
    EXPECT_TRUE(tag->title().isEmpty());
    tag->setTitle(QStringLiteral("Intro"));
    ASSERT_TRUE(tag->save(nullptr));
    EXPECT_TRUE(tag->hasID3v2Tag());
    // A newly opened tag shows that the chunk is in the file, not just in the saved object's
    // state.
    EXPECT_TRUE(HVXTagAIFF::tagAtPath(m_path)->hasID3v2Tag());
}

TEST_F(HVXTagAIFFTest, EverythingLandsInTheID3Chunk) {
    const QImage cover = HVXTestImage(6, 4, 1);
    const auto key = HVXTagKey::keyWithKey("8A", 1);
    auto tag = HVXTagAIFF::tagAtPath(m_path);
    ASSERT_TRUE(tag);
    tag->setInitialKey("8A");
    tag->setTempo(124);
    tag->setComment("Warm up");
    tag->setGrouping("Deep");
    tag->setHvxKey(key);
    tag->setRawSeratoCuePoints(HVXMakeCuePointList({HVXTagCuePoint(1.5, "A")}));
    ASSERT_TRUE(tag->replaceOriginalImage(cover));
    tag->setShouldStripID3v1Tag(true);
    ASSERT_TRUE(tag->requiresSaving());
    HVXError error;
    ASSERT_TRUE(tag->save(&error));
    // An AIFF save leaves the flag raised.
    EXPECT_TRUE(tag->requiresSaving());

    const QByteArray saved = HVXTestReadFile(m_path);
    // The sound chunk must come through the save byte for byte.
    EXPECT_EQ(chunkData(saved, "SSND"), soundData());
    EXPECT_FALSE(chunkData(saved, "ID3 ").isEmpty());
    {
        // The scope closes TagLib's file before the path is opened again below. The false skips
        // reading the audio properties, which this check doesn't need.
        TagLib::RIFF::AIFF::File file(QFile::encodeName(m_path).constData(), false);
        ASSERT_TRUE(file.isValid() && file.hasID3v2Tag());
        TagLib::ID3v2::Tag* v2 = file.tag();
        EXPECT_EQ(v2->frameList("TKEY").front()->toString(), "8A");
        EXPECT_EQ(v2->frameList("TBPM").front()->toString(), "124");
        EXPECT_EQ(v2->comment(), "Warm up");
        // One grouping is written to two frames, GRP1 and TIT1, and both must hold it.
        EXPECT_EQ(v2->frameList("GRP1").front()->toString(), "Deep");
        EXPECT_EQ(v2->frameList("TIT1").front()->toString(), "Deep");
        QStringList descriptions;
        // The hvxKey and the Serato cue points are both stored as GEOB frames, told apart by their
        // descriptions.
        for (auto* frame : v2->frameList("GEOB")) {
            descriptions.append(QString::fromStdString(
                dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame)
                    ->description()
                    .to8Bit(true)));
        }
        EXPECT_TRUE(descriptions.contains("Key"));
        EXPECT_TRUE(descriptions.contains("Serato Markers2"));
        ASSERT_EQ(v2->frameList("APIC").size(), 1u);
        auto* picture =
            dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(v2->frameList("APIC").front());
        EXPECT_EQ(picture->mimeType(), "image/png");
    }

    tag = HVXTagAIFF::tagAtPath(m_path);
    ASSERT_TRUE(tag && tag->hvxKey());
    EXPECT_TRUE(tag->hvxKey()->isEqual(*key));
    EXPECT_EQ(tag->grouping(), "Deep");
    EXPECT_EQ(*tag->seratoCuePoints(), QList<HVXTagCuePoint>({HVXTagCuePoint(1.5, "A")}));
    // Both images are brought to one pixel format, so the comparison is about pixels and not about
    // how the PNG was decoded.
    EXPECT_EQ(tag->originalImage().convertToFormat(QImage::Format_ARGB32),
              cover.convertToFormat(QImage::Format_ARGB32));
}

// A read-only tag still accepts the new title in memory; the save is what fails, and the file
// keeps its bytes.
TEST_F(HVXTagAIFFTest, ReadOnlySaveFailsWithCode1) {
    auto tag = HVXTagAIFF::tagAtPath(m_path, true);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->readOnly());
    tag->setTitle("Changed");
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.domain(), HVXTagErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(HVXTestReadFile(m_path), aiff());
}

TEST_F(HVXTagAIFFTest, DamagedFilesNeverCrash) {
    QByteArray pastTheEnd = aiff();
    // Byte 16 is the top byte of the first chunk's size, after the 12-byte form header and the id:
    // COMM's 18 becomes 0x7F000012, far beyond the file.
    pastTheEnd[16] = '\x7F';
    QList<QByteArray> inputs = {QByteArray(), "garbage", aiff().left(20), aiff(false), pastTheEnd};
    // Run on the spot to get a saved file with an ID3 chunk to damage.
    const QByteArray tagged = [&] {
        auto tag = HVXTagAIFF::tagAtPath(m_path);
        tag->setTitle("Title");
        tag->setHvxKey(HVXTagKey::keyWithKey("1A", 1));
        EXPECT_TRUE(tag->save(nullptr));
        return HVXTestReadFile(m_path);
    }();
    // Flips in the form and chunk headers and at the start of the ID3 chunk; cuts anywhere.
    const qsizetype id3 = tagged.indexOf("ID3 ");
    ASSERT_GT(id3, 0);
    for (qsizetype start : {qsizetype(0), id3}) {
        for (qsizetype at = start; at < qMin(start + 60, tagged.size()); at += 3) {
            QByteArray flipped = tagged;
            // XOR with a nonzero value changes the byte whatever it held.
            flipped[at] = char(flipped[at] ^ 0xA5);
            inputs.append(flipped);
        }
    }
    for (qsizetype at = 0; at < tagged.size(); at += 45) {
        inputs.append(tagged.left(at));
    }
    for (const QByteArray& input : inputs) {
        HVXTestWriteFile(m_path, input);
        // Results are ignored on purpose: a damaged file may open or not, and save or not. The
        // test passes if reading and writing get through each input without a crash.
        if (auto tag = HVXTagAIFF::tagAtPath(m_path)) {
            tag->title();
            tag->hvxKey();
            tag->allImages();
            tag->setTitle("After");
            tag->save(nullptr);
        }
    }
}
