/*
 * Checks that the results of an analysis reach a file's tag and that everything else in the file
 * stays as it was. A test sets its switches, writes a generated or hand-built file, wraps it in a
 * song and runs the writing. It then reads the file back through HVXTag and, where the exact
 * content matters, through TagLib, ffprobe, ffmpeg or the raw bytes. Settings decide which fields
 * are written; the app's own properties also need valid algorithm versions, which stay valid for
 * the rest of the process once set. The ffmpeg and ffprobe programs must be installed.
 */
#include <taglib/attachedpictureframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <cmath>

#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "TagWritingTestSupport.h"
#include "platform/toolkit/HVXWaveformCache.h"
#include "store/HVXDataSongEnergySegment.h"

namespace {

using namespace HVXDataSongTags;

// The ID3v2 frames of an MP3 as TagLib reads them: text frames by ID, GEOB frames by description.
struct ID3Frames {
    // Keyed by frame ID, so of several frames with the same ID the last one read stays.
    QHash<QString, QString> texts;
    // Several of these frames share one ID, so their descriptions are what tells them apart.
    QStringList objects;
};

// Asks TagLib directly, so the checks see the frames in the file and not the values HVXTag makes
// of them. A file without such a tag gives an empty result.
ID3Frames readID3Frames(const QString& file) {
    ID3Frames frames;
    // The encoded name is a temporary, so the pointer into it is good only while the constructor
    // runs.
    TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
    if (!tag) return frames;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        // A frame ID is four bytes without a closing zero, so its length has to be passed along.
        const QString id = QString::fromLatin1(frame->frameID().data(), frame->frameID().size());
        if (auto* object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame)) {
            // The argument true asks TagLib for UTF-8, which fromStdString expects; without it,
            // characters outside Latin-1 would be lost.
            frames.objects.append(QString::fromStdString(object->description().to8Bit(true)));
        } else {
            frames.texts.insert(id, QString::fromStdString(frame->toString().to8Bit(true)));
        }
    }
    return frames;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns nothing because the ASSERT macros need a void function. A failure here ends this helper
// but not the test that called it.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A version 2.3 tag as most DJ collections hold it: Latin-1 title, UTF-16 artist and numeric genre.
QByteArray version23Tag() {
    // A frame is its ID, the size of the body in four big-endian bytes, two flag bytes and the
    // body. In version 2.3 the size uses all eight bits of each byte, unlike the size in the tag's
    // header below.
    const auto frame = [](const QByteArray& id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToBigEndian(quint32(body.size()), size.data());
        return id + size + QByteArray(2, '\0') + body;
    };
    // The first byte, 1, declares UTF-16 and ff fe marks the order as little-endian. Each
    // character then follows with its low byte first, and two zeros end the text.
    const auto utf16 = [](const char16_t* text) {
        const QString string = QString::fromUtf16(text);
        QByteArray bytes("\x01\xff\xfe", 3);
        for (QChar c : string)
            bytes += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
        return bytes + QByteArray(2, '\0');
    };
    // The title's leading zero declares Latin-1. As the text contains zeros, its length of 6 has
    // to be given, or it would end before it starts. The genre is the number 13, which the version
    // 2.3 test expects to read as "Pop".
    const QByteArray frames = frame("TIT2", QByteArray("\0Song\0", 6)) +
                              frame("TPE1", utf16(u"Ärtist")) + frame("TCON", utf16(u"13"));
    // The zeros behind the frames are padding, which counts towards the size in the header.
    const QByteArray body = frames + QByteArray(32, '\0');
    QByteArray size(4, '\0');
    // The header stores the size with seven bits to a byte. Here 16 + 27 + 19 bytes of frames and
    // 32 of padding make 94, which fits into the last byte.
    for (int i = 0; i < 4; ++i) size[i] = char((body.size() >> (7 * (3 - i))) & 0x7f);
    return QByteArray("ID3\x03\0\0", 6) + size + body;
}

// A short generated file without an ID3v2 tag in front.
QByteArray untaggedAudio(const QString& file, HVXFixtureFormat format) {
    HVXSignal signal;
    signal.seconds = 0.2;
    const QByteArray bytes =
        readBytes(QString::fromStdString(HVXWriteAudioFixture(file.toStdString(), signal, format)));
    // A WAV file starts with RIFF and is returned whole.
    if (!bytes.startsWith("ID3")) return bytes;
    // Cuts off the ten bytes of the header and the size it declares, put together from seven bits
    // of each byte. Size bytes 0, 0, 2, 10 would mean 2 x 128 + 10 = 266, so the audio would start
    // at byte 276.
    return bytes.mid(10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 |
                           (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f)));
}

