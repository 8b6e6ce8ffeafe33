/*
 * Compares the text report of HVXTagDescription with exact expected output for MP3, FLAC, MP4 and
 * WAV files. Untagged audio is made once per format and copied into each test's folder, where
 * TagLib writes the tags directly, so the report is not checked against this program's own tag
 * writer. Helpers build the payloads and raw ID3 bytes whose sizes and values reappear in the
 * report. Other tests cover error texts, locales, frames TagLib cannot interpret, picture marks
 * and damaged files.
 */
#include <gtest/gtest.h>
#include <taglib/aifffile.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <cstring>
#include <iostream>
#include <locale>

#include "HVXTagTestFiles.h"
#include "HVXTagTestImages.h"
#include "tags/HVXTagCustomProperty.h"
#include "tags/HVXTagDataImage.h"
#include "tags/HVXTagDescription.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXCommaLocale.h"
#include "tests/support/HVXTestSupport.h"

namespace {

const char kOctetStream[] = "application/octet-stream";

// Untagged audio of each format, made once per test program.
const QByteArray& audioFixture(const QString& extension) {
    // The cache lives as long as the process, so later tests pay only for a map lookup. Callers
    // get a reference to the cached bytes and must copy them before making changes.
    static QMap<QString, QByteArray> made;
    if (!made.contains(extension)) {
        const QMap<QString, HVXFixtureFormat> formats = {{"wav", HVXFixtureFormat::Wav16},
                                                         {"aiff", HVXFixtureFormat::Aiff16},
                                                         {"flac", HVXFixtureFormat::Flac16},
                                                         {"m4a", HVXFixtureFormat::M4aAac}};
        if (extension == "mp3") {
            made.insert(extension, HVXTestUntaggedMP3());
        } else {
            HVXSignal signal;
            signal.seconds = 0.2;
            // The file goes into the test home and not into one test's temporary folder, because
            // its bytes are shared by all later tests.
            const QString path = HVXTestHome() + "/description-fixture." + extension;
            HVXWriteAudioFixture(path.toStdString(), signal, formats.value(extension));
            made.insert(extension, HVXTestReadFile(path));
        }
    }
    return made[extension];
}

TagLib::ByteVector byteVector(const QByteArray& bytes) {
    // The explicit length keeps zero bytes inside binary payloads, which a plain C string would
    // cut off.
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

// The payload text of a property whose dictionary names another program as its source.
QByteArray payloadFrom(const HVXTagCustomProperty& property, const char* source) {
    // The property must have content, since its dictionary is dereferenced unchecked. The foreign
    // source shows that the report prints what the payload says: the property classes would
    // replace it with their own.
    QJsonObject dict = *property.JSONDict();
    dict.insert("source", source);
    return HVXTagDataWithJSONDict(dict);
}

QByteArray energyPayload() { return payloadFrom(HVXTagEnergy(7, 3), "x"); }

QByteArray cuePayload() {
    return payloadFrom(HVXTagCuePoints({HVXTagCuePoint(61.5, "A")}, 3), "x");
}

void addObject(TagLib::ID3v2::Tag* tag, const char* description, const QByteArray& object) {
    auto* frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    frame->setMimeType(kOctetStream);
    frame->setDescription(description);
    frame->setObject(byteVector(object));
    // addFrame hands the frame to the tag, which deletes it later, so it must not be freed here.
    tag->addFrame(frame);
}

void appendBigEndian(QByteArray& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.append(char((value >> shift) & 0xff));
    }
}

void appendFloat(QByteArray& bytes, float value) {
    uint32_t word;
    // Copies the bit pattern of the float instead of converting its value, so the bytes hold the
    // float's own encoding.
    std::memcpy(&word, &value, sizeof word);
    appendBigEndian(bytes, word);
}

// Version 1.0, three markers; the last carries the tempo.
QByteArray seratoGrid() {
    // The length is given because the second byte is zero. The grid adds up to 31 bytes: 2 for the
    // version, 4 for the count, 8 for each of the three markers and 1 at the end. The first two
    // markers hold a position and a number of beats, the last a position and the tempo.
    QByteArray grid("\x01\x00", 2);
    appendBigEndian(grid, 3);
    appendFloat(grid, 0.1f);
    appendBigEndian(grid, 4);
    appendFloat(grid, 2.1f);
    appendBigEndian(grid, 8);
    appendFloat(grid, 6.1f);
    appendFloat(grid, 120.0f);
    grid.append('\0');
    return grid;
}

// ID3v2 sizes use 7 bits per byte, with the top bit zero, so they never look like an MPEG sync.
// 200 becomes 00 00 01 48, as 1 * 128 + 72. The value must fit into 28 bits.
QByteArray syncSafe(uint32_t value) {
    QByteArray bytes;
    for (int shift = 21; shift >= 0; shift -= 7) {
        bytes.append(char((value >> shift) & 0x7f));
    }
    return bytes;
}

// Lays out an ID3v2.4 frame by hand: four characters of ID, the size of the body alone, a zero
// status byte, the format flags and the body. The ID must have four characters, as that many are
// read.
QByteArray id3v24Frame(const char* id, char formatFlags, const QByteArray& body) {
    return QByteArray(id, 4) + syncSafe(uint32_t(body.size())) + QByteArray(1, '\0') +
           QByteArray(1, formatFlags) + body;
}

// Reads the size from bytes 6 to 9 of the ID3v2 header, 7 bits each. The tag must stand at the
// start of the file, and the 10 header bytes are not included.
uint32_t id3v2TagSize(const QByteArray& file) {
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
        size = (size << 7) | uint8_t(file[i]);
    }
    return size;
}

