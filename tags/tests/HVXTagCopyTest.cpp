/*
 * Checks tag copies between MP3, MP4, WAV, FLAC and AIFF files by writing small real files,
 * copying, and reading the destination back with TagLib. Fixture bytes are made once per name and
 * shared, so files from one fixture start out identical, and the tags a test needs are saved on
 * top. Each set-up file is saved and closed before a copy opens the same path. In the MP3 and WAV
 * tests the source's ID3v2 frames join the destination's, while MP4 items, FLAC fields and the WAV
 * INFO chunk replace what was there.
 */
#include <gtest/gtest.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>

#include "HVXTagTestFiles.h"
#include "HVXTagTestImages.h"
#include "tags/HVXTagCopy.h"
#include "tags/HVXTagWAVFile.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using TagLib::ID3v2::Frame;

// Encodes a fifth of a second of signal on the first call for a name and answers later calls from
// the map. The name alone is the key, so one name must always come with one format: a second
// format under the same name would get the first one's bytes. The reference points into the static
// map, so it outlives the call.
const QByteArray& audioFixture(const char* name, HVXFixtureFormat format) {
    static QMap<QString, QByteArray> made;
    if (!made.contains(name)) {
        HVXSignal signal;
        signal.seconds = 0.2;
        const QString path = HVXTestHome() + "/copy-fixture." + name;
        HVXWriteAudioFixture(path.toStdString(), signal, format);
        made.insert(name, HVXTestReadFile(path));
    }
    return made[name];
}

// The tag takes ownership of the frame in addFrame, so nothing here deletes it. The tests tell
// these GEOB frames apart by description alone; the payload is the same in each.
void addObject(TagLib::ID3v2::Tag* tag, const char* description) {
    auto* object = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    object->setDescription(description);
    object->setObject(TagLib::ByteVector("payload"));
    tag->addFrame(object);
}

void addComment(TagLib::ID3v2::Tag* tag, const char* description, const char* text) {
    auto* comment = new TagLib::ID3v2::CommentsFrame;
    comment->setDescription(description);
    comment->setText(text);
    tag->addFrame(comment);
}

// Lists the descriptions in the tag's frame order, with one entry per frame, so a duplicate left
// by a copy shows as a longer list. Only object and comment frames are recognised: another id
// gives an empty list even when the tag holds such frames.
QStringList descriptionsOf(TagLib::ID3v2::Tag* tag, const char* id) {
    QStringList descriptions;
    for (Frame* frame : tag->frameListMap()[id]) {
        if (auto* object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame)) {
            descriptions << QString::fromStdString(object->description().to8Bit(true));
        } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            descriptions << QString::fromStdString(comment->description().to8Bit(true));
        }
    }
    return descriptions;
}

class HVXTagCopyTest : public HVXTemporaryFolderTest {
protected:
    // An MP3 with the tags that tag() fills; v1 and v2 as asked.
    QString mp3(const QString& name, bool v1, bool v2,
                const std::function<void(TagLib::ID3v2::Tag*)>& fill = {}) {
        const QString file = path(name);
        HVXTestWriteFile(file, HVXTestUntaggedMP3());
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData(), false);
        // Collects the mask of tags to save. With v1 and v2 both asked for it is 1 | 2 = 3; with
        // neither it stays 0, the save is skipped and the file keeps its untagged bytes.
        int tags = 0;
        if (v1) {
            // The title carries the file's name and the tag's version, such as "source.mp3 v1", so
            // a test can tell which file and which tag a copied title came from.
            mpeg.ID3v1Tag(true)->setTitle(TagLib::String(name.toStdString() + " v1"));
            tags |= TagLib::MPEG::File::ID3v1;
        }
        if (v2) {
            TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
            tag->setTitle(TagLib::String(name.toStdString() + " v2"));
            if (fill) fill(tag);
            tags |= TagLib::MPEG::File::ID3v2;
        }
        if (tags) {
            // EXPECT and not ASSERT, because an ASSERT returns without a value and so does not
            // compile in a function that returns a QString. StripNone keeps the save from removing
            // a tag that is not in the mask.
            EXPECT_TRUE(mpeg.save(tags, TagLib::File::StripNone));
        }
        return file;
    }

    QString file(const QString& name, const char* fixture, HVXFixtureFormat format) {
        const QString file = path(name);
        HVXTestWriteFile(file, audioFixture(fixture, format));
        return file;
    }
};