// The tags ffprobe shows of a file, names lower-cased.
QVariantMap probedTags(const QString& file) {
    // A second reader beside the app's own, showing what other programs make of the file. Should
    // ffprobe not start, the map is empty.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of",
                            "default=noprint_wrappers=1", file});
    probe.waitForFinished(-1);
    QVariantMap tags;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        // A line looks like "TAG:title=Song". The first equals sign ends the name, so a value may
        // contain more of them.
        const qsizetype equals = line.indexOf('=');
        if (!line.startsWith("TAG:") || equals < 0) continue;
        // The name begins after the four characters of "TAG:". Lower case lets a test look up
        // "tkey" however the file spells it.
        tags.insert(QString::fromUtf8(line.mid(4, equals - 4)).toLower(),
                    QString::fromUtf8(line.mid(equals + 1)));
    }
    return tags;
}

// The first audio stream of the file decoded by ffmpeg to 16-bit samples.
QByteArray decodedAudio(const QString& file) {
    // Compares sound and not bytes: the container may change with the tag, but the decoded samples
    // may not. A failed run gives an empty result, which a caller has to rule out before comparing
    // two of them.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-"});
    ffmpeg.waitForFinished(-1);
    return ffmpeg.readAllStandardOutput();
}

class HVXDataSongTagsWritingTest : public TagWritingTest {};

TEST_F(HVXDataSongTagsWritingTest, AnAnalysedSongEndsInItsFileAndASecondRunChangesNothing) {
    // Without valid versions the app's own objects, such as "Key" and "BeatGrid", would not be
    // written and the checks for them would fail.
    makeAlgorithmVersionsValid();
    auto song = analysedSong(writeFile("Song.mp3", HVXFixtureFormat::Mp3Cbr, "Song"));
    set(HVXExportCuePointsToSeratoKey, true);
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXWritesID3TempoFieldKey, true);
    set(HVXWritesEnergyGroupingFieldKey, true);
    set(HVXAutomaticallyRenameFilesKey, true);
    set(HVXFileRenamingFormatKey, 1);
    set(HVXTempoPrecisionKey, 0);

    // Starts out holding an error, so the check after the export shows that success clears it.
    HVXError error(HVXErrorDomain, 1);
    // Comes before the update, while the file still has its first name. The cue points must
    // therefore survive both the tag writing and the renaming that follow.
    EXPECT_TRUE(exportCuePointsWithError(*song, &error));
    EXPECT_TRUE(error.isNull());
    updateFileIfNeeded(*song);

    const QString renamed = path("Song - 8A - 128.mp3");
    EXPECT_EQ(song->path(), renamed);
    EXPECT_FALSE(QFile::exists(path("Song.mp3")));
    const ID3Frames frames = readID3Frames(renamed);
    EXPECT_EQ(frames.texts.value("TKEY"), "8A");
    EXPECT_EQ(frames.texts.value("TBPM"), "128");
    EXPECT_EQ(frames.texts.value("TIT1"), "7");
    // Objects are found by description: the first belongs to the Serato export, the other four are
    // the app's own properties.
    for (const char* object : {"Serato Markers2", "Key", "Energy", "BeatGrid", "CuePoints"}) {
        SCOPED_TRACE(object);
        EXPECT_TRUE(frames.objects.contains(object));
    }
    const auto tag = HVXTag::tagAtPath(renamed, true);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->seratoCuePoints()->size(), 4);
    EXPECT_EQ(tag->hvxCuePoints()->cuePoints().size(), 4);

    // Saving equal bytes again would leave the digest as it is but move the modification time, so
    // both are compared. The waveform cached for this file must survive the second run as well.
    const QByteArray before = digest(renamed);
    const QDateTime modified = QFileInfo(renamed).lastModified();
    const QUrl url = QUrl::fromLocalFile(renamed);
    HVXWaveformCache::sharedCache().cacheWaveformData("waveform", url);
    EXPECT_TRUE(exportCuePointsWithError(*song, nullptr));
    updateFileIfNeeded(*song);
    EXPECT_EQ(song->path(), renamed);
    EXPECT_EQ(digest(renamed), before);
    EXPECT_EQ(QFileInfo(renamed).lastModified(), modified);
    EXPECT_EQ(HVXWaveformCache::sharedCache().cachedWaveformDataForAudioFile(url), "waveform");
    // A single MP3 in the folder shows that the file was moved and not copied, and that the second
    // run made no further name.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).filter(".mp3").size(), 1);
}