// The report as UTF-8, so a failed comparison prints its text.
std::string describe(const QString& path) { return HVXTagDescription(path).toStdString(); }

// Expected summary block with only title and track filled in. The title must not contain %2, since
// the second arg() call would fill that in as well.
QString standardLines(const QString& title, int track = 0) {
    return QStringLiteral(
               "title   - '%1'\nartist  - ''\nalbum   - ''\ncomment - ''\ngenre   - ''\n"
               "year    -  0\ntrack   -  %2\n")
        .arg(title)
        .arg(track);
}

class HVXTagDescriptionTest : public HVXTemporaryFolderTest {
protected:
    // Writes a fresh copy of the cached audio under the test's own folder, so a test can tag or
    // damage it without touching other tests.
    QString audio(const QString& name, const QString& extension) {
        const QString file = path(name);
        HVXTestWriteFile(file, audioFixture(extension));
        return file;
    }

    // The MP3 of the report golden: an ID3v1 title and an ID3v2 tag of analysis results and
    // DJ-program frames.
    QString taggedMP3() {
        const QString file = audio("song.mp3", "mp3");
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData(), false);
        mpeg.ID3v1Tag(true)->setTitle("One");
        TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
        // The order of the addFrame calls matters, because the expected report lists the frames in
        // this order.
        addObject(tag, "Energy", energyPayload());
        auto* level = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        level->setDescription("ENERGYLEVEL");
        level->setText("8");
        tag->addFrame(level);
        tag->addFrame(new TagLib::ID3v2::PrivateFrame);
        // The tag owns the frame by now; its owner and data are filled in through the tag's frame
        // list, which holds the same object.
        auto* priv = static_cast<TagLib::ID3v2::PrivateFrame*>(tag->frameListMap()["PRIV"][0]);
        priv->setOwner("TRAKTOR4");
        priv->setData(TagLib::ByteVector(12, 'p'));
        addObject(tag, "CuePoints", cuePayload());
        addObject(tag, "key", HVXTagKey("8A", 1).tagData());
        // These five bytes are too short for any cue data; the report shows zero cue points
        // instead of an error. The object with the text broken below is reported as unreadable.
        addObject(tag, "Serato Markers2", "short");
        addObject(tag, "Serato BeatGrid", seratoGrid());
        addObject(tag, "Energy", "broken");
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("eng");
        comment->setDescription("Notiz");
        comment->setText(TagLib::String("Grüße", TagLib::String::UTF8));
        tag->addFrame(comment);
        // DoNotDuplicate keeps TagLib from copying the ID3v1 title into the ID3v2 tag, where it
        // would add a title frame to the report. The check is EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(mpeg.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2,
                              TagLib::File::StripOthers, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate));
        return file;
    }

    // The FLAC of the report golden: fields only, no ID3 tags, no pictures.
    QString taggedFLAC() {
        const QString file = audio("song.flac", "flac");
        TagLib::FLAC::File flac(QFile::encodeName(file).constData(), false);
        TagLib::Ogg::XiphComment* xiph = flac.xiphComment(true);
        // Fields left by whatever wrote the fixture would show up in the report, so the comment
        // starts out empty.
        xiph->removeAllFields();
        xiph->addField("BPM", "128");
        xiph->addField("INITIALKEY", "8A");
        xiph->addField("MULTI", "1");
        // The false argument appends a second value; by default addField would replace the first.
        // The report joins the two as '1' + '2'.
        xiph->addField("MULTI", "2", false);
        xiph->addField("KEY", TagLib::String(payloadFrom(HVXTagKey("8A", 2), "x").toStdString()));
        xiph->addField("BEATGRID", "junk");
        flac.removePictures();
        EXPECT_TRUE(flac.save());
        return file;
    }
};

