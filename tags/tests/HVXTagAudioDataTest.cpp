// Saving tags never touches the audio, nor what other programs wrote: every format's audio
// packets, read with libavformat, hash the same before and after saves, and other programs' items
// come back byte for byte.
extern "C" {
#include <libavformat/avformat.h>
}
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "HVXTagTestFiles.h"
#include "HVXTagTestFixtures.h"
#include "tags/HVXTag.h"
#include "tags/HVXTagBase64.h"
#include "tags/HVXTagCustomProperty.h"
#include "tags/HVXTagSeratoCues.h"
#include "tags/HVXTagSeratoPayload.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// SHA-1 over the payload of every packet of the file's best audio stream; empty on failure.
QByteArray audioPacketHash(const QString& path) {
    AVFormatContext* format = nullptr;
    // When opening fails, libavformat leaves no context to close, so this return needs no cleanup.
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return {};
    QByteArray result;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // With no audio stream this is negative: the loop below then reads nothing, packets stays
        // 0 and the result stays empty.
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        QCryptographicHash hash(QCryptographicHash::Sha1);
        int packets = 0;
        while (stream >= 0 && av_read_frame(format, packet) >= 0) {
            // libavformat hands out cover art as packets of a stream of its own; counting those
            // would make the hash depend on the tag.
            if (packet->stream_index == stream) {
                // Only the payload goes in, not the packet's position or timestamps, so audio that
                // a longer tag pushes further back in the file still hashes the same.
                hash.addData(
                    QByteArrayView(reinterpret_cast<const char*>(packet->data), packet->size));
                ++packets;
            }
            // Each packet read holds a reference that must be dropped before the next read, also
            // for packets of other streams.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // A hash over no bytes is still a full 20-byte digest, so without the count a file with no
        // readable packets would look like a good one.
        if (packets > 0) result = hash.result();
    }
    avformat_close_input(&format);
    return result;
}

class HVXTagAudioDataTest : public HVXTemporaryFolderTest {};

// Each format goes through two saves that set text, key, tempo and cues, and both are held against
// the hash taken before the first, so a change in either shows.
TEST_F(HVXTagAudioDataTest, SavesLeaveEveryFormatsAudioPacketsAlone) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.seconds = 2.0;
    const struct {
        const char* name;
        HVXFixtureFormat format;
    } formats[] = {
        {"cbr.mp3", HVXFixtureFormat::Mp3Cbr},   {"vbr.mp3", HVXFixtureFormat::Mp3Vbr},
        {"aac.m4a", HVXFixtureFormat::M4aAac},   {"alac.m4a", HVXFixtureFormat::M4aAlac},
        {"song.flac", HVXFixtureFormat::Flac16}, {"song.wav", HVXFixtureFormat::Wav16},
        {"song.aiff", HVXFixtureFormat::Aiff16},
    };
    const auto cues = std::make_shared<const QList<HVXTagCuePoint>>(
        QList<HVXTagCuePoint>{{1.5, QStringLiteral("Drop")}, {12.25, QString()}});
    for (const auto& row : formats) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.name));
        ASSERT_FALSE(HVXWriteAudioFixture(file.toStdString(), signal, row.format).empty());
        const QByteArray before = audioPacketHash(file);
        // Two failed reads would give two equal empty hashes, and the comparisons below would pass
        // without having read any audio.
        ASSERT_FALSE(before.isEmpty());
        // Taken before the first save, so that a save which puts a new file in place of the old
        // one can't lose the mode unnoticed.
        const QFile::Permissions mode = QFileInfo(file).permissions();

        // The title holds 200 x's in round 1 and 400 in round 2, so the second save meets a file
        // that already has a tag and has to fit in a longer one.
        for (int round = 1; round <= 2; ++round) {
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            tag->setTitle(QStringLiteral("Title %1").arg(QString(round * 200, QLatin1Char('x'))));
            tag->setArtist(QStringLiteral("Artist"));
            tag->setComment(QStringLiteral("8A - Energy 7"));
            tag->setInitialKey(QStringLiteral("8A"));
            tag->setTempo(124);
            tag->setHvxKey(HVXTagKey::keyWithKey(QStringLiteral("8A"), 94));
            tag->setSeratoCuePoints(cues);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
            EXPECT_EQ(audioPacketHash(file), before) << "round " << round;
            EXPECT_EQ(QFileInfo(file).permissions(), mode);
        }
        std::shared_ptr<HVXTag> reread = HVXTag::tagAtPath(file, true);
        ASSERT_TRUE(reread);
        // Shows that the saves did write: one that reported success and left the file alone would
        // pass every check above.
        EXPECT_TRUE(reread->title().startsWith(QStringLiteral("Title ")));
    }
}