TEST_F(HVXDataSongTagsWritingTest, TheResultTextFollowsValueEnergyAndTempo) {
    // The energy is rounded and held to 10: 11.6 gives "Energy 10", while 0.4 gives 0 and is left
    // out, so value 2 shrinks to "8A" and value 3 to nothing. An energy that is NaN or infinite is
    // left out in the same way, and a NaN tempo drops the tempo.
    const struct Row {
        qint64 value;
        float energy;
        float tempo;
        const char* text;
    } rows[] = {
        {0, 7, 128, "8A"},        {1, 7, 128, "8A - 128"},
        {2, 0.4f, 128, "8A"},     {2, 11.6f, 128, "8A - Energy 10"},
        {3, 7, 128, "Energy 7"},  {3, 0.4f, 128, ""},
        {3, 7, 0.4f, "8A"},       {4, 7, 128, "8A - 7"},
        {9, 7, 128, "7"},         {-1, 0, 128, ""},
        {2, NAN, 128, "8A"},      {1, 7, NAN, "8A"},
        {2, INFINITY, 128, "8A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("value %1 energy %2 tempo %3")
                         .arg(row.value)
                         .arg(row.energy)
                         .arg(row.tempo)
                         .toStdString());
        // The tempo text is "128" in every row, also where the tempo itself is NaN. The number and
        // not the text decides whether it appears.
        EXPECT_EQ(resultText(row.value, "8A", "128", row.energy, row.tempo), row.text);
    }
}

TEST_F(HVXDataSongTagsWritingTest, PlacementWritesTheTextIntoItsFieldInEveryFormat) {
    // The formats store their tags in different ways, so every row runs once for each of the
    // three.
    const struct Format {
        const char* extension;
        HVXFixtureFormat format;
    } formats[] = {{"mp3", HVXFixtureFormat::Mp3Cbr},
                   {"m4a", HVXFixtureFormat::M4aAac},
                   {"flac", HVXFixtureFormat::Flac16}};
    // Option 0 puts the text before the artist, 1 behind the title, 4 before the title, and both 2
    // and 3 into the comment. The option is a variant so that a text can be stored too: "abc" acts
    // like 0. Option 9 matches no place.
    const struct Row {
        qint64 value;
        QVariant option;
        float energy;
        const char* title;
        const char* artist;
        const char* comment;
    } rows[] = {
        {2, 0, 0.4f, "Song", "8A - Artist", ""},
        {2, 1, 11.6f, "Song - 8A - Energy 10", "Artist", ""},
        {1, 4, 7, "8A - 128 - Song", "Artist", ""},
        {0, 3, 7, "Song", "Artist", "8A"},
        {0, 2, 7, "Song", "Artist", "8A"},
        {0, "abc", 7, "Song", "8A - Artist", ""},
        {0, 9, 7, "Song", "Artist", ""},
    };
    set(HVXWritesID3TagKey, true);
    set(HVXTempoPrecisionKey, 0);
    int index = 0;
    for (const Format& format : formats) {
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 value %2 option %3")
                             .arg(QLatin1String(format.extension))
                             .arg(row.value)
                             .arg(row.option.toString())
                             .toStdString());
            // The running number gives each row a file of its own, so no text written by an
            // earlier row is found in it.
            const QString file = writeFile(
                QStringLiteral("f%1.%2").arg(index++).arg(format.extension), format.format, "Song");
            auto song = analysedSong(file);
            song->setEnergy(row.energy);
            set(HVXID3TagValueKey, row.value);
            set(HVXID3TagOptionKey, row.option);
            const QByteArray before = digest(file);
            updateFileIfNeeded(*song);
            const auto tag = HVXTag::tagAtPath(file, true);
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->title(), row.title);
            EXPECT_EQ(tag->artist(), row.artist);
            EXPECT_EQ(tag->comment(), row.comment);
            if (row.option == 9) {
                EXPECT_EQ(digest(file), before) << "an invalid option writes nothing";
                // The song begins without a name and takes it from the title when the tag is
                // written. It is still empty here, which shows that nothing was taken over.
                EXPECT_EQ(song->name(), "");
            } else {
                // The name follows the title as written, with the result text when that was placed
                // in the title.
                EXPECT_EQ(song->name(), row.title);
                // Running again finds nothing to change.
                updateFileIfNeeded(*song);
                EXPECT_EQ(HVXTag::tagAtPath(file, true)->title(), row.title);
            }
        }
    }
}