TEST_F(HVXTagDescriptionTest, MP3ReportListsBothTagsAndDecodesPayloads) {
    const QString file = taggedMP3();
    const QByteArray energy = energyPayload();
    const QByteArray cues = cuePayload();
    const QByteArray key = HVXTagKey("8A", 1).tagData();
    // The tag size is read from the saved file because it includes padding chosen by TagLib. Only
    // the objects named Energy, CuePoints and the Serato ones are decoded here; the lower-case key
    // object is listed with its size and description alone. Times and tempo have two decimals, so
    // 61.5 appears as 61.50.
    const QString expected =
        "ID3v1 Tag\n---------\n" + standardLines("One") + "\n" +
        QStringLiteral("ID3v2.4.0, %1 bytes in tag\n").arg(id3v2TagSize(HVXTestReadFile(file))) +
        "---------\n" +
        QStringLiteral(
            "GEOB (Energy) <%1 bytes> - '[application/octet-stream] \"Energy\" : "
            "source = 'x', energy = 7, algorithm = 3'\n")
            .arg(energy.size()) +
        "TXXX (ENERGYLEVEL) - '8'\n"
        "PRIV (TRAKTOR4) - <12 bytes>\n" +
        QStringLiteral(
            "GEOB (CuePoints) <%1 bytes> - '[application/octet-stream] \"CuePoints\" : "
            "source = 'x', 1 cue point { 61.50['A'] }, algorithm = 3'\n")
            .arg(cues.size()) +
        QStringLiteral("GEOB (key) <%1 bytes> - '[application/octet-stream] \"key\"'\n")
            .arg(key.size()) +
        "GEOB (Serato Markers2) <5 bytes> - '[application/octet-stream] \"Serato Markers2\" : "
        "0 cue points v2 (0.0) {}'\n"
        "GEOB (Serato BeatGrid) <31 bytes> - '[application/octet-stream] \"Serato BeatGrid\" : "
        "3 beat grid points (1.0) { 0.10<4 beats> 2.10<8 beats> 6.10<120.00 bpm> }'\n"
        "GEOB (Energy) <6 bytes> - '[application/octet-stream] \"Energy\" : *UNREADABLE*'\n"
        "COMM (Notiz) [eng] - 'Grüße'\n"
        "\n";
    EXPECT_EQ(describe(file), expected.toStdString());

    // Without its ID3v1 tag the report starts at the ID3v2 block.
    {
        // The inner scope closes the file, so the report that follows reads the finished result
        // from disk.
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData(), false);
        ASSERT_TRUE(mpeg.strip(TagLib::MPEG::File::ID3v1));
    }
    EXPECT_TRUE(HVXTagDescription(file).startsWith("ID3v2.4.0, "));

    // An ID3v1 tag alone is its section, ended by one empty line.
    const QString v1Only = audio("v1.mp3", "mp3");
    {
        TagLib::MPEG::File mpeg(QFile::encodeName(v1Only).constData(), false);
        mpeg.ID3v1Tag(true)->setTitle("Solo");
        // Only the ID3v1 tag is written, so the report must not mention ID3v2 at all, not even as
        // missing.
        ASSERT_TRUE(mpeg.save(TagLib::MPEG::File::ID3v1));
    }
    EXPECT_EQ(describe(v1Only),
              ("ID3v1 Tag\n---------\n" + standardLines("Solo") + "\n").toStdString());
}