// Chooses how items are stored: ID3v2 frames in MP3, WAV and AIFF, Xiph fields and picture blocks
// in FLAC, named items in MP4. addForeignItems and foreignItems each switch over it and must agree
// on a container's items.
enum class Container { MP3, WAV, AIFF, FLAC, MP4 };

TagLib::ByteVector bytesOf(const QByteArray& bytes) {
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

// Makes a deep copy, so the items stay valid after the TagLib file they came from is closed; the
// explicit size keeps zero bytes.
QByteArray qbytes(const TagLib::ByteVector& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A Serato current-marker entry block holding a cue, a loop, a flip, the track colour and the
// BPM lock (version bytes first).
QByteArray seratoEntries() {
    // An entry is its name, a zero byte, the body's length in 32 bits and the body: BPMLOCK below
    // has a length of 1 and the single byte 01.
    const auto entry = [](const char* name, const QByteArray& body) {
        QByteArray bytes(name);
        bytes.append('\0');
        HVXTagSeratoAppendUInt32(bytes, uint32_t(body.size()));
        return bytes + body;
    };
    return QByteArray("\x01\x01", 2) + entry("COLOR", QByteArray::fromHex("00ff99ff")) +
           HVXTagSeratoCuePoint(0, 1500, "Intro").cuePointData() +
           entry("LOOP", QByteArray::fromHex("0000000001f400000fa0ffffffff0027aae1000000") +
                             QByteArray("Roll\0", 5)) +
           entry("FLIP", QByteArray::fromHex("000001") + "Flip" + QByteArray::fromHex("000100")) +
           entry("BPMLOCK", QByteArray::fromHex("01")) + QByteArray(1, '\0');
}

// The version bytes come twice: plain in front of the text, and again as the first bytes inside
// the Base64.
QByteArray seratoRaw() { return QByteArray("\x01\x01", 2) + HVXTagEncodeBase64(seratoEntries()); }

const TagLib::ByteVector kPictureData = bytesOf(HVXTestSolidImageData(0x336699, "PNG"));
const QByteArray kAdtlList = "LIST" + QByteArray::fromHex("12000000") + "adtl" + "labl" +
                             QByteArray::fromHex("06000000") + "\x01\0\0\0A\0";

// Frames of other programs, and Serato's current markers with their loops and flips.
void addForeignFrames(TagLib::ID3v2::Tag& tag) {
    auto* object = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame();
    object->setDescription("foreign object");
    object->setMimeType("application/octet-stream");
    object->setObject(bytesOf(QByteArray::fromHex("00ff10")));
    tag.addFrame(object);
    auto* priv = new TagLib::ID3v2::PrivateFrame();
    priv->setOwner("com.example.foreign");
    priv->setData(bytesOf("private bytes"));
    tag.addFrame(priv);
    tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame("foreign text", {"value"},
                                                                TagLib::String::UTF8));
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
    picture->setDescription("foreign picture");
    picture->setMimeType("image/png");
    picture->setPicture(kPictureData);
    tag.addFrame(picture);
    auto* serato = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame();
    serato->setDescription("Serato Markers2");
    serato->setMimeType("application/octet-stream");
    serato->setObject(bytesOf(seratoRaw()));
    tag.addFrame(serato);
}

// The Serato object gives false in the first branch, and a frame of a class not listed here gives
// false at the end; neither is then compared byte for byte.
bool isForeign(TagLib::ID3v2::Frame* frame) {
    if (auto* object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame)) {
        return object->description().startsWith("foreign");
    }
    if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
        return text->description().startsWith("foreign");
    }
    if (auto* priv = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame)) {
        return priv->owner().startsWith("com.example.foreign");
    }
    if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
        return picture->description().startsWith("foreign");
    }
    return false;
}