TEST_F(HVXDataSongTagsWritingTest, DecorationsAreCleanedBeforeANewTextAndNamesComeFromTheFile) {
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 1);
    set(HVXID3TagOptionKey, 1);
    set(HVXTempoPrecisionKey, 0);
    // The title already ends in the text about to be written. Without the cleaning it would become
    // "Song - 8A - 128 - 8A - 128".
    auto decorated = analysedSong(writeFile("a.mp3", HVXFixtureFormat::Mp3Cbr, "Song - 8A - 128"));
    updateFileIfNeeded(*decorated);
    EXPECT_EQ(HVXTag::tagAtPath(decorated->path(), true)->title(), "Song - 8A - 128");

    // With the title removed, the base name "Artist - Title - 8A" takes its place. It is cleaned
    // like a title, so the key in it does not appear twice once the new text is added.
    const QString file = writeFile("Artist - Title - 8A.mp3", HVXFixtureFormat::Mp3Cbr, "",
                                   [](HVXTag& tag) { tag.setTitle({}); });
    auto named = analysedSong(file);
    updateFileIfNeeded(*named);
    const auto tag = HVXTag::tagAtPath(file, true);
    EXPECT_EQ(tag->title(), "Artist - Title - 8A - 128") << "the base name stands in";
    EXPECT_EQ(tag->artist(), "Artist");
}

TEST_F(HVXDataSongTagsWritingTest, FieldsWithoutDecorationsKeepTheirSpaces) {
    // The result goes into the comment; the title and artist only hold their spaces.
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 0);
    set(HVXID3TagOptionKey, 2);
    set(HVXWritesID3KeyFieldKey, true);
    // The spaces at the start and end would be lost if a field were trimmed even when it has no
    // decoration to remove.
    const QString file = writeFile("spaced.mp3", HVXFixtureFormat::Mp3Cbr, "  Spaced Title ",
                                   [](HVXTag& tag) { tag.setArtist(QStringLiteral(" Artist")); });
    auto song = analysedSong(file);
    updateFileIfNeeded(*song);
    const ID3Frames frames = readID3Frames(file);
    EXPECT_EQ(frames.texts.value("TIT2"), "  Spaced Title ");
    EXPECT_EQ(frames.texts.value("TPE1"), " Artist");
    EXPECT_EQ(frames.texts.value("TKEY"), "8A");
    EXPECT_EQ(HVXTag::tagAtPath(file, true)->comment(), "8A");
}

// Runs first in a fresh process: the versions, once valid, stay valid.
TEST_F(HVXDataSongTagsWritingTest, WithoutValidVersionsNoPropertyIsWrittenOrRemoved) {
    if (HVXTag::validAlgorithmVersions()) GTEST_SKIP() << "versions made valid earlier";
    set(HVXWritesID3KeyFieldKey, true);
    const QString file = writeFile("song.mp3", HVXFixtureFormat::Mp3Cbr, "Song", [](HVXTag& tag) {
        // Level 3 differs from the song's level, so both overwriting and removing the stored
        // property would show.
        tag.setHvxEnergy(HVXTagEnergy::keyWithEnergy(3, 1));
    });
    auto song = analysedSong(file);
    // Removed beats would otherwise count as a reason to remove properties from the file as well.
    song->setBeats(nullptr);
    updateFileIfNeeded(*song);
    const auto tag = HVXTag::tagAtPath(file, true);
    // The plain key field does not depend on the versions and is written all the same.
    EXPECT_EQ(tag->initialKey(), "8A");
    EXPECT_FALSE(tag->hvxKey());
    EXPECT_FALSE(tag->hvxCuePoints());
    ASSERT_TRUE(tag->hvxEnergy());
    EXPECT_EQ(tag->hvxEnergy()->energy(), 3);
}