TEST_F(HVXTagDescriptionTest, FLACMP4AndWAVReportsFollowTheirLayouts) {
    const QString flacPayload = QString::fromLatin1(payloadFrom(HVXTagKey("8A", 2), "x"));
    // The raw fields come first, sorted by name and padded to the length of INITIALKEY. KEY and
    // BEATGRID then appear again as decoded properties, where junk gives the unreadable text.
    // Missing ID3 tags and pictures are stated, unlike in the MP3 report.
    const QString flacExpected =
        "Xiph Tag\n--------\n"
        "BEATGRID   - 'junk'\n"
        "BPM        - '128'\n"
        "INITIALKEY - '8A'\n"
        "KEY        - '" +
        flacPayload +
        "'\n"
        "MULTI      - '1' + '2'\n"
        "\n"
        "SUMMARY\n-------\n" +
        standardLines("") +
        "\n"
        "CUSTOM\n------\n"
        "key     -  source: 'x', key: '8A', algorithm: 2\n"
        "beats   -   : *UNREADABLE*\n"
        "\n"
        "ID3v2 Tag\n---------\nno ID3v2 tag found\n\n"
        "ID3v1 Tag\n---------\nno ID3v1 tag found\n\n\n"
        "Images\n--------\nno images found\n";
    EXPECT_EQ(describe(taggedFLAC()), flacExpected.toStdString());

    // An 8-bit MP4 key with letters outside ASCII still gives a UTF-8 report.
    const QString mp4 = audio("song.m4a", "m4a");
    {
        TagLib::MP4::File file(QFile::encodeName(mp4).constData(), false);
        TagLib::MP4::Tag* tag = file.tag();
        // The loop runs over a copy of the item map, because removeItem changes the tag's own map
        // and would disturb the iteration.
        for (const auto& [name, item] : TagLib::MP4::ItemMap(tag->itemMap())) {
            tag->removeItem(name);
        }
        tag->setTitle(TagLib::String("Título", TagLib::String::UTF8));
        // The pair of track number and total appears twice in the report: as 3 in the summary and
        // as 3 of 12 in the extra block.
        tag->setItem("trkn", TagLib::MP4::Item(3, 12));
        // Byte E9 is an accented e in Latin-1 but not valid UTF-8 on its own, so the report must
        // convert the text and not copy its bytes.
        tag->setItem("----:com.apple.iTunes:initialkey",
                     TagLib::StringList(TagLib::String("R\xe9", TagLib::String::Latin1)));
        tag->setItem("----:com.harmovexia.harmovexia:energy",
                     TagLib::StringList(TagLib::String(energyPayload().toStdString())));
        ASSERT_TRUE(file.save());
    }
    const QString mp4Expected = "MP4 Tag\n-------\n" + standardLines("Título", 3) +
                                "\n"
                                "EXTRA\n-----\n"
                                "key     -  Ré\n"
                                "track   -  3 of 12\n"
                                "\n"
                                "CUSTOM\n------\n"
                                "energy  -  source: 'x', energy: 7, algorithm: 3\n"
                                "\n"
                                "ATOMS\n-----\n"
                                "atom    - '----:com.apple.iTunes:initialkey'\n"
                                "atom    - '----:com.harmovexia.harmovexia:energy'\n"
                                "atom    - 'trkn'\n"
                                "atom    - '©nam'\n"
                                "\n";
    EXPECT_EQ(describe(mp4), mp4Expected.toStdString());

    const QString wav = audio("song.wav", "wav");
    // Without tags a WAV file still gets both headings, each with its own text for a missing part.
    EXPECT_EQ(describe(wav),
              "INFO Chunk\n----------\nnot found\n\nID3 Tag\n-------\nno ID3 tag found\n\n");
    {
        TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData(), false);
        file.InfoTag()->setTitle("Only");
        // Writing only the INFO chunk leaves the ID3 section in its missing state for the next
        // check.
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::Info));
    }
    EXPECT_EQ(describe(wav),
              "INFO Chunk\n----------\nINAM - 'Only'\n\nID3 Tag\n-------\nno ID3 tag found\n\n");
    {
        TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData(), false);
        file.ID3v2Tag()->setArtist("Band");
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::AllTags));
    }
    const QString withID3 = HVXTagDescription(wav);
    // The size in the ID3v2 line depends on padding, so only the text before and after it is
    // compared. The ending begins with the underline, which also shows that the artist is the only
    // frame.
    EXPECT_TRUE(withID3.startsWith("INFO Chunk\n----------\nINAM - 'Only'\n\nID3v2.4.0, "))
        << withID3.toStdString();
    EXPECT_TRUE(withID3.endsWith("---------\nTPE1 - 'Band'\n\n\n")) << withID3.toStdString();
}