TEST_F(HVXTagCopyTest, ID3CopiesDropNormalisationAndAutotagsAndFollowTheSourceTags) {
    const QString source = mp3("source.mp3", true, true, [](TagLib::ID3v2::Tag* tag) {
        tag->setGenre("House");
        addComment(tag, "iTunNORM", " 0000");
        addComment(tag, "", "kept");
        addObject(tag, "Serato Autotags");
        addObject(tag, "Serato Markers2");
    });
    // The destination starts without an ID3v1 tag, so the one found after the copy can only have
    // been created by it.
    const QString destination = mp3("destination.mp3", false, true);
    ASSERT_TRUE(HVXCopyTagID3(source, destination));
    {
        TagLib::MPEG::File mpeg(QFile::encodeName(destination).constData(), false);
        ASSERT_TRUE(mpeg.hasID3v1Tag());
        EXPECT_EQ(mpeg.ID3v1Tag()->title(), "source.mp3 v1");
        TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
        EXPECT_EQ(tag->header()->majorVersion(), 4u);
        EXPECT_EQ(tag->genre(), "House");
        EXPECT_EQ(descriptionsOf(tag, "GEOB"), QStringList{"Serato Markers2"});
        // One description is left of the two comments: the one whose text is "kept" stays and
        // iTunNORM is gone.
        EXPECT_EQ(descriptionsOf(tag, "COMM"), QStringList{""});
        // One title frame was "destination.mp3 v2" and the other comes from "source.mp3 v2", which
        // makes two: the copy adds frames without removing those of the same id.
        EXPECT_EQ(tag->frameListMap()["TIT2"].size(), 2u) << "moved frames join the destination's";
    }

    struct Row {
        const char* name;
        bool sourceV1, sourceV2;
        bool expectV1, expectV2;
    };
    const Row rows[] = {
        {"v1 only: the destination loses its ID3v2 tag", true, false, true, false},
        {"v2 only: the destination loses its ID3v1 tag", false, true, false, true},
    };
    // Each destination starts with both tags, so a tag missing afterwards was removed by the copy.
    // Both rows use the same two names, and mp3() writes the files again for each row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString from = mp3("from.mp3", row.sourceV1, row.sourceV2);
        const QString to = mp3("to.mp3", true, true);
        ASSERT_TRUE(HVXCopyTagID3(from, to));
        TagLib::MPEG::File mpeg(QFile::encodeName(to).constData(), false);
        EXPECT_EQ(mpeg.hasID3v1Tag(), row.expectV1);
        EXPECT_EQ(mpeg.hasID3v2Tag(), row.expectV2);
    }

    // A source with no tag at all is the exception to the rows above: it does not strip the
    // destination. Comparing whole files also catches a rewrite that keeps the same tags but
    // changes other bytes.
    const QString untagged = mp3("untagged.mp3", false, false);
    const QString untouched = mp3("untouched.mp3", true, true);
    const QByteArray before = HVXTestReadFile(untouched);
    EXPECT_TRUE(HVXCopyTagID3(untagged, untouched));
    EXPECT_EQ(HVXTestReadFile(untouched), before);
}