TEST_F(HVXDataSongTagsWritingTest, FieldsFollowTheirSwitches) {
    makeAlgorithmVersionsValid();
    set(HVXWritesID3TempoFieldKey, true);
    set(HVXKeepExistingID3TempoValuesKey, true);
    // With existing values kept, a stored 120 stays although the song has 128. A stored 0 counts
    // as no tempo and is filled in.
    const struct Row {
        const char* name;
        qint64 storedTempo;
        qint64 tempo;
    } rows[] = {{"kept.mp3", 120, 120}, {"filled.mp3", 0, 128}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = writeFile(row.name, HVXFixtureFormat::Mp3Cbr, "Song", [&](HVXTag& t) {
            t.setTempo(row.storedTempo);
            t.setGrouping(QStringLiteral("Warm"));
        });
        auto song = analysedSong(file);
        updateFileIfNeeded(*song);
        const auto tag = HVXTag::tagAtPath(file, true);
        EXPECT_EQ(tag->tempo(), row.tempo);
        // The energy level is written although no switch for it was set.
        EXPECT_EQ(tag->energyLevel(), 7) << "always compared";
        EXPECT_EQ(tag->grouping(), "Warm") << "its switch is off";
        EXPECT_TRUE(tag->hvxBeatGrid());
    }

    set(HVXWritesEnergyGroupingFieldKey, true);
    // Takes up the file from the loop above, which already has a beat grid. Its removal can
    // therefore be seen.
    const QString file = path("kept.mp3");
    // The 0 asks for a song without cue points; the default gives four.
    auto song = analysedSong(file, 0);
    song->setBeats(nullptr);
    song->setEnergy(4);
    updateFileIfNeeded(*song);
    const auto tag = HVXTag::tagAtPath(file, true);
    // The level goes before the text that was there, which stays.
    EXPECT_EQ(tag->grouping(), "4 - Warm");
    EXPECT_FALSE(tag->hvxBeatGrid()) << "the song's beats were removed";
    ASSERT_TRUE(tag->hvxCuePoints());
    // A song without cue points stores an empty list; the property itself is not removed.
    EXPECT_TRUE(tag->hvxCuePoints()->cuePoints().isEmpty());
    EXPECT_EQ(tag->hvxEnergy()->energy(), 4);
}

TEST_F(HVXDataSongTagsWritingTest, KeyAndTempoGoIntoVersion23Tags) {
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXWritesID3TempoFieldKey, true);
    set(HVXTempoPrecisionKey, 0);
    const QByteArray tag = version23Tag();
    // Untagged audio: the tag is the one above.
    const QByteArray mp3 = untaggedAudio(path("plain.mp3"), HVXFixtureFormat::Mp3Cbr);
    QByteArray wav = untaggedAudio(path("plain.wav"), HVXFixtureFormat::Wav16);
    // A WAV file holds its ID3 tag in a chunk of its own, with a four-letter name and a
    // little-endian size before the content. The tag is 10 + 94 = 104 bytes long, an even number,
    // so no padding byte has to follow it.
    QByteArray chunk = "id3 " + QByteArray(4, '\0') + tag;
    qToLittleEndian(quint32(tag.size()), chunk.data() + 4);
    wav += chunk;
    // The size at byte 4 covers the whole file except its first eight bytes, so it has to grow
    // with the added chunk; otherwise the chunk would lie beyond the declared end.
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"v23.mp3", tag + mp3}, {"v23.wav", wav}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString filePath = path(file.name);
        writeBytes(filePath, file.bytes);
        auto song = analysedSong(filePath);
        // The return value is not used here, so a failed save would show in the log and in the
        // values read back.
        testing::internal::CaptureStderr();
        writeTagIfNeeded(*song);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("failed to save"), std::string::npos) << log;
        const auto written = HVXTag::tagAtPath(filePath, true);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->initialKey(), "8A");
        EXPECT_EQ(written->tempo(), 128);
        EXPECT_EQ(written->artist(), QStringLiteral("Ärtist"));
        // The file held the number 13, stored as text, and the reader gives its name.
        EXPECT_EQ(written->genre(), "Pop");
        const QByteArray after = readBytes(filePath);
        // The byte behind "ID3" is the major version. The search is needed for the WAV file, where
        // the tag stands at the end. The chunk's own name is in lower case and does not match.
        EXPECT_EQ(after[after.indexOf("ID3") + 3], 3) << "the tag stays version 2.3";
    }
}

