/*
 * Checks the functions that find, read and rewrite the information frame at the front of an MP3.
 * The suite encodes one stereo and one mono file into a temporary folder and shares them between
 * tests; tests that update a file work on a copy, so the shared files keep the encoder's bytes.
 * Expected values are worked out from those bytes: the ID3 tag is skipped, the first MPEG frame is
 * found and the frames are counted. Updates are checked both in the record they return and in a
 * fresh load, and several tests also compare the file's bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audiofile/HVXAudioFile.h"
#include "audiofile/HVXLameInfoHeader.h"
#include "tests/support/HVXAudioFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, not an error, so callers that need
    // content must check for it.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Bytes to skip to get past an ID3v2 tag, or 0 without one, so the result can serve directly as an
// offset. The size is stored as four groups of seven bits and leaves out the 10-byte header: size
// bytes 0, 0, 2, 1 give 2 * 128 + 1 + 10 = 267.
size_t id3Size(const Bytes& b) {
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return 0;
    return (size_t{b[6]} << 21 | size_t{b[7]} << 14 | size_t{b[8]} << 7 | b[9]) + 10;
}

// The MPEG frames of a file from its first one on.
std::vector<uint32_t> frameHeaders(const Bytes& file) {
    const Bytes audio(file.begin() + static_cast<long>(id3Size(file)), file.end());
    std::vector<uint32_t> headers;
    int64_t position = FindMp3Data(audio.data(), static_cast<int64_t>(audio.size()));
    // A search that finds nothing returns -1 and skips the loop. Near the end Read4Bytes gives 0
    // instead of reading past the data; that has no sync, so the size is 0 and the walk stops.
    while (position >= 0) {
        const uint32_t header =
            Read4Bytes(audio.data(), static_cast<int64_t>(audio.size()), position);
        const int32_t size = GetMpegFrameSize(header);
        if (size == 0) break;
        headers.push_back(header);
        // Each frame's size leads to the next header. A size of 0 has to end the loop above, since
        // the position would otherwise stay put for good.
        position += size;
    }
    return headers;
}

// A fixture file with the facts the tests expect of it. The tag follows the 4-byte frame header
// and the side information, so its offset depends on MPEG version and channel count: 4 + 32 = 36
// for MPEG-1 stereo, 4 + 9 = 13 for MPEG-2 mono.
struct Mp3 {
    std::string path;
    int64_t frames = 0;  // of the signal encoded
    int tagOffset = 0;   // from the frame start
    int samplesPerFrame = 0;
};

}  // namespace

// Holds the encoded files as static state, so encoding happens once for the suite and not before
// each test. The shared files must stay unchanged; a test that writes takes a copy first.
class HVXLameInfoHeaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        HVXSignal stereo;
        stereo.seconds = 1.0;
        s_stereo = {HVXWriteAudioFixture(s_folder->filePath("stereo.mp3").toStdString(), stereo,
                                         HVXFixtureFormat::Mp3Cbr),
                    44100, 36, 1152};
        HVXSignal mono;
        // At 22050 Hz the encoder writes MPEG-2, whose layer III frames hold 576 samples instead
        // of 1152.
        mono.sampleRate = 22050;
        mono.channels = 1;
        mono.seconds = 1.0;
        s_mono = {HVXWriteAudioFixture(s_folder->filePath("mono.mp3").toStdString(), mono,
                                       HVXFixtureFormat::Mp3Vbr),
                  22050, 13, 576};
    }
    // Destroying the folder object deletes the folder with the fixtures and the copies in it.
    static void TearDownTestSuite() { s_folder.reset(); }

    // A fresh copy of a fixture to change.
    static std::string copy(const Mp3& mp3, const std::string& name) {
        const std::string path = s_folder->filePath(QString::fromStdString(name)).toStdString();
        // Overwrites an earlier copy of the same name, so a loop that reuses one name starts each
        // row from the encoder's bytes.
        writeBytes(path, readBytes(mp3.path));
        return path;
    }
    static std::string file(const std::string& name) {
        return s_folder->filePath(QString::fromStdString(name)).toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline Mp3 s_stereo;
    static inline Mp3 s_mono;
};

TEST_F(HVXLameInfoHeaderTest, FrameHeaderHelpers) {
    const struct {
        const char* name;
        uint32_t header;
        int32_t size;
        bool valid;
    } rows[] = {
        {"MPEG-1 layer III 128k 44.1k", 0xFFFB9000, 417, true},
        {"same, padded", 0xFFFB9200, 418, true},
        {"MPEG-1 layer III 192k 48k", 0xFFFBB400, 576, true},
        {"MPEG-2 layer III 64k 22.05k", 0xFFF38000, 208, true},
        {"MPEG 2.5 layer III 8k 8k", 0xFFE31800, 72, true},
        {"MPEG-1 layer II 128k 44.1k", 0xFFFD8000, 417, true},
        {"MPEG-1 layer I 128k 44.1k", 0xFFFF4000, 136, true},
        {"free format", 0xFFFB0000, 0, true},
        {"bit-rate index 15", 0xFFFBF000, 0, false},
        {"sample-rate index 3", 0xFFFB9C00, 0, false},
        {"layer 0", 0xFFF99000, 0, false},
        {"no sync", 0xFFDB9000, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetMpegFrameSize(row.header), row.size);
        EXPECT_EQ(CheckHeader(row.header), row.valid);
    }
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(Read4Bytes(bytes, 5, 1), 0x02030405u);
    EXPECT_EQ(Read3Bytes(bytes, 5, 0), 0x010203u);
    // Four bytes from offset 2 would need a sixth byte. A read that does not fit, or starts before
    // the data, gives 0.
    EXPECT_EQ(Read4Bytes(bytes, 5, 2), 0u);
    EXPECT_EQ(Read4Bytes(bytes, 5, -1), 0u);
    EXPECT_EQ(FindMp3Data(bytes, 4), -1);
}

TEST_F(HVXLameInfoHeaderTest, LoadsTheEncodersTag) {
    for (const Mp3* mp3 : {&s_stereo, &s_mono}) {
        SCOPED_TRACE(mp3->path);
        ASSERT_FALSE(mp3->path.empty());
        const Bytes bytes = readBytes(mp3->path);
        const size_t id3 = id3Size(bytes);
        const int64_t start =
            FindMp3Data(bytes.data() + id3, static_cast<int64_t>(bytes.size() - id3));
        ASSERT_GE(start, 0);
        // FindMp3Data was given the data after the ID3 tag, so that tag's size is added back to
        // reach the place in the file.
        const char* tag =
            reinterpret_cast<const char*>(bytes.data() + id3 + start + mp3->tagOffset);
        EXPECT_TRUE(std::memcmp(tag, "Info", 4) == 0 || std::memcmp(tag, "Xing", 4) == 0);

        const HVXLameInfoHeader header = HVXLameInfoHeaderLoad(mp3->path.c_str());
        EXPECT_TRUE(header.layer3Found);
        EXPECT_TRUE(header.hasLameTag);
        EXPECT_EQ(std::string(header.encoderVersion).substr(0, 3), "Lav");
        EXPECT_EQ(header.encoderDelay, 576);
        EXPECT_EQ(header.totalDelay, 576 + 529);
        EXPECT_FALSE(header.writeFailed);
        // The encoder's delay and padding fill the frames around the signal exactly.
        const auto frames = static_cast<int64_t>(frameHeaders(bytes).size()) - 1;
        EXPECT_EQ(frames * mp3->samplesPerFrame - header.encoderDelay - header.encoderPadding,
                  mp3->frames);
    }
    // MPEG-1: an "Info" frame in plain stereo before joint-stereo audio.
    const HVXLameInfoHeader stereo = HVXLameInfoHeaderLoad(s_stereo.path.c_str());
    EXPECT_TRUE(stereo.isInfo);
    EXPECT_TRUE(stereo.crcValid);
    EXPECT_EQ(stereo.channelMode, 1);
    EXPECT_TRUE(stereo.infoFrameDiffers);
    // The CRC is left unchecked for this file: the encoder's own is not valid here, and a later
    // test checks that an update mends it.
    const HVXLameInfoHeader mono = HVXLameInfoHeaderLoad(s_mono.path.c_str());
    EXPECT_TRUE(mono.isXing);
    EXPECT_EQ(mono.channelMode, 3);
    EXPECT_FALSE(mono.infoFrameDiffers);
}

// What the audio-file layer trims from the start and the end of a gapless MP3 is what the tag
// says: the delay plus the decoder's 529 samples, and the padding less them.
TEST_F(HVXLameInfoHeaderTest, AgreesWithWhatTheReaderTrims) {
    const HVXLameInfoHeader header = HVXLameInfoHeaderLoad(s_stereo.path.c_str());
    const auto frames = static_cast<int64_t>(frameHeaders(readBytes(s_stereo.path)).size()) - 1;
    HVXAudioFile* file = nullptr;
    ASSERT_EQ(HVXAudioFileOpen(&file, s_stereo.path.c_str()), 0);
    SInt64 length = 0;
    EXPECT_EQ(HVXAudioFileGetLengthFrames(file, &length), 0);
    HVXAudioFileDispose(file);
    // With 40 audio frames this is 46080 - 1105 - 875 = 44100: the 529 samples only move from the
    // end to the start, so the length is that of the signal.
    EXPECT_EQ(length, frames * s_stereo.samplesPerFrame - header.totalDelay -
                          (header.encoderPadding - 529));
}

TEST_F(HVXLameInfoHeaderTest, UpdatesWriteOnlyTheChangedRange) {
    const Bytes original = readBytes(s_stereo.path);
    // Position of the information frame in the whole file, the lower limit for bytes an update may
    // change.
    const size_t frameStart =
        id3Size(original) +
        static_cast<size_t>(FindMp3Data(original.data() + id3Size(original),
                                        static_cast<int64_t>(original.size() - id3Size(original))));
    const std::string encoder = HVXLameInfoHeaderLoad(s_stereo.path.c_str()).encoderVersion;
    // Negative delay or padding keeps the file's value, here 576 and 1404. Larger values stop at
    // 4095, the most a 12-bit field holds. A version longer than nine characters is cut, and a
    // shorter one must leave nothing of the old text behind it.
    const struct {
        const char* name;
        const char* version;  // null: keep
        int32_t delay, padding;
        bool validCrc;
        int32_t loadedDelay, loadedPadding;
        bool crcValid;
        const char* loadedVersion;  // null: the encoder's
    } rows[] = {
        {"delay and padding", nullptr, 576, 1152, true, 576, 1152, true, nullptr},
        {"invalid CRC", nullptr, 576, 1152, false, 576, 1152, false, nullptr},
        {"clamped", nullptr, 5000, 9999, true, 4095, 4095, true, nullptr},
        {"kept", nullptr, -7, -1, true, 576, 1404, true, nullptr},
        {"long version", "LAME3.100xyz", -1, -1, true, 576, 1404, true, "LAME3.100"},
        {"short version", "Lavf1", -1, -1, true, 576, 1404, true, "Lavf1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = copy(s_stereo, "update.mp3");
        const HVXLameInfoHeader updated =
            HVXLameInfoHeaderUpdate(path.c_str(), false, row.version != nullptr, row.version,
                                    row.delay, row.padding, false, false, false, row.validCrc);
        const HVXLameInfoHeader loaded = HVXLameInfoHeaderLoad(path.c_str());
        EXPECT_FALSE(updated.writeFailed);
        EXPECT_TRUE(updated.hasLameTag);
        // The returned record and a fresh load must agree, which shows that the values reported
        // are the ones that reached the file.
        for (const HVXLameInfoHeader* h : {&updated, &loaded}) {
            EXPECT_EQ(h->encoderDelay, row.loadedDelay);
            EXPECT_EQ(h->encoderPadding, row.loadedPadding);
            EXPECT_EQ(h->totalDelay, row.loadedDelay + 529);
            EXPECT_STREQ(h->encoderVersion,
                         row.loadedVersion ? row.loadedVersion : encoder.c_str());
        }
        EXPECT_EQ(loaded.crcValid, row.crcValid);

        const Bytes changed = readBytes(path);
        // An update works in place: a changed length would shift the audio and make the comparison
        // by index below meaningless.
        ASSERT_EQ(changed.size(), original.size());
        for (size_t i = 0; i < changed.size(); ++i) {
            if (changed[i] == original[i]) continue;
            ASSERT_GE(i, frameStart) << "byte " << i;
            // The tag starts 36 bytes into the frame and is 156 bytes long, so a change at or past
            // byte 192 of the frame would be in bytes the update has no business with.
            ASSERT_LT(i, frameStart + 36 + 156) << "byte " << i;
        }
    }
}

TEST_F(HVXLameInfoHeaderTest, TagIdLameRemovalAndChannelModes) {
    const std::string xing = copy(s_stereo, "xing.mp3");
    HVXLameInfoHeader h = HVXLameInfoHeaderUpdate(xing.c_str(), true, false, nullptr, -1, -1, false,
                                                  true, true, true);
    EXPECT_TRUE(h.isXing);
    EXPECT_FALSE(h.hasLameTag);
    h = HVXLameInfoHeaderLoad(xing.c_str());
    EXPECT_TRUE(h.isXing);
    EXPECT_FALSE(h.isInfo);
    EXPECT_FALSE(h.hasLameTag);
    // Without the LAME part the record still gives a delay of 576, and so a total of 1105, but the
    // padding of 1404 is gone and reads as 0.
    EXPECT_EQ(h.encoderDelay, 576);
    EXPECT_EQ(h.encoderPadding, 0);
    EXPECT_EQ(h.totalDelay, 1105);

    // The information frame takes the audio's joint stereo: the tag stays where it is.
    const std::string joint = copy(s_stereo, "joint.mp3");
    // Plain and joint stereo have side information of the same size in MPEG-1, 32 bytes, so the
    // tag is still found at offset 36 after the mode changes.
    h = HVXLameInfoHeaderUpdate(joint.c_str(), false, false, nullptr, -1, -1, false, false, false,
                                true);
    EXPECT_FALSE(h.infoFrameDiffers);
    h = HVXLameInfoHeaderLoad(joint.c_str());
    EXPECT_FALSE(h.infoFrameDiffers);
    EXPECT_TRUE(h.hasLameTag);
    EXPECT_TRUE(h.crcValid);

    // Single channel to dual channel would move the tag: the frame keeps its mode. The update's
    // CRC also mends the one the encoder left.
    const std::string mono = copy(s_mono, "mono.mp3");
    // In MPEG-2 the side information grows from 9 to 17 bytes with a second channel. Readers would
    // then look for the tag at offset 21 while it stands at 13.
    h = HVXLameInfoHeaderUpdate(mono.c_str(), false, false, nullptr, -1, -1, true, false, false,
                                true);
    EXPECT_FALSE(h.infoFrameDiffers);
    h = HVXLameInfoHeaderLoad(mono.c_str());
    EXPECT_TRUE(h.isXing);
    EXPECT_TRUE(h.hasLameTag);
    EXPECT_EQ(h.channelMode, 3);
    EXPECT_TRUE(h.crcValid);
}

TEST_F(HVXLameInfoHeaderTest, BadInputGivesTheRecordAsFarAsItGot) {
    const Bytes mp3 = readBytes(s_stereo.path);
    Bytes noise(65536);
    uint32_t seed = 12345;
    // The fixed seed gives the same noise on every run. The top byte is used because the low bits
    // of such a generator repeat after short periods.
    for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
    // Four size bytes of 0x7F are the largest size the tag can state, 268435455, far more than the
    // file holds.
    Bytes hugeId3 = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    hugeId3.insert(hugeId3.end(), mp3.begin(), mp3.end());
    const size_t id3 = id3Size(mp3);
    // The tag needs 36 + 156 bytes of its frame; 100 bytes after the ID3 tag end inside it.
    const Bytes cut(mp3.begin(), mp3.begin() + static_cast<long>(id3 + 100));
    // Four MPEG-1 layer II frames, "Info" where a layer III tag would stand.
    Bytes layer2;
    for (int i = 0; i < 4; ++i) {
        // The three header bytes set below, with a zero fourth, make 0xFFFD8000, whose frame size
        // is 417. Laid end to end, each frame leads to a valid next header, so only the layer can
        // rule the file out.
        Bytes frame(417, 0);
        frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0x80;
        std::memcpy(frame.data() + 36, "Info", 4);
        layer2.insert(layer2.end(), frame.begin(), frame.end());
    }
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"4 bytes", {0xFF, 0xFB, 0x90, 0x00}},
        {"noise", noise},
        {"ID3 size beyond the file", hugeId3},
        {"tag cut short", cut},
        {"layer II", layer2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = file("bad.mp3");
        writeBytes(path, row.bytes);
        const HVXLameInfoHeader loaded = HVXLameInfoHeaderLoad(path.c_str());
        // Asks for a new version, delay and padding, so an update that went ahead despite the bad
        // input would show in the file's bytes.
        const HVXLameInfoHeader updated = HVXLameInfoHeaderUpdate(
            path.c_str(), false, true, "X", 100, 100, false, true, true, true);
        for (const HVXLameInfoHeader* h : {&loaded, &updated}) {
            EXPECT_FALSE(h->layer3Found);
            // Having no tag to update does not count as a failed write: writeFailed stays false.
            EXPECT_FALSE(h->isInfo || h->isXing || h->hasLameTag || h->writeFailed);
            EXPECT_EQ(h->encoderDelay, 0);
            EXPECT_EQ(h->channelMode, 0);
        }
        EXPECT_EQ(readBytes(path), row.bytes);
    }
    const HVXLameInfoHeader missing = HVXLameInfoHeaderLoad(file("missing.mp3").c_str());
    EXPECT_FALSE(missing.layer3Found);
}

TEST_F(HVXLameInfoHeaderTest, AnUpdateThatCannotWriteSaysSo) {
    const std::string path = copy(s_stereo, "readonly.mp3");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The superuser writes read-only files: the update then runs as nobody.
    const bool asNobody = geteuid() == 0;
    if (asNobody) {
        // The temporary folder is open to its owner only, so another user could not reach the file
        // in it. Both chmod calls must come before the switch, while the process still has the
        // right to make them.
        ASSERT_EQ(chmod(s_folder->path().toUtf8().constData(), 0755), 0);
        ASSERT_EQ(seteuid(65534), 0);
    }
    const HVXLameInfoHeader h = HVXLameInfoHeaderUpdate(path.c_str(), false, false, nullptr, 1000,
                                                        1000, false, false, false, true);
    if (asNobody) {
        // Root's rights return before the checks, so a failed one cannot leave later tests and the
        // removal of the folder running as nobody.
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_TRUE(h.writeFailed);
    // After a failed write the record gives what the file still holds, not the 1000 asked for.
    EXPECT_EQ(h.encoderDelay, 576);
    EXPECT_EQ(h.encoderPadding, 1404);
    EXPECT_EQ(readBytes(path), readBytes(s_stereo.path));
}