TEST_F(HVXTagCopyTest, MP4ItemsReachMP3FramesAndAnotherMP4) {
    const QString source = file("source.m4a", "m4a", HVXFixtureFormat::M4aAac);
    {
        TagLib::MP4::File mp4(QFile::encodeName(source).constData(), false);
        TagLib::MP4::Tag* tag = mp4.tag();
        tag->setTitle("Title");
        tag->setItem("trkn", TagLib::MP4::Item(3, 12));
        // A tempo of zero must give no TBPM frame in the MP3, while the track pair 3 and 12
        // becomes the text "3/12" and the true flag becomes "1".
        tag->setItem("tmpo", TagLib::MP4::Item(0));
        tag->setItem("cpil", TagLib::MP4::Item(true));
        tag->setItem("----:com.apple.iTunes:iTunNORM", TagLib::StringList("0000"));
        const QByteArray png = HVXTestEncodedImage(HVXTestImage(4, 4), "png");
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG,
                                            TagLib::ByteVector(png.constData(), png.size())));
        tag->setItem("covr", covers);
        ASSERT_TRUE(mp4.save());
    }

    const QString mp3Destination = mp3("destination.mp3", false, false);
    ASSERT_TRUE(HVXCopyTagMP42ID3(source, mp3Destination));
    {
        TagLib::MPEG::File mpeg(QFile::encodeName(mp3Destination).constData(), false);
        TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag();
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title(), "Title");
        ASSERT_EQ(tag->frameListMap()["TRCK"].size(), 1u);
        EXPECT_EQ(tag->frameListMap()["TRCK"].front()->toString(), "3/12");
        EXPECT_TRUE(tag->frameListMap()["TBPM"].isEmpty());
        ASSERT_EQ(tag->frameListMap()["TCMP"].size(), 1u);
        EXPECT_EQ(tag->frameListMap()["TCMP"].front()->toString(), "1");
        const TagLib::ID3v2::FrameList pictures = tag->frameListMap()["APIC"];
        // Must be an ASSERT: front() on an empty list is undefined, and the cast below relies on
        // an APIC frame being there.
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())->mimeType(),
                  "image/png");
    }

    const QString mp4Destination = file("destination.m4a", "m4a", HVXFixtureFormat::M4aAac);
    {
        TagLib::MP4::File mp4(QFile::encodeName(mp4Destination).constData(), false);
        // An album item that the source is not given, so it shows whether old items are cleared.
        // The octal escape ends after three digits; a hexadecimal one would also take in the "a"
        // of "alb".
        mp4.tag()->setItem("\251alb", TagLib::StringList("Gone"));
        ASSERT_TRUE(mp4.save());
    }
    ASSERT_TRUE(HVXCopyTagMP4(source, mp4Destination));
    TagLib::MP4::File from(QFile::encodeName(source).constData(), false);
    TagLib::MP4::File to(QFile::encodeName(mp4Destination).constData(), false);
    // The expected names are read from the saved source, so items the encoder itself wrote count
    // too. TagLib's map is sorted by key, so both lists come in the same order and can be compared
    // directly. Only names are compared, not values.
    QStringList expected;
    for (const auto& item : from.tag()->itemMap()) {
        if (item.first != "----:com.apple.iTunes:iTunNORM") {
            expected << QString::fromStdString(item.first.to8Bit(true));
        }
    }
    QStringList copied;
    for (const auto& item : to.tag()->itemMap()) {
        copied << QString::fromStdString(item.first.to8Bit(true));
    }
    EXPECT_EQ(copied, expected);
}