// Many programs write INFO texts in Latin-1: read as such, the title is no longer empty, so it is
// not taken from the file's name, and the entries keep their bytes.
TEST_F(HVXDataSongTagsWritingTest, LatinOneInfoTextsStayAndNameTheSong) {
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 0);
    set(HVXID3TagOptionKey, 2);
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXWritesID3TempoFieldKey, true);
    // An entry is its ID, a little-endian size, the text and a zero byte if the length is odd.
    // That byte is not counted: the title has size 11 but takes 12 bytes, while the artist's 10
    // need no padding.
    const auto entry = [](const QByteArray& id, const QByteArray& text) {
        QByteArray size(4, '\0');
        qToLittleEndian(quint32(text.size()), size.data());
        return id + size + text + QByteArray(text.size() % 2, '\0');
    };
    const QByteArray title = entry("INAM", QByteArray("Caf\xe9 title\0", 11));
    const QByteArray artist = entry("IART", QByteArray("Mot\xf6rhead\0", 10));
    const QByteArray list = "INFO" + title + artist;
    QByteArray wav = untaggedAudio(path("plain.wav"), HVXFixtureFormat::Wav16);
    QByteArray chunk = "LIST" + QByteArray(4, '\0') + list;
    // The size includes the four letters "INFO": 4 + 20 for the title entry + 18 for the artist
    // entry = 42.
    qToLittleEndian(quint32(list.size()), chunk.data() + 4);
    wav += chunk;
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    const QString file = path("File Name.wav");
    writeBytes(file, wav);
    auto song = analysedSong(file);
    writeTagIfNeeded(*song);

    const QByteArray after = readBytes(file);
    // Searches for the complete entries, with ID, size and padding. Texts converted to UTF-8 would
    // have other bytes and lengths and would not be found.
    EXPECT_TRUE(after.contains(title));
    EXPECT_TRUE(after.contains(artist));
    // The file is called "File Name.wav", so a title wrongly taken for empty would show up here as
    // "File Name".
    EXPECT_EQ(song->name(), QStringLiteral("Caf\u00e9 title"));
    const auto written = HVXTag::tagAtPath(file, true);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title(), QStringLiteral("Caf\u00e9 title"));
    EXPECT_EQ(written->artist(), QStringLiteral("Mot\u00f6rhead"));
    EXPECT_EQ(written->initialKey(), "8A");
    EXPECT_EQ(written->comment(), "8A");
}

// A title the tag layer reads only from the file's bytes is never taken for a missing one: an M4A
// named .mp3 shows its own title, and its save is refused; a UTF-16 title without a byte-order
// mark keeps its text beside the result where its bytes make the order plain, and where they leave
// it open the file is left as it was. Neither file is given its name for a title.
TEST_F(HVXDataSongTagsWritingTest, TitlesReadFromTheBytesAreNeverReplacedByTheFileName) {
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 1);
    set(HVXID3TagOptionKey, 1);
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXTempoPrecisionKey, 0);
    // A version 2.3 tag whose title is little-endian UTF-16 without a byte-order mark.
    const auto unmarkedTitle = [](const QString& title) {
        // Encoding 1 promises a byte-order mark, but the characters follow at once, so a reader
        // has to work out the order by itself.
        QByteArray body("\x01", 1);
        for (const QChar c : title)
            body += char(c.unicode() & 0xff) + QByteArray(1, char(c.unicode() >> 8));
        QByteArray frame = "TIT2" + QByteArray(6, '\0') + body;
        qToBigEndian(quint32(body.size()), frame.data() + 4);
        QByteArray tag = "ID3" + QByteArray("\x03\0\0\0\0\0\0", 7) + frame;
        // The header's size goes into its last byte alone, which works for frames below 128 bytes.
        // "Café" makes 10 + 1 + 8 = 19.
        tag[9] = char(frame.size());
        return tag;
    };
    const QByteArray mp3 = untaggedAudio(path("plain.mp3"), HVXFixtureFormat::Mp3Cbr);
    const QString m4a = writeFile("Own.m4a", HVXFixtureFormat::M4aAac, "Own Title");
    const struct {
        const char* name;
        QByteArray bytes;
        QString shown;
        // Null when the file is not written.
        QString written;
    } rows[] = {
        {"M4A named .mp3", readBytes(m4a), "Own Title", QString()},
        {"UTF-16 title in a plain order", unmarkedTitle(QStringLiteral("Caf\u00e9")) + mp3,
         QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9 - 8A - 128")},
        {"UTF-16 title in an open order", unmarkedTitle(QStringLiteral("A")) + mp3, "", QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same file, whose base name "File Name" would give itself away if
        // it were used as a title.
        const QString file = path(QStringLiteral("File Name.mp3"));
        writeBytes(file, row.bytes);
        EXPECT_EQ(HVXTag::tagAtPath(file, true)->title(), row.shown);
        auto song = analysedSong(file);
        HVXError error;
        // A null expected title means that the save has to be refused and report so.
        EXPECT_EQ(writeTagIfNeeded(*song, &error), !row.written.isNull());
        if (row.written.isNull()) {
            // A refused save must leave every byte in place, and the song must not take a name
            // from the failed attempt.
            EXPECT_EQ(readBytes(file), row.bytes);
            EXPECT_TRUE(song->name().isEmpty());
        } else {
            EXPECT_EQ(HVXTag::tagAtPath(file, true)->title(), row.written);
            EXPECT_EQ(song->name(), row.written);
        }
    }
}

// A file cut from a stream: its fragments find their audio by file offsets, which the key, tempo
// and title written after an analysis move along with the audio.
TEST_F(HVXDataSongTagsWritingTest, AFragmentedM4AKeepsItsAudio) {
    set(HVXWritesID3TagKey, true);
    set(HVXID3TagValueKey, 1);
    set(HVXID3TagOptionKey, 1);
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXWritesID3TempoFieldKey, true);
    set(HVXTempoPrecisionKey, 0);
    const QString original = path("original.m4a");
    QProcess ffmpeg;
    // Makes two seconds of tone in fragments of 250000 microseconds, about eight of them. With
    // empty_moov the header at the front describes no samples, so a reader depends on the
    // fragments to find the audio.
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac",
                            "-metadata", "title=Song", "-frag_duration", "250000", "-movflags",
                            "frag_keyframe+empty_moov", original});
    ASSERT_TRUE(ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0);
    const QString file = path("Song.m4a");
    // The tag is written to a copy, so that the untouched file can be decoded for comparison.
    ASSERT_TRUE(QFile::copy(original, file));
    writeTagIfNeeded(*analysedSong(file));

    const auto written = HVXTag::tagAtPath(file, true);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title(), "Song - 8A - 128");
    EXPECT_EQ(written->initialKey(), "8A");
    EXPECT_EQ(written->tempo(), 128);
    // ffprobe has to find the title as well, not just the reader belonging to the code that wrote
    // it.
    EXPECT_EQ(probedTags(file).value("title"), "Song - 8A - 128");
    const QByteArray audio = decodedAudio(original);
    // If ffmpeg failed for both files, two empty results would be equal, so the first one must
    // hold audio.
    EXPECT_FALSE(audio.isEmpty());
    EXPECT_EQ(decodedAudio(file), audio);
}