TEST_F(HVXTagDescriptionTest, UnreadableFilesGiveTheirErrorText) {
    const QString text = path("text.bin");
    HVXTestWriteFile(text, "just some text, not audio at all");
    // QFile::copy does not overwrite, so each target name may be used only once per test.
    const auto copyAs = [&](const QString& name, const QString& from) {
        QFile::copy(from, path(name));
        return path(name);
    };
    const QString strippedMP4 = audio("stripped.mp4", "m4a");
    {
        TagLib::MP4::File file(QFile::encodeName(strippedMP4).constData(), false);
        for (const auto& [name, item] : TagLib::MP4::ItemMap(file.tag()->itemMap())) {
            file.tag()->removeItem(name);
        }
        ASSERT_TRUE(file.save());
    }
    struct Row {
        const char* name;
        QString path;
        QString expected;
    };
    // The extension alone picks the reader: real FLAC data named .ogg is refused, while text named
    // .m4a gets as far as the M4A error. A missing file gives the same text as an invalid one. An
    // empty expectation marks the row that must succeed, which shows that the case of the
    // extension does not matter.
    const Row rows[] = {
        {"FLAC named .ogg", copyAs("song.ogg", audio("real.flac", "flac")),
         "not a mp3, m4a, mp4, wav, or aif(f) file\n"},
        {"no extension", copyAs("song", text), "not a mp3, m4a, mp4, wav, or aif(f) file\n"},
        {"missing MP3", path("missing.mp3"), "not a valid mpeg file\n"},
        {"MP3 without tags", audio("plain.mp3", "mp3"), "no ID3V1 or ID3V2 tag found\n"},
        {"missing WAV", path("missing.wav"), "not a valid wav file\n"},
        {"missing AIFF", path("missing.aif"), "not a valid aif(f) file\n"},
        {"AIFF without tag", audio("plain.aiff", "aiff"), "no ID3V2 tag found\n"},
        {"text as M4A", copyAs("text.m4a", text), "not a valid m4a file\n"},
        {"MP4 without items", strippedMP4, "no m4a tag found\n"},
        {"text as FLAC", copyAs("text.flac", text), "not a valid flac file\n"},
        {"FLAC in capitals", audio("SONG.FLAC", "flac"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString report = HVXTagDescription(row.path);
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(report.startsWith("Xiph Tag\n--------\n")) << report.toStdString();
            EXPECT_TRUE(report.endsWith("Images\n--------\nno images found\n"));
        } else {
            EXPECT_EQ(report.toStdString(), row.expected.toStdString());
        }
    }
}

// Decimals are written with a point whatever locale the process runs in.
TEST_F(HVXTagDescriptionTest, DecimalsIgnoreTheLocale) {
    const QString file = taggedMP3();
    const std::string inC = describe(file);
    // Makes sure the report holds decimals at all; without them the comparisons below would pass
    // for any locale.
    ASSERT_NE(inC.find(" 61.50['A'] "), std::string::npos) << inC;
    ASSERT_NE(inC.find("6.10<120.00 bpm>"), std::string::npos);

    // Turns 1234.5 into 1.234,5 in C++ streams: \3 groups the digits in threes. A stream that
    // follows the global locale would change both fractions and larger numbers.
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes over the facet and deletes it, hence release(). A locale built from a facet
    // has no name, so making it global leaves the C locale alone; C functions such as printf need
    // the separate step below.
    const std::locale savedLocale = std::locale::global(
        std::locale(std::locale::classic(), std::make_unique<CommaDecimals>().release()));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(describe(file), inC) << "C++ and Qt locales with a decimal comma";

    HVXCommaLocale comma;
    ASSERT_TRUE(comma.apply());
    EXPECT_EQ(describe(file), inC) << "C locale with a decimal comma";
    // Both defaults belong to the whole process and would otherwise leak into later tests.
    QLocale::setDefault(QLocale::c());
    std::locale::global(savedLocale);
}

// An encrypted frame keeps TagLib's raw form: it is named on standard output and its line left
// open; the frames after it are still reported.
TEST_F(HVXTagDescriptionTest, FramesThatFailTheirCastAreNamedOnStandardOutput) {
    // Flag 0x04 marks an encrypted frame in ID3v2.4. The explicit lengths count the leading byte,
    // which in the two readable frames is the text encoding 3, UTF-8.
    const QByteArray frames = id3v24Frame("COMM", 0x04, QByteArray("\x80secret", 7)) +
                              id3v24Frame("GRP1", 0x00, QByteArray("\x03Group", 6)) +
                              id3v24Frame("TIT2", 0x00, QByteArray("\x03Title", 6));
    const QByteArray tag =
        QByteArray("ID3\x04\x00\x00", 6) + syncSafe(uint32_t(frames.size())) + frames;
    const QString file = path("encrypted.mp3");
    HVXTestWriteFile(file, tag + HVXTestUntaggedMP3());

    // Capturing has to start before the report is made, as the message about the frame is printed
    // along the way.
    testing::internal::CaptureStdout();
    const QString report = HVXTagDescription(file);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ZodEvaVer: Ignoring COMM frame after failed cast.\n");
    // The hand-made tag has no padding, so its size is the sum of its frames: 17 + 16 + 16 = 49.
    // COMM runs straight into GRP1 because the skipped frame writes its name but no line end.
    EXPECT_EQ(report, QStringLiteral("ID3v2.4.0, %1 bytes in tag\n---------\n"
                                     "COMMGRP1 - 'Group'\nTIT2 - 'Title'\n\n")
                          .arg(frames.size()));
}

// Pictures carry the mark this system keeps in their EXIF block.
TEST_F(HVXTagDescriptionTest, ArtworkLinesCarryTheirMark) {
    const QByteArray plain = HVXTestEncodedImage(HVXTestImage(4, 4), "png");
    HVXTagDataImage original(plain);
    original.setIsOriginalImage(true);
    HVXTagDataImage custom(plain);
    custom.setIsCustomImage(true);

    const QString m4a = audio("covers.m4a", "m4a");
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData(), false);
        TagLib::MP4::CoverArtList covers;
        // The marked cover comes first, and the text searched for below spans both lines, so the
        // order and the missing mark on the second cover are checked too.
        for (const QByteArray& picture : {custom.imageData(), plain}) {
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, byteVector(picture)));
        }
        file.tag()->setItem("covr", covers);
        ASSERT_TRUE(file.save());
    }
    const std::string mp4Report = describe(m4a);
    EXPECT_NE(mp4Report.find(QStringLiteral("cover - [%1] (HVX Customized)\ncover - [%2]\n")
                                 .arg(custom.imageData().size())
                                 .arg(plain.size())
                                 .toStdString()),
              std::string::npos)
        << mp4Report;

    const QString flac = taggedFLAC();
    {
        TagLib::FLAC::File file(QFile::encodeName(flac).constData(), false);
        auto picture = std::make_unique<TagLib::FLAC::Picture>();
        // The picture stays in a unique_ptr while it is being filled; release() then gives it to
        // the file, which owns it from there on.
        picture->setMimeType("image/png");
        picture->setData(byteVector(original.imageData()));
        file.addPicture(picture.release());
        ASSERT_TRUE(file.save());
    }
    const std::string flacReport = describe(flac);
    // taggedFLAC removed all pictures, so this image must directly follow the heading. The size is
    // that of the marked bytes, including the EXIF block.
    EXPECT_NE(flacReport.find(QStringLiteral("Images\n--------\nimage - [%1] (HVX Original)\n")
                                  .arg(original.imageData().size())
                                  .toStdString()),
              std::string::npos)
        << flacReport;
}