TEST_F(HVXTagCopyTest, NothingToCopyOrBadPathsLeaveTheDestinationAlone) {
    const QString wavSource = file("source.wav", "wav", HVXFixtureFormat::Wav16);
    const QString wavDestination = file("destination.wav", "wav", HVXFixtureFormat::Wav16);
    const QByteArray wavBefore = HVXTestReadFile(wavDestination);
    EXPECT_TRUE(HVXCopyTagWAV(wavSource, wavDestination));
    EXPECT_EQ(HVXTestReadFile(wavDestination), wavBefore);

    const QString mp3Destination = mp3("destination.mp3", true, true);
    const QByteArray mp3Before = HVXTestReadFile(mp3Destination);
    const QString notAudio = path("notes.mp3");
    HVXTestWriteFile(notAudio, "just some text, not audio at all");
    using Copy = bool (*)(const QString&, const QString&);
    // TagLib reads any bytes as MPEG, AIFF or WAV with no tags: nothing to copy, so true.
    struct Row {
        // The result is the copy's return value, and logged says whether it wrote anything to
        // stderr. An empty path fails silently, a missing or invalid file fails with a message,
        // and a source without tags succeeds silently.
        const char* name;
        Copy copy;
        QString source;
        QString destination;
        bool result;
        bool logged;
    };
    const Row rows[] = {
        {"empty source path", HVXCopyTagID3, QString(), mp3Destination, false, false},
        {"empty destination path", HVXCopyTagFLAC, mp3Destination, QString(), false, false},
        {"missing source", HVXCopyTagID3, path("missing.mp3"), mp3Destination, false, true},
        {"missing AIFF source", HVXCopyTagAIFF, path("missing.aiff"), mp3Destination, false, true},
        {"missing WAV destination", HVXCopyTagWAV, wavSource, path("missing.wav"), false, true},
        {"MP4 source not valid", HVXCopyTagMP42ID3, notAudio, mp3Destination, false, true},
        {"MP4 destination not valid", HVXCopyTagMP4, notAudio, mp3Destination, false, true},
        {"FLAC destination not valid", HVXCopyTagFLAC, notAudio, mp3Destination, false, true},
        {"source not audio", HVXCopyTagID3, notAudio, mp3Destination, true, false},
        {"AIFF source not audio", HVXCopyTagAIFF, notAudio, mp3Destination, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Googletest allows one stderr capture at a time, so each must be ended by
        // GetCapturedStderr before the next row. An ASSERT between the two could return early and
        // leave the capture running.
        testing::internal::CaptureStderr();
        EXPECT_EQ(row.copy(row.source, row.destination), row.result);
        EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), row.logged);
        // Checked after every row, also where this file is the source or takes no part, since the
        // rows share it and a change in one would spoil the next.
        EXPECT_EQ(HVXTestReadFile(mp3Destination), mp3Before);
    }
    // A failed copy must not create the destination it could not find.
    EXPECT_FALSE(QFile::exists(path("missing.wav")));
}

TEST_F(HVXTagCopyTest, WAVCopiesTheListChunkAndMovesID3Frames) {
    using TagLib::RIFF::WAV::File;
    // Returns the INFO chunk's bytes by value, since the file and stream end with the call. The
    // stream is declared first because the file reads through it and must be destroyed before it.
    const auto infoChunkOf = [](const QString& wav) {
        TagLib::FileStream stream(QFile::encodeName(wav).constData(), true);
        return TagLib::RIFF::WAV::HVXFile(&stream, false).infoChunk();
    };
    const QString source = file("source.wav", "wav", HVXFixtureFormat::Wav16);
    {
        File wav(QFile::encodeName(source).constData(), false);
        wav.InfoTag()->setTitle("Info title");
        wav.InfoTag()->setArtist("Info artist");
        wav.ID3v2Tag()->setTitle("ID3 title");
        addObject(wav.ID3v2Tag(), "Serato Autotags");
        addObject(wav.ID3v2Tag(), "Serato Markers2");
        ASSERT_TRUE(wav.save(File::AllTags));
    }
    const TagLib::ByteVector sourceInfo = infoChunkOf(source);
    // Without this, a source whose chunk was never written would match an equally empty
    // destination below, and the comparison would prove nothing.
    ASSERT_FALSE(sourceInfo.isEmpty());

    struct Row {
        const char* name;
        bool ownTags;
    };
    for (const Row& row : {Row{"untagged destination", false},
                           Row{"destination with its own INFO and ID3 tags", true}}) {
        SCOPED_TRACE(row.name);
        const QString destination = file("destination.wav", "wav", HVXFixtureFormat::Wav16);
        if (row.ownTags) {
            File wav(QFile::encodeName(destination).constData(), false);
            wav.InfoTag()->setTitle("Old info title");
            wav.InfoTag()->setGenre("Old genre");
            wav.ID3v2Tag()->setArtist("Own artist");
            ASSERT_TRUE(wav.save(File::AllTags));
        }
        ASSERT_TRUE(HVXCopyTagWAV(source, destination));
        EXPECT_EQ(infoChunkOf(destination), sourceInfo);
        File wav(QFile::encodeName(destination).constData(), false);
        EXPECT_EQ(wav.InfoTag()->title(), "Info title");
        EXPECT_EQ(wav.InfoTag()->artist(), "Info artist");
        // The row with its own tags had "Old genre" here and the source sets none, so the INFO
        // chunk is replaced whole and not merged field by field.
        EXPECT_EQ(wav.InfoTag()->genre(), "");
        TagLib::ID3v2::Tag* tag = wav.ID3v2Tag();
        EXPECT_EQ(tag->title(), "ID3 title");
        // Unlike the INFO fields, ID3 frames are merged: the source has no artist frame, so the
        // destination's own artist survives.
        EXPECT_EQ(tag->artist(), row.ownTags ? "Own artist" : "");
        EXPECT_EQ(descriptionsOf(tag, "GEOB"), QStringList{"Serato Markers2"});
    }
}