TEST_F(HVXDataSongTagsWritingTest, KeyAndTempoKeepTheValuesOfTagsAtTheEndInView) {
    set(HVXWritesID3KeyFieldKey, true);
    set(HVXWritesID3TempoFieldKey, true);
    set(HVXTempoPrecisionKey, 0);
    // Fills a text with zeros to a fixed width and cuts it if it is longer. Readers look for the
    // version 1 tag in the last 128 bytes, so its fields have to add up: 3 + 3 x 30 + 4 + 28 + 1 +
    // 1 + 1 = 128. The zero behind the shortened comment marks the next byte as the track number.
    const auto field = [](const QByteArray& text, int size) {
        return text.leftJustified(size, '\0', true);
    };
    // Version 1.1: track 3, genre 17 ("Rock").
    const QByteArray id3v1 = "TAG" + field("Song One", 30) + field("Artist One", 30) +
                             field("Album One", 30) + "1999" + field("Warm-up", 28) + '\0' +
                             char(3) + char(17);
    // An APE tag of one item, footer only.
    const QByteArray item = QByteArray("\x04\0\0\0\0\0\0\0Mood\0Dark", 17);
    // The footer takes 32 bytes: its name, then version, size, number of items and flags in
    // little-endian order, and zeros. The size counts the items and the footer, here 17 + 32 = 49.
    // The 17 bytes of the item are its value's length, flags, the name "Mood", a zero and "Dark".
    QByteArray footer = "APETAGEX" + QByteArray(24, '\0');
    qToLittleEndian(quint32(2000), footer.data() + 8);
    qToLittleEndian(quint32(item.size() + footer.size()), footer.data() + 12);
    qToLittleEndian(quint32(1), footer.data() + 16);
    const QByteArray mp3 = untaggedAudio(path("plain.mp3"), HVXFixtureFormat::Mp3Cbr);
    const struct {
        const char* name;
        // In the second file the APE tag stands before the version 1 tag, which has to remain the
        // last 128 bytes.
        QByteArray end;
    } files[] = {{"v1.mp3", id3v1}, {"ape.mp3", item + footer + id3v1}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString filePath = path(file.name);
        writeBytes(filePath, mp3 + file.end);
        // Taken before the writing, so it lists what ffprobe showed of the tags at the end. Those
        // values must still be shown afterwards, along with the new key and tempo.
        QVariantMap expected = probedTags(filePath);
        writeTagIfNeeded(*analysedSong(filePath));

        const auto written = HVXTag::tagAtPath(filePath, true);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->initialKey(), "8A");
        EXPECT_EQ(written->tempo(), 128);
        // The key and tempo go into a new tag at the front, which a reader may prefer to the tags
        // at the end. The older values must therefore be readable with it there.
        EXPECT_EQ(written->title(), "Song One");
        EXPECT_EQ(written->artist(), "Artist One");
        EXPECT_EQ(written->album(), "Album One");
        EXPECT_EQ(written->year(), 1999);
        EXPECT_EQ(written->genre(), "Rock");
        EXPECT_EQ(written->comment(), "Warm-up");

        expected.insert("tkey", "8A");
        expected.insert("tbpm", "128");
        const QVariantMap probed = probedTags(filePath);
        // Goes through the expected tags only, so further ones that ffprobe finds in the new tag
        // do no harm.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            EXPECT_EQ(probed.value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(probed.value("track"), "3");
        // The tags at the end as the file had them, behind the same audio.
        const QByteArray after = readBytes(filePath);
        // The audio and the tags behind it have to be unchanged as one block; the new tag is added
        // before them.
        EXPECT_TRUE(after.endsWith(mp3 + file.end));
        EXPECT_TRUE(after.startsWith("ID3"));
    }
}

