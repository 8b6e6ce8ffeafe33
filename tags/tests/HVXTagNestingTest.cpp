// Files whose atoms or chapter frames nest far deeper than any song file's, however their tags are
// written and wherever their format keeps them, are refused with the reason before TagLib (which
// reads both by recursion) sees them: nothing reads them, nothing writes them, the file stays as
// it was. Files nested as real ones are, up to the limit, read and saved.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTagCopy.h"
#include "tags/HVXTagDescription.h"
#include "tests/support/HVXDeepTags.h"

namespace {

// Both reasons are compared whole with what unreadableReason returns, so a change of the wording
// or the limit there has to be made here too.
const QString kDeepAtoms =
    QStringLiteral("its MP4 atoms nest deeper than 64 levels, far deeper than any song file's");
const QString kDeepFrames = QStringLiteral(
    "its ID3v2 frames nest deeper than 64 levels (chapters within chapters), far deeper than any "
    "song file's");

using Copy = bool (*)(const QString&, const QString&);

// A song file of a format: how it holds an ID3v2 tag, and the tag copy of the format with a
// file to copy from that has a tag.
struct Format {
    const char* extension;
    // Null for MP4, whose rows put atoms into the file through withAtoms instead; a row with kMP4
    // must not call it.
    std::function<QByteArray(const QByteArray& tag)> withTag;
    Copy copy;
    // The WAV, AIFF and FLAC sources go back through withTag of the very constant they initialise,
    // which works because they run only inside a test, after that constant is complete.
    std::function<QByteArray()> source;
};

QByteArray m4a() { return HVXTestAudioFile(HVXFixtureFormat::M4aAac, "fixture-song.m4a"); }

QByteArray withAtoms(const QByteArray& atoms) {
    // An empty result is reported as a failed expectation but still returned, so the calling row
    // goes on with an empty file.
    const QByteArray file = HVXWithAtomsInMovie(m4a(), atoms);
    EXPECT_FALSE(file.isEmpty()) << "the fixture's movie atom ends the file";
    return file;
}

QByteArray titleTag() {
    return HVXTestID3Tag(3, HVXTestID3Frame(3, "TIT2", HVXTestLatin1Text("Copied")));
}

const Format kMP3{"mp3", [](const QByteArray& tag) { return tag + HVXTestUntaggedMP3(); },
                  &HVXCopyTagID3, [] { return titleTag() + HVXTestUntaggedMP3(); }};
const Format kMP4{"m4a", nullptr, &HVXCopyTagMP4, &m4a};
const Format kWAV{"wav",
                  [](const QByteArray& tag) {
                      return HVXTestAppendChunk(
                          HVXTestAudioFile(HVXFixtureFormat::Wav16, "fixture-song.wav"),
                          HVXTestRiffChunk("id3 ", tag), false);
                  },
                  &HVXCopyTagWAV, [] { return kWAV.withTag(titleTag()); }};
const Format kAIFF{"aiff",
                   [](const QByteArray& tag) {
                       return HVXTestAppendChunk(
                           HVXTestAudioFile(HVXFixtureFormat::Aiff16, "fixture-song.aiff"),
                           HVXTestAiffChunk("ID3 ", tag), true);
                   },
                   &HVXCopyTagAIFF, [] { return kAIFF.withTag(titleTag()); }};
// The tag goes in front of the whole FLAC file, as for MP3, while WAV and AIFF carry it in a chunk
// of their own.
const Format kFLAC{"flac",
                   [](const QByteArray& tag) {
                       return tag + HVXTestAudioFile(HVXFixtureFormat::Flac16, "fixture-song.flac");
                   },
                   &HVXCopyTagFLAC, [] { return kFLAC.withTag(titleTag()); }};

QByteArray chapterTag(int version, int depth, const QByteArray& id = "CHAP") {
    return HVXTestID3Tag(version, HVXNestedChapterFrames(version, depth, id), 64);
}

// A chapter whose element id holds a byte unsynchronisation escapes, embedding the frames, in a
// version 2.4 tag unsynchronised as a whole: its embedded frames line up only once undone.
QByteArray unsynchronisedChapterTag(const QByteArray& frames) {
    // The element id is the byte 0xff and its terminating zero, followed by 16 bytes of times and
    // offsets. Unsynchronisation turns ff 00 into ff 00 00, so the 18 bytes before the embedded
    // frames become 19 and a reader that skips the undoing looks for them one byte too early. The
    // explicit length 2 keeps the zero, which a plain C string would lose.
    const QByteArray chapter =
        HVXTestID3Frame(4, "CHAP", QByteArray("\xff\0", 2) + QByteArray(16, '\0') + frames);
    return HVXTestUnsynchronisedTag(HVXTestID3Tag(4, chapter, 64));
}

// A chapter whose contents (a data length and zlib's stream) unpack to the frames.
QByteArray compressedChapterTag(const QByteArray& frames) {
    const QByteArray contents = QByteArray("c\0", 2) + QByteArray(16, '\0') + frames;
    // qCompress puts a 4-byte length of its own before the zlib stream; mid(4) drops it, since the
    // frame states the length in another form.
    const QByteArray packed = qCompress(contents).mid(4);
    // The flag byte 0x09 joins compression (0x08) and the data length indicator (0x01). The length
    // before the stream is that of the unpacked contents, sync-safe as version 2.4 stores it.
    return HVXTestID3Tag(
        4,
        HVXTestID3Frame(4, "CHAP", HVXTestSyncSafe(quint32(contents.size())) + packed,
                        QByteArray("\0\x09", 2)),
        64);
}

class HVXTagNesting : public HVXTemporaryFolderTest {
protected:
    // Hidden files count too, so a temporary file left behind by a refused operation would show up
    // in the comparison.
    QStringList names() const {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

}  // namespace

TEST_F(HVXTagNesting, FilesNestingTooDeepAreRefusedWithTheReasonAndLeftAsTheyWere) {
    // These depths are far past the limit, while two rows sit just over it: 64 "udta" atoms inside
    // the movie atom make 65 levels, and 65 chapters make 65 because the tag itself is not
    // counted.
    constexpr int kAtoms = 200000;
    constexpr int kFrames = 20000;
    const struct {
        const char* label;
        const Format& format;
        // Built when its row runs, so a failed expectation in withAtoms is reported under that
        // row's label.
        std::function<QByteArray()> file;
        QString reason;
    } rows[] = {
        {"user data atoms 200,000 deep", kMP4,
         [] { return withAtoms(HVXNestedAtoms(kAtoms, {"udta"}, HVXAtomSizes::Plain)); },
         kDeepAtoms},
        {"track, media, sample table and description atoms with 64-bit sizes", kMP4,
         [] {
             return withAtoms(HVXNestedAtoms(kAtoms, {"trak", "mdia", "minf", "stbl", "stsd"},
                                             HVXAtomSizes::Wide));
         },
         kDeepAtoms},
        {"metadata and item lists each running to the end of the file", kMP4,
         [] {
             return withAtoms(HVXNestedAtoms(kAtoms, {"meta", "ilst"}, HVXAtomSizes::ToEnd));
         },
         kDeepAtoms},
        {"one atom past the limit", kMP4,
         [] { return withAtoms(HVXNestedAtoms(64, {"udta"}, HVXAtomSizes::Plain)); }, kDeepAtoms},
        {"CHAP frames 20,000 deep in a version 2.3 tag", kMP3,
         [] { return kMP3.withTag(chapterTag(3, kFrames)); }, kDeepFrames},
        {"CTOC frames 20,000 deep in a version 2.4 tag", kMP3,
         [] { return kMP3.withTag(chapterTag(4, kFrames, "CTOC")); }, kDeepFrames},
        {"chapters in a tag unsynchronised as a whole", kMP3,
         [] { return kMP3.withTag(unsynchronisedChapterTag(HVXNestedChapterFrames(4, 1000))); },
         kDeepFrames},
        {"chapters in a compressed chapter", kMP3,
         [] { return kMP3.withTag(compressedChapterTag(HVXNestedChapterFrames(4, kFrames))); },
         kDeepFrames},
        {"chapters behind an empty frame, where TagLib's reading of the tag stops", kMP3,
         [] {
             return kMP3.withTag(HVXTestID3Tag(
                 3, HVXTestID3Frame(3, "TXXX", "") + HVXNestedChapterFrames(3, kFrames), 64));
         },
         kDeepFrames},
        {"a tag behind bytes that are no MPEG frame, where TagLib finds it", kMP3,
         [] { return QByteArray(700, 'x') + kMP3.withTag(chapterTag(3, kFrames)); }, kDeepFrames},
        {"one chapter past the limit", kMP3, [] { return kMP3.withTag(chapterTag(4, 65)); },
         kDeepFrames},
        {"chapters in a WAV file's ID3 chunk", kWAV,
         [] { return kWAV.withTag(chapterTag(3, kFrames)); }, kDeepFrames},
        {"chapters in an AIFF file's ID3 chunk", kAIFF,
         [] { return kAIFF.withTag(chapterTag(4, kFrames)); }, kDeepFrames},
        {"chapters in the ID3v2 tag before a FLAC stream", kFLAC,
         [] { return kFLAC.withTag(chapterTag(3, kFrames)); }, kDeepFrames},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The folder goes away with the files of the row before, so the listing at the end of the
        // loop sees this row's files alone; it has to be made again before anything is written.
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString file = path(QStringLiteral("deep.") + row.format.extension);
        const QString source = path(QStringLiteral("source.") + row.format.extension);
        const QByteArray bytes = row.file();
        HVXTestWriteFile(file, bytes);
        HVXTestWriteFile(source, row.format.source());

        // The reasons are also checked in the log, so the capture has to start before the first
        // read and end before the messages are counted.
        testing::internal::CaptureStderr();
        // Neither value of the second argument may get past the depth check.
        EXPECT_FALSE(HVXTag::tagAtPath(file, true));
        EXPECT_FALSE(HVXTag::tagAtPath(file, false));
        // The deep file is the destination here and the source is well formed, so the refusal can
        // only come from the file that would be written.
        EXPECT_FALSE(row.format.copy(source, file));
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        // One message for each of the two tagAtPath calls. The copy words its refusal differently,
        // so it adds nothing to this count and is matched on its own below.
        EXPECT_EQ(log.count(QStringLiteral("HVXTag: cannot read '%1': %2").arg(file, row.reason)),
                  2)
            << log.toStdString();
        EXPECT_EQ(
            log.count(QStringLiteral("destination file not valid '%1': %2").arg(file, row.reason)),
            1)
            << log.toStdString();
        EXPECT_EQ(HVXTag::unreadableReason(file), row.reason);
        // The description gives the reason in place of the tag's contents, ended by a newline.
        EXPECT_EQ(HVXTagDescription(file), row.reason + '\n');
        EXPECT_EQ(HVXTestReadFile(file), bytes);
        // The expected order is the sorted one, "deep" before "source"; any third name means
        // something was left in the folder.
        EXPECT_EQ(names(), QStringList({QFileInfo(file).fileName(), QFileInfo(source).fileName()}));
    }
}

// FFmpeg's demuxer gives up on atoms nested far less deep than the limit, so the save of an M4A
// nested to it cannot check its audio and is refused; the tag still reads.
TEST_F(HVXTagNesting, FilesNestedAsRealOnesAreUpToTheLimitReadAndSaved) {
    // A table of contents of two chapters, each chapter and the table embedding a title.
    const QByteArray title = HVXTestID3Frame(4, "TIT2", HVXTestLatin1Text("Part"));
    // The contents table holds its id "toc" with a zero, a flags byte, the child count 2 and the
    // two child ids: 4 + 1 + 1 + 10 = 16 bytes. The literal is split after \x02 because the "c" of
    // "chp0" is a hex digit and would be taken into the escape. The lengths are explicit because
    // the data holds zero bytes.
    const QByteArray chapters =
        HVXTestID3Frame(4, "CTOC",
                        QByteArray("toc\0\x03\x02"
                                   "chp0\0chp1\0",
                                   16) +
                            title) +
        HVXTestID3Frame(4, "CHAP", QByteArray("chp0\0", 5) + QByteArray(16, '\0') + title) +
        HVXTestID3Frame(4, "CHAP", QByteArray("chp1\0", 5) + QByteArray(16, '\0') + title);
    // The rows at the limit mirror those just past it in the test above: 63 "udta" atoms inside
    // the movie atom make exactly 64 levels, and 64 chapters are still accepted.
    const struct {
        const char* label;
        const Format& format;
        QByteArray file;
        // When false, the tag must still open and take the edit; only the save is expected to
        // fail.
        bool saves = true;
    } rows[] = {
        {"an M4A as ffmpeg writes it", kMP4, m4a()},
        {"an M4A nested to the limit", kMP4,
         withAtoms(HVXNestedAtoms(63, {"udta"}, HVXAtomSizes::Plain)), false},
        {"an MP3 of two chapters and their table of contents", kMP3,
         kMP3.withTag(HVXTestID3Tag(4, chapters, 64))},
        {"an MP3 whose chapters nest to the limit", kMP3, kMP3.withTag(chapterTag(4, 64))},
        {"a WAV file whose chapters nest to the limit", kWAV, kWAV.withTag(chapterTag(3, 64))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString file = path(QStringLiteral("song.") + row.format.extension);
        HVXTestWriteFile(file, row.file);
        const std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
        ASSERT_TRUE(tag);
        tag->setTitle(QStringLiteral("Saved"));
        EXPECT_EQ(tag->save(nullptr), row.saves);
        // A refused save must leave the bytes alone, and there is no new title to look for, so the
        // row ends here.
        if (!row.saves) {
            EXPECT_EQ(HVXTestReadFile(file), row.file);
            continue;
        }
        // Reads the file anew, so the title checked is the one the save wrote and not the one set
        // on the first object.
        const std::shared_ptr<HVXTag> again = HVXTag::tagAtPath(file, true);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->title(), QStringLiteral("Saved"));
    }
}