// Damaged files of every format give an error text or a partial report, never a crash.
TEST_F(HVXTagDescriptionTest, TruncatedAndFlippedFilesGiveTextAndNoCrash) {
    QStringList tagged = {taggedMP3(), taggedFLAC()};
    const QString m4a = audio("tagged.m4a", "m4a");
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData(), false);
        file.tag()->setTitle("T");
        file.tag()->setItem("----:com.harmovexia.harmovexia:cuepoints",
                            TagLib::StringList(TagLib::String(cuePayload().toStdString())));
        ASSERT_TRUE(file.save());
    }
    const QString aiff = audio("tagged.aiff", "aiff");
    {
        TagLib::RIFF::AIFF::File file(QFile::encodeName(aiff).constData(), false);
        addObject(file.tag(), "CuePoints", cuePayload());
        ASSERT_TRUE(file.save());
    }
    const QString wav = audio("tagged.wav", "wav");
    {
        TagLib::RIFF::WAV::File file(QFile::encodeName(wav).constData(), false);
        file.InfoTag()->setTitle("T");
        // The WAV file gets an INFO title and a beat grid, so damage can hit both of its tag forms
        // and the decoding of the grid.
        addObject(file.ID3v2Tag(), "Serato BeatGrid", seratoGrid());
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::AllTags));
    }
    tagged << m4a << aiff << wav;
    for (const QString& source : tagged) {
        SCOPED_TRACE(source.toStdString());
        const QByteArray bytes = HVXTestReadFile(source);
        // The suffix is kept because it decides which reader the damaged copy reaches.
        const QString damaged = path("damaged." + QFileInfo(source).suffix());
        for (int i = 1; i <= 12; ++i) {
            // Dividing by 13 keeps the position inside the file for i up to 12; 1300 bytes are hit
            // at 100 to 1200. The second change at a third of that stays near the front, and as
            // both masks are nonzero, each really alters its byte.
            const qsizetype at = bytes.size() * i / 13;
            QByteArray flipped = bytes;
            flipped[at] = char(flipped[at] ^ 0xff);
            flipped[at / 3] = char(flipped[at / 3] ^ 0x5a);
            for (const QByteArray& variant : {bytes.left(at), flipped}) {
                HVXTestWriteFile(damaged, variant);
                // Damaged frames may print messages, which would flood the test output. Each
                // capture has to be ended before the next one starts, so its text is fetched and
                // dropped.
                testing::internal::CaptureStdout();
                const QString report = HVXTagDescription(damaged);
                testing::internal::GetCapturedStdout();
                // Error texts and reports alike end with a line break, so this one check holds for
                // every outcome, and an empty result fails it.
                EXPECT_TRUE(report.endsWith('\n'));
            }
        }
    }
}

}  // namespace