// What other programs keep: each foreign item's bytes, and the Serato markers without their cues.
QList<QByteArray> foreignItems(Container container, const QString& path) {
    QList<QByteArray> items;
    const QByteArray name = QFile::encodeName(path);
    QByteArray serato;
    // ID3 objects hold the markers raw; the FLAC and MP4 cases read them as text and switch this
    // to Encoded before the shared decoding at the end.
    HVXTagSeratoForm form = HVXTagSeratoForm::Raw;
    const auto frames = [&](TagLib::ID3v2::Tag* tag) {
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
            if (isForeign(frame)) items.append(qbytes(frame->render()));
        }
        for (TagLib::ID3v2::Frame* frame : tag->frameList("GEOB")) {
            auto* object = static_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame);
            if (object->description() == "Serato Markers2") serato = qbytes(object->object());
        }
    };
    switch (container) {
        case Container::MP3: {
            TagLib::MPEG::File file(name.constData(), false);
            frames(file.ID3v2Tag(true));
            break;
        }
        case Container::WAV: {
            TagLib::RIFF::WAV::File file(name.constData(), false);
            frames(file.ID3v2Tag());
            // The label list lies outside the ID3 tag, so it is looked for in the raw file.
            const QByteArray bytes = HVXTestReadFile(path);
            items.append(bytes.contains(kAdtlList) ? kAdtlList : QByteArray("no adtl list"));
            break;
        }
        case Container::AIFF: {
            TagLib::RIFF::AIFF::File file(name.constData(), false);
            frames(file.tag());
            break;
        }
        case Container::FLAC: {
            TagLib::FLAC::File file(name.constData(), false);
            for (const auto& field : file.xiphComment(true)->fieldListMap()) {
                if (field.first.startsWith("FOREIGN")) {
                    // A field's values are joined with a space: the two of FOREIGN_LIST give
                    // "FOREIGN_LIST=one two", so losing one of them shows.
                    items.append(QByteArray::fromStdString(field.first.to8Bit(true) + "=" +
                                                           field.second.toString().to8Bit(true)));
                }
            }
            for (TagLib::FLAC::Picture* picture : file.pictureList()) {
                items.append(qbytes(picture->render()));
            }
            serato = QByteArray::fromStdString(
                file.xiphComment(true)->fieldListMap()["SERATO_MARKERS_V2"].toString().to8Bit());
            form = HVXTagSeratoForm::Encoded;
            break;
        }
        case Container::MP4: {
            TagLib::MP4::File file(name.constData(), false);
            for (const auto& item : file.tag()->itemMap()) {
                if (item.first.startsWith("----:com.example.foreign")) {
                    items.append(QByteArray::fromStdString(
                        item.first.to8Bit(true) + "=" +
                        item.second.toStringList().toString().to8Bit(true)));
                }
            }
            for (const TagLib::MP4::CoverArt& cover : file.tag()->item("covr").toCoverArtList()) {
                items.append(qbytes(cover.data()));
            }
            serato = QByteArray::fromStdString(file.tag()
                                                   ->item("----:com.serato.dj:markersv2")
                                                   .toStringList()
                                                   .toString()
                                                   .to8Bit());
            form = HVXTagSeratoForm::Encoded;
            break;
        }
    }
    std::optional<HVXTagSeratoMarker> marker = HVXTagSeratoCues::marker(serato, form);
    // Cues are meant to change between calls, so they are dropped before the markers are written
    // out for comparison; otherwise a cue write would look like damage to another program's data.
    if (marker) marker->setCuePoints({});
    items.append(marker ? marker->markerData() : QByteArray("no Serato markers"));
    return items;
}