TEST_F(HVXDataSongTagsWritingTest, BadFilesAreLoggedAndLeaveTheSongAlone) {
    set(HVXWritesID3TagKey, true);
    set(HVXWritesID3KeyFieldKey, true);
    const QString corrupt = path("corrupt.mp3");
    {
        // The block closes the file and so makes sure that its bytes are on disk before it is
        // read.
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Bytes that hold neither a tag nor any audio.
        f.write(QByteArray(4096, 'x'));
    }
    const QString gone = writeFile("gone.mp3", HVXFixtureFormat::Mp3Cbr, "Song");
    QStringList files = {corrupt, gone};
    // Permissions hold only for other users than root.
    const QString readOnlyFolder = path("folder");
    // Root may write regardless of these permissions, so the two files would be changed and the
    // checks would fail.
    if (::geteuid() != 0) {
        files.append(writeFile("locked.mp3", HVXFixtureFormat::Mp3Cbr, "Song"));
        QFile::setPermissions(files.last(), QFile::ReadOwner);
        QDir().mkpath(readOnlyFolder);
        files.append(writeFile("folder/inside.mp3", HVXFixtureFormat::Mp3Cbr, "Song"));
        // The file inside stays writable itself, but its folder no longer lets files be created or
        // renamed in it.
        QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner);
    }
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        auto song = analysedSong(file);
        // Removed after the song was made, so the song points to a path that existed before.
        if (file == gone) QFile::remove(gone);
        // Differs from the title "Song" in the readable files, so a name taken over despite the
        // failed write would show.
        song->setName(QStringLiteral("Stored"));
        const QByteArray before = digest(file);
        updateFileIfNeeded(*song);
        EXPECT_EQ(song->name(), "Stored");
        EXPECT_EQ(digest(file), before);
    }
    // Without write permission the folder's content could not be deleted when the temporary folder
    // is cleared. For root the folder does not exist and the call has no effect.
    QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(HVXDataSongTagsWritingTest, OverallEnergyIsTheLevelWithTheLongestTotal) {
    // Lengths are added up per level before they are compared: 30 + 15 = 45 s of level 6 beat 40 s
    // of level 7, although the longest single segment has level 7. Levels are held between 0 and
    // 10, so 14 counts as 10 and -2 as 0. Equal totals go to the higher level.
    const struct Row {
        const char* name;
        QList<std::pair<float, double>> segments;  // energy, length
        float expected;
    } rows[] = {
        {"longest wins", {{6, 30}, {7, 40}, {6, 15}}, 6},
        {"a tie goes higher", {{6, 30}, {7, 30}}, 7},
        {"zero lengths change nothing", {{6, 0}, {7, 0}}, 3},
        {"levels are clamped", {{-2, 10}, {14, 20}}, 10},
        {"not a number counts as 0", {{NAN, 20}, {5, 10}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto song = m_database->newLibrarySong();
        // A level that the row without any length has to leave in place and that no other row
        // expects.
        song->setEnergy(3);
        for (const auto& [energy, length] : row.segments) {
            auto segment = m_database->newEnergySegment();
            segment->setEnergy(energy);
            segment->setLength(length);
            segment->setSong(song);
        }
        recalculateOverallEnergyLevel(*song);
        EXPECT_EQ(song->energy(), row.expected);
    }
}

}  // namespace