TEST_F(HVXTagCopyTest, FLACAndAIFFCopiesCarryFieldsAndFrames) {
    const QString flacSource = file("source.flac", "flac", HVXFixtureFormat::Flac16);
    const QString flacDestination = file("destination.flac", "flac", HVXFixtureFormat::Flac16);
    {
        TagLib::FLAC::File flac(QFile::encodeName(flacSource).constData(), false);
        // Passing true creates the comment if the file has none; the next line can then rely on it
        // being there.
        flac.xiphComment(true)->addField("TITLE", "Source title");
        flac.xiphComment()->addField("KEY", "payload");
        ASSERT_TRUE(flac.save());
        TagLib::FLAC::File other(QFile::encodeName(flacDestination).constData(), false);
        other.xiphComment(true)->addField("ALBUM", "Replaced");
        ASSERT_TRUE(other.save());
    }
    ASSERT_TRUE(HVXCopyTagFLAC(flacSource, flacDestination));
    {
        TagLib::FLAC::File flac(QFile::encodeName(flacDestination).constData(), false);
        // The map belongs to the open file's comment, so the reference is good only while flac
        // lives.
        const TagLib::Ogg::FieldListMap& fields = flac.xiphComment()->fieldListMap();
        EXPECT_EQ(fields["TITLE"], TagLib::StringList("Source title"));
        EXPECT_EQ(fields["KEY"], TagLib::StringList("payload"));
        EXPECT_FALSE(fields.contains("ALBUM")) << "the source's fields replace the destination's";
    }

    const QString aiffSource = file("source.aiff", "aiff", HVXFixtureFormat::Aiff16);
    const QString aiffDestination = file("destination.aiff", "aiff", HVXFixtureFormat::Aiff16);
    {
        TagLib::RIFF::AIFF::File aiff(QFile::encodeName(aiffSource).constData(), false);
        aiff.tag()->setTitle("Source title");
        aiff.tag()->setGenre("House");
        addObject(aiff.tag(), "Serato Autotags");
        addObject(aiff.tag(), "Serato Markers2");
        ASSERT_TRUE(aiff.save());
    }
    ASSERT_TRUE(HVXCopyTagAIFF(aiffSource, aiffDestination));
    TagLib::RIFF::AIFF::File aiff(QFile::encodeName(aiffDestination).constData(), false);
    EXPECT_EQ(aiff.tag()->title(), "Source title");
    EXPECT_EQ(aiff.tag()->genre(), "House");
    // The AIFF copy filters objects as the MP3 and WAV copies do: of the two added, only the
    // markers arrive.
    EXPECT_EQ(descriptionsOf(aiff.tag(), "GEOB"), QStringList{"Serato Markers2"});
}

}  // namespace
