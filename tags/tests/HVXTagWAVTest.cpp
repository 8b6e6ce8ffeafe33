/*
 * Builds RIFF/WAVE files byte by byte, runs the LQRC record inserter and the WAV tag class on them
 * and compares the bytes that come out. Inputs and expected outputs are composed by the same small
 * helpers, so one comparison covers chunk sizes, pad bytes and order at once. The first two tests
 * drive the parser and the inserter directly on a file stream; the later ones save through HVXTag
 * and read back with TagLib, a reopened tag or the raw bytes. Counting the files left in the test
 * folder shows whether a save cleaned up after itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include "HVXTagTestFiles.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagFileStream.h"
#include "tags/HVXTagWAV.h"
#include "tags/HVXTagWavChunks.h"
#include "tests/support/HVXTestSupport.h"

namespace {
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A chunk with its pad byte; padded = false leaves out the pad byte of an odd body.
QByteArray chunk(const QByteArray& id, const QByteArray& body, bool padded = true) {
    // The size field counts the body without its pad byte: "abc" is stored with size 3 but takes
    // 12 bytes in all.
    QByteArray bytes = id + le32(quint32(body.size())) + body;
    if (padded && body.size() % 2 != 0) {
        bytes.append('\0');
    }
    return bytes;
}

// A negative size stands for the true one, the body plus the 4 bytes of "WAVE". Any other value
// goes into the header as given, so that a test can claim a wrong length; the parameter is 64 bits
// wide so that 0xffffffff stays positive.
QByteArray riff(const QByteArray& body, qint64 size = -1) {
    return "RIFF" + le32(quint32(size < 0 ? body.size() + 4 : size)) + "WAVE" + body;
}

// Both bodies are even, 16 and 128 bytes, so these two chunks (24 and 136 bytes with their
// headers) bring no pad byte into the files.
const QByteArray kFormat = chunk("fmt ", QByteArray::fromHex("01000100401f0000803e000002001000"));
const QByteArray kData = chunk("data", QByteArray::fromHex("0100ff7f0080feff").repeated(16));

// What the inserter appends for payload, after an optional pad byte.
QByteArray record(const QByteArray& payload) {
    // Unlike in chunk, the size here includes the zero byte that evens out an odd payload: "abcde"
    // is stored with size 6.
    QByteArray bytes = "LQRC" + le32(quint32(payload.size() + payload.size() % 2)) + payload;
    return payload.size() % 2 != 0 ? bytes + QByteArray(1, '\0') : bytes;
}

// Holds for a file that ends with its RIFF body: the size leaves out "RIFF" and the size field
// itself, 8 bytes. Cut off trailing bytes before calling.
QByteArray checkedRiffSize(const QByteArray& file) { return le32(quint32(file.size() - 8)); }

std::vector<char> bytesOf(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }

QByteArray lustrafyPayload(const QString& name) { return HVXTagLustrafy(name, false).tagData(); }
}  // namespace

// Insertions work on song.wav and reads on read.wav, so reading a payload never disturbs the file
// an insertion left behind. Tests that use both helpers therefore expect two files in the folder.
class HVXTagWAVTest : public HVXTemporaryFolderTest {
protected:
    // Runs the inserter on a file of the given bytes; answers whether it wrote.
    bool insertInto(const QByteArray& input, const QByteArray& payload) {
        HVXTestWriteFile(path("song.wav"), input);
        auto stream = HVXTagFileStream::open(path("song.wav"), false);
        EXPECT_TRUE(stream);
        // The answer is that of the whole rewrite, not of the inserter alone. A file that does not
        // open gives false as well, besides the failed expectation above.
        return stream && stream->rewrite([&] {
            WavLustrafyTagInserter inserter(*stream);
            return inserter.insert(bytesOf(payload));
        });
    }

    QByteArray readPayload(const QByteArray& input) {
        HVXTestWriteFile(path("read.wav"), input);
        auto stream = HVXTagFileStream::open(path("read.wav"), true);
        WavMetadataParser parser(*stream);
        parser.ParseFile();
        return QByteArray(parser.lqrcPayload().data(), qsizetype(parser.lqrcPayload().size()));
    }
};

// The record belongs at the end of the RIFF body, not of the file: bytes beyond the RIFF size stay
// behind it. Old records go wherever they stand, even a two-byte one that the reader does not
// report, while the other chunks keep their order. An odd last chunk without its pad byte gets one
// first, so that the record starts at an even offset.
TEST_F(HVXTagWAVTest, RecordChunkIsReplacedAtTheEndOfTheRiffBody) {
    const QByteArray odd = chunk("odd ", "abc");  // body of 3, pad byte kept
    const QByteArray xmp = chunk("_PMX", "<x/>");
    const QByteArray list = chunk("LIST", "INFO" + chunk("INAM", "Name"));
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray payload;
        QByteArray expected;  // null: the file stays as it was
        QByteArray read;      // what the reader finds in the input
    } cases[] = {
        {"no record", riff(kFormat + kData), "QUJD\n", riff(kFormat + kData + record("QUJD\n")),
         ""},
        {"record in the middle moves to the end", riff(kFormat + record("old!") + kData), "QUJD",
         riff(kFormat + kData + record("QUJD")), "old!"},
        {"two records, the second is read", riff(kFormat + record("one!") + record("two!") + kData),
         "QUJD", riff(kFormat + kData + record("QUJD")), "two!"},
        {"odd payload gets a zero byte", riff(kFormat + kData), "abcde",
         riff(kFormat + kData + "LQRC" + le32(6) + "abcde" + QByteArray(1, '\0')), ""},
        {"pad byte after an odd chunk", riff(kFormat + odd + kData + odd), "QUJD",
         riff(kFormat + odd + kData + odd + record("QUJD")), ""},
        {"short record ignored and dropped", riff(kFormat + record("ab") + kData), "QUJD",
         riff(kFormat + kData + record("QUJD")), ""},
        {"list and _PMX chunks and trailing bytes kept",
         riff(kFormat + list + xmp + kData) + "ID3trailer", "QUJD",
         riff(kFormat + list + xmp + kData + record("QUJD")) + "ID3trailer", ""},
        {"odd last chunk without pad byte", riff(kFormat + kData + chunk("odd ", "abc", false)),
         "QUJD", riff(kFormat + kData + chunk("odd ", "abc") + record("QUJD")), ""},
        {"riff size beyond the file", riff(kFormat + kData, 5000), "QUJD", QByteArray(), ""},
        {"riff size 0xFFFFFFFF", riff(kFormat + kData, 0xffffffff), "QUJD", QByteArray(), ""},
        {"not a WAVE form", "RIFF" + le32(4 + kData.size()) + "AVI " + kData, "QUJD", QByteArray(),
         ""},
        {"too short for a header", "RIFF", "QUJD", QByteArray(), ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readPayload(row.input), row.read);
        const bool written = insertInto(row.input, row.payload);
        const QByteArray output = HVXTestReadFile(path("song.wav"));
        // Null marks a row in which the inserter must refuse; an empty but non-null array would be
        // compared as expected bytes.
        if (row.expected.isNull()) {
            EXPECT_FALSE(written);
            EXPECT_EQ(output, row.input);
        } else {
            EXPECT_TRUE(written);
            // Hex with spaces keeps a mismatch legible, as the files hold zero and control bytes.
            EXPECT_EQ(output.toHex(' '), row.expected.toHex(' '));
            // The output is cut right after the record, so "ID3trailer" does not count towards the
            // size. With only the format, the data and a "QUJD" record, the file has 12 + 24 + 136
            // + 12 = 184 bytes and the size field must say 176.
            EXPECT_EQ(output.mid(4, 4), checkedRiffSize(output.left(output.indexOf("LQRC") +
                                                                    record(row.payload).size())));
            // left() drops the zero byte that an odd payload carries inside its record.
            EXPECT_EQ(readPayload(output).left(row.payload.size()), row.payload);
        }
        // These are song.wav and read.wav. Hidden files are counted too, so a temporary file left
        // by a rewrite shows up, also in the rows that are refused.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

// No row may yield a payload, and an insertion must either append behind all old bytes or refuse.
// Nothing is tidied up on the way: the "hide" record and the garbage one stay where they are.
TEST_F(HVXTagWAVTest, DamagedHeadersGiveNoRecordAndLoseNoBytes) {
    // Apart from its id this chunk is well formed, size 4 with four bytes, so the id alone keeps
    // the reader from the record behind it.
    const QByteArray control = QByteArray("da\x01t", 4) + le32(4) + "abcd";
    struct Case {
        const char* name;
        QByteArray input;
        bool saved;
    } cases[] = {
        {"id with a control byte", riff(kFormat + control + record("hide") + kData), true},
        // Readers take what follows as audio up to the size the chunk claims: the record would
        // be played.
        {"chunk size past the end", riff(kFormat + "data" + le32(100000) + "abcd"), false},
        {"garbage record", riff(kFormat + kData + "LQRC" + le32(0xfffffff0) + "zz"), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(readPayload(row.input).isEmpty());
        ASSERT_EQ(insertInto(row.input, "QUJD"), row.saved);
        const QByteArray output = HVXTestReadFile(path("song.wav"));
        // Everything of the input is still there, the record follows it.
        EXPECT_EQ(output.mid(8, row.input.size() - 8), row.input.mid(8));
        // After a save the record is the last thing in the file, so the RIFF size must cover all
        // of it. A refused file keeps its old size field.
        EXPECT_EQ(output.mid(4, 4), row.saved ? checkedRiffSize(output) : row.input.mid(4, 4));
    }
}

// Title and year are set in the INFO list alone, the artist in both places with different values.
// This shows that ID3v2 wins where it has a value and that INFO fills the gaps.
TEST_F(HVXTagWAVTest, FieldsFallBackToTheInfoList) {
    HVXTestWriteFile(path("song.wav"), riff(kFormat + kData));
    {
        // The block ends TagLib's hold on the file before the tag class opens the same path.
        TagLib::RIFF::WAV::File file(QFile::encodeName(path("song.wav")).constData(), false);
        file.InfoTag()->setTitle("Info title");
        file.InfoTag()->setYear(1999);
        file.InfoTag()->setArtist("Info artist");
        file.ID3v2Tag()->setArtist("ID3 artist");
        ASSERT_TRUE(file.save());
    }
    auto tag = HVXTag::tagAtPath(path("song.wav"));
    ASSERT_TRUE(tag);
    ASSERT_TRUE(dynamic_cast<HVXTagWAV*>(tag.get()));
    EXPECT_EQ(tag->title(), QStringLiteral("Info title"));
    EXPECT_EQ(tag->artist(), QStringLiteral("ID3 artist"));
    EXPECT_EQ(tag->year(), 1999);
    EXPECT_FALSE(tag->hasID3v1Tag());
    EXPECT_TRUE(tag->hasID3v2Tag());
    EXPECT_TRUE(tag->allImages().isEmpty());
    EXPECT_FALSE(tag->replaceOriginalImage(QImage(4, 4, QImage::Format_RGB32)));
    EXPECT_FALSE(tag->hvxLustrafy());

    tag->setTitle("New title");
    tag->setYear(2001);
    tag->setInitialKey("8A");
    ASSERT_TRUE(tag->save(nullptr));
    // Read back with TagLib rather than HVXTag, to see each container by itself: the title must
    // reach both, the key its TKEY frame.
    TagLib::RIFF::WAV::File file(QFile::encodeName(path("song.wav")).constData(), false);
    EXPECT_EQ(file.InfoTag()->title(), TagLib::String("New title"));
    EXPECT_EQ(file.ID3v2Tag()->title(), TagLib::String("New title"));
    EXPECT_EQ(file.InfoTag()->year(), 2001u);
    EXPECT_EQ(file.ID3v2Tag()->frameList("TKEY").front()->toString(), TagLib::String("8A"));
}

TEST_F(HVXTagWAVTest, RecordIsSavedWithTheTagsAndSavesRepeat) {
    // "after" lies outside the RIFF size, so both saves have to carry it along at the end of the
    // file.
    const QByteArray input = riff(kFormat + kData) + "after";
    HVXTestWriteFile(path("song.wav"), input);
    // A save that used this name for its temporary file would overwrite the neighbour.
    HVXTestWriteFile(path("song.wav_"), "neighbour");
    // A mode unlike the usual 0644 of new files, so that a save which puts a new file in place of
    // the old one must carry the mode over.
    ASSERT_EQ(chmod(QFile::encodeName(path("song.wav")).constData(), 0640), 0);

    auto tag = HVXTag::tagAtPath(path("song.wav"));
    ASSERT_TRUE(tag);
    tag->setHvxLustrafy(HVXTagLustrafy::tagWithBackupFileName("backup.wav", true));
    tag->setTitle("First");
    ASSERT_TRUE(tag->save(nullptr));
    // A second save of the same object lands in the new file.
    tag->setTitle("Second");
    tag->setHvxLustrafy(HVXTagLustrafy::tagWithBackupFileName("other.wav", false));
    ASSERT_TRUE(tag->save(nullptr));

    const QByteArray output = HVXTestReadFile(path("song.wav"));
    EXPECT_TRUE(output.contains(kData));
    EXPECT_TRUE(output.endsWith("after"));
    // The second save has to replace the record of the first, not add to it.
    EXPECT_EQ(output.count("LQRC"), 1);
    EXPECT_TRUE(output.contains(record(lustrafyPayload("other.wav"))));
    struct stat status;
    ASSERT_EQ(stat(QFile::encodeName(path("song.wav")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(HVXTestReadFile(path("song.wav_")), QByteArray("neighbour"));
    // Just song.wav and its neighbour: neither save left a temporary file.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    auto reopened = HVXTag::tagAtPath(path("song.wav"));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->title(), QStringLiteral("Second"));
    ASSERT_TRUE(reopened->hvxLustrafy());
    EXPECT_EQ(reopened->hvxLustrafy()->backupFileName(), QStringLiteral("other.wav"));
    EXPECT_EQ(HVXTagWAV::readLQTag(path("song.wav"))->backupFileName(),
              QStringLiteral("other.wav"));

    // A null record leaves the stored one.
    reopened->setHvxLustrafy(nullptr);
    reopened->setArtist("Artist");
    ASSERT_TRUE(reopened->save(nullptr));
    EXPECT_EQ(HVXTagWAV::readLQTag(path("song.wav"))->backupFileName(),
              QStringLiteral("other.wav"));
}

TEST_F(HVXTagWAVTest, FailedOrReadOnlySavesLeaveTheFile) {
    HVXTestWriteFile(path("song.wav"), riff(kFormat + kData + record(lustrafyPayload("a.wav"))));
    const QByteArray before = HVXTestReadFile(path("song.wav"));

    auto readOnly = HVXTag::tagAtPath(path("song.wav"), true);
    ASSERT_TRUE(readOnly);
    EXPECT_TRUE(readOnly->readOnly());
    ASSERT_TRUE(readOnly->hvxLustrafy());
    readOnly->setTitle("Never");
    HVXError error;
    EXPECT_FALSE(readOnly->save(&error));
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(HVXTestReadFile(path("song.wav")), before);

    auto tag = HVXTag::tagAtPath(path("song.wav"));
    tag->setTitle("Lost");
    // The switch is static and so outlives this tag. What stands between on and off must be
    // EXPECT: an ASSERT returning early would leave later tests with failing saves.
    HVXTagFileStream::setInjectedFailure(true);
    EXPECT_FALSE(tag->save(nullptr));
    HVXTagFileStream::setInjectedFailure(false);
    EXPECT_EQ(HVXTestReadFile(path("song.wav")), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The failed save must not use up the edit: the same object saves "Lost" once writing works
    // again.
    ASSERT_TRUE(tag->save(nullptr));
    EXPECT_EQ(HVXTag::tagAtPath(path("song.wav"))->title(), QStringLiteral("Lost"));

    // A file whose RIFF size lies past its end keeps everything when a record is to be written.
    const QByteArray lying = riff(kFormat + kData, 9000);
    HVXTestWriteFile(path("song.wav"), lying);
    // Either outcome of opening is accepted, no tag or one whose save fails; what counts is that
    // the bytes stay the same.
    if (auto broken = HVXTag::tagAtPath(path("song.wav"))) {
        broken->setHvxLustrafy(HVXTagLustrafy::tagWithBackupFileName("b.wav", true));
        EXPECT_FALSE(broken->save(nullptr));
    }
    EXPECT_EQ(HVXTestReadFile(path("song.wav")), lying);
}

TEST_F(HVXTagWAVTest, AChangedInfoListKeepsItsOtherFieldsInOrder) {
    // Fields out of TagLib's order, one with a pad byte.
    const QByteArray title = chunk("INAM", QByteArray("Title\0", 6));
    const QByteArray artist = chunk("IART", QByteArray("Artist\0", 7));
    HVXTestWriteFile(path("song.wav"),
                     riff(kFormat + kData + chunk("LIST", "INFO" + title + artist)));
    auto tag = HVXTag::tagAtPath(path("song.wav"));
    ASSERT_TRUE(tag);
    tag->setComment(QStringLiteral("Warm up"));
    ASSERT_TRUE(tag->save(nullptr));
    const QByteArray saved = HVXTestReadFile(path("song.wav"));
    const qsizetype list = saved.indexOf("LIST");
    ASSERT_GE(list, 0);
    // The list's size field is 4 bytes after its id and its body 8 bytes after, so info starts
    // with "INFO" and ends with the list.
    const QByteArray info =
        saved.mid(list + 8, qFromLittleEndian<quint32>(saved.constData() + list + 4));
    EXPECT_TRUE(info.startsWith("INFO" + title + artist + "ICMT")) << info.toHex().toStdString();
}