// Returns void because ASSERT_TRUE can only be used in such a function. A failure ends this helper
// alone; the caller then goes on to its own checks.
void addForeignItems(Container container, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    switch (container) {
        case Container::MP3: {
            TagLib::MPEG::File file(name.constData(), false);
            addForeignFrames(*file.ID3v2Tag(true));
            ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
            break;
        }
        case Container::WAV: {
            // Another program's label list behind the samples, then the ID3 chunk.
            QByteArray bytes = HVXTestReadFile(path);
            bytes.append(kAdtlList);
            // The RIFF size at byte 4 counts all but the first 8 bytes, so a file of 1000 bytes
            // stores 992. It has to cover the added bytes before TagLib opens the file and walks
            // its chunks.
            qToLittleEndian(quint32(bytes.size() - 8), bytes.data() + 4);
            HVXTestWriteFile(path, bytes);
            TagLib::RIFF::WAV::File file(name.constData(), false);
            addForeignFrames(*file.ID3v2Tag());
            ASSERT_TRUE(file.save());
            break;
        }
        case Container::AIFF: {
            TagLib::RIFF::AIFF::File file(name.constData(), false);
            addForeignFrames(*file.tag());
            ASSERT_TRUE(file.save());
            break;
        }
        case Container::FLAC: {
            TagLib::FLAC::File file(name.constData(), false);
            file.xiphComment(true)->addField("FOREIGN_APP", "value");
            file.xiphComment(true)->addField("FOREIGN_LIST", "one");
            // addField replaces a field's values unless told not to; without false here "two"
            // would push out "one".
            file.xiphComment(true)->addField("FOREIGN_LIST", "two", false);
            // Xiph comments hold text, so the markers go in as encoded text, the form foreignItems
            // expects for FLAC.
            file.xiphComment(true)->addField(
                "SERATO_MARKERS_V2",
                TagLib::String(
                    HVXTagSeratoEncodeWithHeader("Serato Markers2", seratoRaw()).toStdString()));
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/png");
            picture->setType(TagLib::FLAC::Picture::BackCover);
            picture->setData(kPictureData);
            // The file takes ownership of the picture, so it is not deleted here.
            file.addPicture(picture);
            ASSERT_TRUE(file.save());
            break;
        }
        case Container::MP4: {
            TagLib::MP4::File file(name.constData(), false);
            file.tag()->setItem("----:com.example.foreign:data",
                                TagLib::MP4::Item(TagLib::StringList("value")));
            file.tag()->setItem(
                "----:com.serato.dj:markersv2",
                TagLib::MP4::Item(TagLib::StringList(TagLib::String(
                    HVXTagSeratoEncodeWithHeader("Serato Markers2", seratoRaw()).toStdString()))));
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, kPictureData));
            file.tag()->setItem("covr", TagLib::MP4::Item(covers));
            ASSERT_TRUE(file.save());
            break;
        }
    }
}

// The three writes run one after another on the same file, and each result is held against the one
// baseline, taken after the foreign items went in, so damage by an early write shows in later
// rounds too.
TEST_F(HVXTagAudioDataTest, OtherProgramsItemsSurviveCueAndTagWrites) {
    HVXSignal signal;
    signal.seconds = 1.0;
    const struct {
        const char* name;
        HVXFixtureFormat format;
        Container container;
    } rows[] = {
        {"song.mp3", HVXFixtureFormat::Mp3Cbr, Container::MP3},
        {"song.wav", HVXFixtureFormat::Wav16, Container::WAV},
        {"song.aiff", HVXFixtureFormat::Aiff16, Container::AIFF},
        {"song.flac", HVXFixtureFormat::Flac16, Container::FLAC},
        {"song.m4a", HVXFixtureFormat::M4aAac, Container::MP4},
    };
    const auto cues = std::make_shared<const QList<HVXTagCuePoint>>(
        QList<HVXTagCuePoint>{{1.5, QStringLiteral("Drop")}, {12.25, QString()}});
    // Order counts: the clear has the cues of the write before it to remove.
    const std::pair<const char*, std::function<void(HVXTag&)>> writes[] = {
        {"cue write", [&](HVXTag& tag) { tag.setSeratoCuePoints(cues); }},
        {"cue clear", [](HVXTag& tag) { tag.setSeratoCuePoints(HVXMakeCuePointList({})); }},
        {"tag write",
         [](HVXTag& tag) {
             tag.setTitle(QStringLiteral("Title"));
             tag.setInitialKey(QStringLiteral("8A"));
             tag.setTempo(124);
             tag.setHvxKey(HVXTagKey::keyWithKey(QStringLiteral("8A"), 94));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.name));
        ASSERT_FALSE(HVXWriteAudioFixture(file.toStdString(), signal, row.format).empty());
        addForeignItems(row.container, file);
        const QByteArray audio = audioPacketHash(file);
        ASSERT_FALSE(audio.isEmpty());
        const QList<QByteArray> foreign = foreignItems(row.container, file);
        // MP4 gives the fewest: one named item, one cover and the markers. FLAC gives 4, two
        // fields, a picture and the markers, and the ID3 containers at least 5.
        ASSERT_GE(foreign.size(), 3);
        // Markers that could not be read would give this same text before and after, and their
        // loss would go unseen.
        ASSERT_NE(foreign.last(), "no Serato markers");

        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(name);
            std::shared_ptr<HVXTag> tag = HVXTag::tagAtPath(file);
            ASSERT_TRUE(tag);
            write(*tag);
            HVXError error;
            ASSERT_TRUE(tag->save(&error)) << error.localizedDescription().toStdString();
            EXPECT_EQ(foreignItems(row.container, file), foreign);
            EXPECT_EQ(audioPacketHash(file), audio);
        }
    }
}

}  // namespace
