// Saves of every back end on files other programs wrote: each edit reads back through ffmpeg's
// readers, independent of TagLib, with the decoded audio unchanged; every ID3v2 frame the edit did
// not touch keeps its bytes, the ID3v2 tag its version and the ID3v1 tag its year.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "HVXTagID3TestBytes.h"
#include "HVXTagTestFiles.h"
#include "HVXTagTestPrograms.h"
#include "tags/HVXTag.h"
#include "tests/support/HVXTestSupport.h"

namespace {
// The ID3v2 tag of a file of the kind: the leading tag of an MP3 or FLAC, the ID3 chunk of a WAV
// or AIFF.
enum class Kind { Mp3, Wav, Aiff, M4a, Flac };

QByteArray id3TagOf(Kind kind, const QByteArray& file) {
    switch (kind) {
        case Kind::Mp3:
        case Kind::Flac:
            return HVXTestLeadingTag(file);
        case Kind::Wav: {
            const QByteArray upper = HVXTestChunkBody(file, "ID3 ", false);
            return upper.isNull() ? HVXTestChunkBody(file, "id3 ", false) : upper;
        }
        case Kind::Aiff:
            return HVXTestChunkBody(file, "ID3 ", true);
        default:
            return QByteArray();
    }
}

// A tag as DJ software writes it: Latin-1 and UTF-16 text, a numeric genre, a comment, padding,
// and a private frame on request (ffmpeg reads no ID3 text of a WAV file holding one).
QByteArray handTag(int version, const QByteArray& genreFrameBody, bool privateFrame) {
    QByteArray frames =
        HVXTestID3Frame(version, "TIT2", HVXTestLatin1Text("Song")) +
        HVXTestID3Frame(version, "TPE1", HVXTestUTF16Text(QStringLiteral("Ärtist ♪"))) +
        HVXTestID3Frame(version, "TCON", genreFrameBody) +
        HVXTestID3Frame(version, "COMM", QByteArray("\0eng\0Old comment", 16)) +
        HVXTestID3Frame(version, "TBPM", HVXTestLatin1Text("100"));
    if (privateFrame) {
        frames += HVXTestID3Frame(version, "PRIV", QByteArray("com.example\0\x01\x02\x03", 15));
    }
    return HVXTestID3Tag(version, frames, 64);
}

struct Sample {
    const char* name;
    Kind kind;
    QByteArray bytes;
};

struct Edit {
    const char* name;
    std::function<void(HVXTag&)> apply;
    QVariantMap expected;        // ffmpeg's names (lower case) and values
    QList<QByteArray> frameIds;  // the ID3v2 frames the edit may change
};

// A share of a format's samples: every parts-th one from part on.
struct Share {
    Kind kind;
    int part = 0;
    int parts = 1;
};

class HVXTagSavesReadBackTest : public HVXTemporaryFolderTest {
protected:
    // The share's samples, each file made only when its share is asked for.
    QList<Sample> samples(const Share& share) {
        const QString where = folder();
        // The pieces several samples share, made once.
        const auto once = [](std::function<QByteArray()> make) {
            auto made = std::make_shared<std::optional<QByteArray>>();
            return [made, make = std::move(make)] {
                if (!*made) *made = make();
                return **made;
            };
        };
        const auto mp3 = once([where] {
            return HVXTestAfterLeadingTag(
                HVXTestFFmpegFile(where, "plain.mp3", {"-c:a", "libmp3lame", "-write_id3v2", "0"}));
        });
        // Without the INFO list ffmpeg writes: ffmpeg reads a WAV's ID3 chunk only when there is
        // none.
        const auto wav = once([where] {
            return HVXTestFFmpegFile(
                where, "plain.wav",
                {"-c:a", "pcm_s16le", "-fflags", "+bitexact", "-flags:a", "+bitexact"});
        });
        const QStringList metadata = {"-metadata",     "title=Song", "-metadata",
                                      "artist=Artist", "-metadata",  "genre=(13)"};
        const auto flac =
            once([where, metadata] { return HVXTestFFmpegFile(where, "song.flac", metadata); });
        const QByteArray utf16Genre = HVXTestUTF16Text(QStringLiteral("13"));
        const QByteArray latin1Genre = HVXTestLatin1Text("(13)");
        const auto byFFmpeg = [where](const char* name, const QStringList& arguments) {
            return [where, name, arguments] { return HVXTestFFmpegFile(where, name, arguments); };
        };
        struct Maker {
            const char* name;
            Kind kind;
            std::function<QByteArray()> make;
        };
        const QList<Maker> makers = {
            {"2.3 MP3 by ffmpeg", Kind::Mp3,
             byFFmpeg("v3.mp3",
                      QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3"} + metadata)},
            {"2.4 MP3 by ffmpeg", Kind::Mp3,
             byFFmpeg("v4.mp3",
                      QStringList{"-c:a", "libmp3lame", "-id3v2_version", "4"} + metadata)},
            {"2.3 MP3, UTF-16 numeric genre", Kind::Mp3,
             [=] { return handTag(3, utf16Genre, true) + mp3(); }},
            {"2.4 MP3, Latin-1 numeric genre", Kind::Mp3,
             [=] { return handTag(4, latin1Genre, true) + mp3(); }},
            // Its UTF-16 byte-order marks and private frame hold bytes to unsynchronise.
            {"2.4 MP3 unsynchronised as a whole", Kind::Mp3,
             [=] { return HVXTestUnsynchronisedTag(handTag(4, utf16Genre, true)) + mp3(); }},
            {"2.3 MP3 by ffmpeg with an ID3v1 year 0", Kind::Mp3,
             byFFmpeg("year0.mp3", QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3",
                                               "-write_id3v1", "1", "-metadata", "date=0"} +
                                       metadata)},
            {"WAV with a 2.3 chunk", Kind::Wav,
             [=] {
                 return HVXTestAppendChunk(
                     wav(), HVXTestRiffChunk("id3 ", handTag(3, latin1Genre, false)), false);
             }},
            {"WAV with a 2.4 chunk", Kind::Wav,
             [=] {
                 return HVXTestAppendChunk(
                     wav(), HVXTestRiffChunk("ID3 ", handTag(4, utf16Genre, false)), false);
             }},
            {"AIFF with a 2.3 chunk by ffmpeg", Kind::Aiff,
             byFFmpeg("v3.aiff",
                      QStringList{"-write_id3v2", "1", "-id3v2_version", "3"} + metadata)},
            {"AIFF with a 2.4 chunk by ffmpeg", Kind::Aiff,
             byFFmpeg("v4.aiff",
                      QStringList{"-write_id3v2", "1", "-id3v2_version", "4"} + metadata)},
            {"M4A by ffmpeg", Kind::M4a,
             byFFmpeg("song.m4a", QStringList{"-c:a", "aac"} + metadata)},
            {"FLAC by ffmpeg", Kind::Flac, flac},
            // ffmpeg's 2.3 tag with a full date (TYER and TDAT) in front; an ID3v1 tag holding
            // no more than a year that reads as none.
            {"FLAC with a 2.3 tag in front and an ID3v1 year 0", Kind::Flac,
             [=] {
                 return HVXTestLeadingTag(
                            HVXTestFFmpegFile(where, "date.mp3",
                                              QStringList{"-c:a", "libmp3lame", "-id3v2_version",
                                                          "3", "-metadata", "date=2001-03-05"} +
                                                  metadata)) +
                        flac() + HVXTestID3v1Tag("", "0");
             }},
        };
        QList<Sample> made;
        int ofKind = 0;
        for (const Maker& maker : makers) {
            if (maker.kind == share.kind && ofKind++ % share.parts == share.part)
                made.append({maker.name, maker.kind, maker.make()});
        }
        return made;
    }

    static QList<Edit> edits() {
        return {
            {"no change", [](HVXTag&) {}, {{"title", "Song"}}, {}},
            {"ASCII title",
             [](HVXTag& tag) { tag.setTitle("New Song"); },
             {{"title", "New Song"}},
             {"TIT2"}},
            // What the analysis writes.
            {"key and tempo",
             HVXTestSetKeyAndTempo,
             {{"key", "8A"}, {"tempo", "124"}},
             {"TKEY", "TBPM"}},
            {"Latin-1 title",
             [](HVXTag& tag) { tag.setTitle(QStringLiteral("Señor")); },
             {{"title", QStringLiteral("Señor")}},
             {"TIT2"}},
            {"symbol comment",
             [](HVXTag& tag) { tag.setComment(QStringLiteral("Peak – 8A ✓")); },
             {{"comment", QStringLiteral("Peak – 8A ✓")}},
             {"COMM"}},
            {"CJK album",
             [](HVXTag& tag) { tag.setAlbum(QStringLiteral("東京")); },
             {{"album", QStringLiteral("東京")}},
             {"TALB"}},
        };
    }
};

// ffmpeg's name of a field in a file of the kind; empty where it shows none.
QString probedName(Kind kind, const QString& field) {
    if (field == "key") {
        return kind == Kind::M4a || kind == Kind::Flac ? "initialkey" : "tkey";
    }
    if (field == "tempo") {
        return kind == Kind::M4a ? "" : kind == Kind::Flac ? "bpm" : "tbpm";
    }
    return field;
}

// Whether an M4A file's "tmpo" item holds the tempo (ffmpeg does not read it): the item's data
// atom, integer flags, and the value as 16 bits.
bool holdsMp4Tempo(const QByteArray& file, quint16 tempo) {
    const QByteArray item = "tmpo" + HVXTestBigEndian32(18) + "data" +
                            QByteArray::fromHex("0000001500000000") + char(tempo >> 8) +
                            char(tempo & 0xff);
    return file.contains(item);
}

struct Saved {
    const Sample* sample;
    const Edit* edit;
    QString file;
    qsizetype original;  // the sample's unsaved copy, among the originals
};
}  // namespace

// One format a test, the MP3 samples in two: each well under a minute's work under the
// sanitizers on a busy machine.
class HVXTagSavesReadBackOfKind : public HVXTagSavesReadBackTest,
                                  public ::testing::WithParamInterface<Share> {};

INSTANTIATE_TEST_SUITE_P(EachFormat, HVXTagSavesReadBackOfKind,
                         ::testing::Values(Share{Kind::Mp3, 0, 2}, Share{Kind::Mp3, 1, 2},
                                           Share{Kind::Wav}, Share{Kind::Aiff}, Share{Kind::M4a},
                                           Share{Kind::Flac}));

TEST_P(HVXTagSavesReadBackOfKind, EditsReadBackAndUntouchedFramesKeepTheirBytes) {
    const QList<Sample> files = samples(GetParam());
    ASSERT_FALSE(files.isEmpty());
    const QList<Edit> changes = edits();
    QList<Saved> saved;
    QStringList originals;
    for (const Sample& sample : files) {
        const char* extension[] = {"mp3", "wav", "aiff", "m4a", "flac"};
        originals.append(path(QStringLiteral("original-%1.%2")
                                  .arg(originals.size())
                                  .arg(extension[int(sample.kind)])));
        HVXTestWriteFile(originals.last(), sample.bytes);
        for (const Edit& edit : changes) {
            SCOPED_TRACE(std::string(sample.name) + ", " + edit.name);
            const QString file =
                path(QStringLiteral("%1.%2").arg(saved.size()).arg(extension[int(sample.kind)]));
            HVXTestWriteFile(file, sample.bytes);
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            edit.apply(*tag);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
            saved.append({&sample, &edit, file, originals.size() - 1});
        }
    }
    QStringList paths = originals;
    for (const Saved& one : saved) paths.append(one.file);
    const QList<QVariantMap> probes = HVXTestFFmpegTags(paths, folder());
    QList<QByteArray> audio;
    for (const QString& original : originals) audio.append(HVXTestDecodedAudio(original));
    for (qsizetype i = 0; i < saved.size(); ++i) {
        const Sample& sample = *saved[i].sample;
        const Edit& edit = *saved[i].edit;
        SCOPED_TRACE(std::string(sample.name) + ", " + edit.name);
        const QByteArray after = HVXTestReadFile(saved[i].file);
        const QVariantMap& tags = probes[originals.size() + i];
        QVariantMap expectedTags = probes[saved[i].original];
        for (auto it = edit.expected.begin(); it != edit.expected.end(); ++it) {
            const QString name = probedName(sample.kind, it.key());
            if (name.isEmpty()) {
                EXPECT_TRUE(holdsMp4Tempo(after, quint16(it->toUInt())));
            } else {
                EXPECT_EQ(tags.value(name).toString(), it->toString()) << it.key().toStdString();
                expectedTags.insert(name, *it);
            }
        }
        EXPECT_EQ(HVXTestDecodedAudio(saved[i].file), audio[saved[i].original]);
        // A WAV, AIFF or FLAC save with nothing to change leaves the file as it was.
        if (edit.frameIds.isEmpty() && sample.kind != Kind::Mp3 && sample.kind != Kind::M4a) {
            EXPECT_EQ(after, sample.bytes);
        }
        // An MP3 or WAV reads back with every other value as before.
        if (sample.kind == Kind::Mp3 || sample.kind == Kind::Wav) EXPECT_EQ(tags, expectedTags);
        // The ID3v1 year field, which the edits do not set, as the file had it.
        const QByteArray id3v1 = HVXTestTrailingID3v1Tag(sample.bytes);
        if (!id3v1.isEmpty()) {
            EXPECT_EQ(HVXTestTrailingID3v1Tag(after).mid(93, 4), id3v1.mid(93, 4));
        }
        // The numeric genre as ffmpeg names it.
        if (sample.kind == Kind::Mp3 || sample.kind == Kind::Aiff || sample.kind == Kind::Wav) {
            EXPECT_EQ(tags.value("genre").toString(), "Pop");
        }
        const QByteArray before = id3TagOf(sample.kind, sample.bytes);
        if (before.isEmpty()) continue;
        // Its version and flags (an unsynchronised tag stays so).
        const QByteArray tagAfter = id3TagOf(sample.kind, after);
        EXPECT_EQ(tagAfter.left(6), before.left(6));
        const auto framesBefore = HVXTestID3Frames(before);
        const auto framesAfter = HVXTestID3Frames(tagAfter);
        ASSERT_TRUE(framesBefore && framesAfter);
        QList<QByteArray> written;
        for (const auto& frame : *framesAfter) written.append(frame.second);
        for (const auto& [id, bytes] : *framesBefore) {
            if (!edit.frameIds.contains(id)) {
                EXPECT_TRUE(written.contains(bytes)) << "frame " << id.toStdString();
            }
        }
        // The key in a frame of the tag's version (marked unsynchronised in such a tag).
        if (edit.frameIds.contains("TKEY")) {
            const QByteArray flags((before[5] & 0x80) != 0 ? "\0\2" : "\0\0", 2);
            EXPECT_TRUE(written.contains(HVXTestID3Frame(before[3], "TKEY",
                                                         QByteArray("\0"
                                                                    "8A",
                                                                    3),
                                                         flags)));
        }
    }
}
