/*
 * Writes synthesized signals as FLAC fixtures, some with WAV twins, and checks what the audio-file
 * layer gives back for them. Whole reads go through HVXReadFile; the seek test drives a handle
 * itself, in the order open, set the client format, seek, read the rest, dispose. Two tests alter
 * the bytes of a written file before reading it, one to remove the stated length and one to damage
 * a frame. Samples are interleaved, so sizes are divided or multiplied by the channel count to
 * compare frames.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include "AudioFileTestSupport.h"
#include "audiofile/HVXFLACAudioFile.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

using HVXFLACAudioFileTest = HVXAudioFileFolderTest;

TEST_F(HVXFLACAudioFileTest, FlacAndWavTwinsGiveTheSameFloats) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Chord;
    signal.seconds = 1.3;
    const auto wav = HVXWriteAudioFixture(file("twin.wav"), signal, HVXFixtureFormat::Wav16);
    const auto flac = HVXWriteAudioFixture(file("twin.flac"), signal, HVXFixtureFormat::Flac16);
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(flac.empty());
    const auto fromWav = HVXReadFile(wav);
    const auto fromFlac = HVXReadFile(flac);
    ASSERT_EQ(fromWav.status, 0);
    ASSERT_EQ(fromFlac.status, 0);
    // 57330 frames. Rounding keeps a product that lands just under the whole number from being cut
    // to 57329.
    EXPECT_EQ(fromWav.lengthFrames, std::llround(1.3 * 44100));
    EXPECT_EQ(fromFlac.lengthFrames, fromWav.lengthFrames);
    ASSERT_EQ(fromWav.samples.size(), fromFlac.samples.size());
    EXPECT_EQ(fromWav.samples, fromFlac.samples);
    // Full blocks, one short read, then nothing.
    ASSERT_FALSE(fromFlac.blockFrames.empty());
    // The last block is left out here because it is the short one: 57330 frames are 111 blocks of
    // 512 and one of 498.
    for (size_t i = 0; i + 1 < fromFlac.blockFrames.size(); ++i) {
        EXPECT_EQ(fromFlac.blockFrames[i], 512u);
    }
    EXPECT_LT(fromFlac.blockFrames.back(), 512u);
    EXPECT_EQ(fromWav.blockFrames, fromFlac.blockFrames);
}

namespace {

// Channel c of interleaved samples with `channels` channels.
std::vector<float> channelOf(const std::vector<float>& samples, int channels, int c) {
    std::vector<float> out;
    // Starts at the channel's own slot and steps one frame at a time: channel 5 of 6 takes samples
    // 5, 11, 17 and so on.
    for (size_t i = static_cast<size_t>(c); i < samples.size();
         i += static_cast<size_t>(channels)) {
        out.push_back(samples[i]);
    }
    return out;
}

}  // namespace

TEST_F(HVXFLACAudioFileTest, SeekingStartsAtTheFileFrame) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Harmonic;
    signal.sampleRate = 48000;
    signal.seconds = 2.0;
    for (auto [name, format] : {std::pair{"seek.flac", HVXFixtureFormat::Flac16},
                                std::pair{"seek.wav", HVXFixtureFormat::Wav16}}) {
        SCOPED_TRACE(name);
        const auto written = HVXWriteAudioFixture(file(name), signal, format);
        const auto whole = HVXReadFile(written);
        ASSERT_EQ(whole.status, 0);
        HVXAudioFile* handle = nullptr;
        ASSERT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 0);
        // The client rate differs from the file's 48000, so reading resamples, while seek
        // positions still count file frames.
        const auto format44 = HVXFloatFormat(44100, 2);
        ASSERT_EQ(HVXAudioFileSetReadStreamFormat(handle, &format44), 0);
        // 32000 file frames are 29400 frames at 44.1 kHz.
        ASSERT_EQ(HVXAudioFileSeek(handle, 32000), 0);
        const auto rest = HVXReadRest(handle, 2);
        ASSERT_EQ(rest.status, 0);
        const size_t offset = 29400 * 2;
        // Resampling from a new start may round the end differently, so two stereo frames more or
        // less are accepted around 117600 samples.
        ASSERT_NEAR(static_cast<double>(rest.samples.size()),
                    static_cast<double>(whole.samples.size() - offset), 4);
        // The rest may be a few samples longer than expected; the smaller size keeps the index
        // inside both vectors.
        const size_t compared = std::min(rest.samples.size(), whole.samples.size() - offset);
        double worst = 0;
        // The resampler restarts at the seek: allow its first few frames to settle.
        for (size_t i = 2 * 64; i < compared; ++i) {
            worst = std::max(worst, std::fabs(double(rest.samples[i]) - whole.samples[offset + i]));
        }
        EXPECT_LT(worst, 1e-3);

        // At the end, a seek to 0 starts again from the first sample.
        ASSERT_EQ(HVXAudioFileSeek(handle, 0), 0);
        // One block of 512 stereo frames, hence 1024 samples. They must match exactly, with no
        // settling allowance, because both reads begin at the start of the file.
        const auto again = HVXReadRest(handle, 2, 512, 1);
        ASSERT_EQ(again.samples.size(), 1024u);
        EXPECT_EQ(again.samples,
                  std::vector<float>(whole.samples.begin(), whole.samples.begin() + 1024));
        HVXAudioFileDispose(handle);
    }
}

TEST_F(HVXFLACAudioFileTest, SixChannelsAreAllDelivered) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Chord;
    signal.seconds = 0.5;
    signal.channels = 6;
    const auto six = HVXWriteAudioFixture(file("six.flac"), signal, HVXFixtureFormat::Flac16);
    signal.channels = 2;
    const auto two = HVXWriteAudioFixture(file("two.flac"), signal, HVXFixtureFormat::Flac16);
    const auto fromSix = HVXReadFile(six);
    const auto fromTwo = HVXReadFile(two);
    ASSERT_EQ(fromSix.status, 0);
    ASSERT_EQ(fromSix.fileFormat.mChannelsPerFrame, 6u);
    // Equal frame counts with three times the channels: 22050 frames are 132300 samples against
    // 44100.
    ASSERT_EQ(fromSix.samples.size(), fromTwo.samples.size() * 3);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(channelOf(fromSix.samples, 6, c), channelOf(fromTwo.samples, 2, c));
    }
    // Channel 5 carries its own audio, not a copy or silence.
    const auto last = channelOf(fromSix.samples, 6, 5);
    EXPECT_NE(last, channelOf(fromTwo.samples, 2, 1));
    EXPECT_GT(*std::max_element(last.begin(), last.end()), 0.05f);
}

TEST_F(HVXFLACAudioFileTest, DepthsThatAreNotWholeBytesDecode) {
    HVXSignal signal;
    signal.seconds = 0.3;
    const auto pcm = HVXSynthesize(signal);
    for (int bits : {12, 20}) {
        SCOPED_TRACE(bits);
        const auto written =
            HVXWriteFlacFixture(file("odd" + std::to_string(bits) + ".flac"), pcm, 44100, 2, bits);
        ASSERT_FALSE(written.empty());
        const auto read = HVXReadFile(written);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.fileFormat.mBitsPerChannel, static_cast<UInt32>(bits));
        ASSERT_EQ(read.samples.size(), pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) {
            // The tolerance is one quantization step of the depth: 2^-11 for 12 bits, 2^-19 for
            // 20. ASSERT stops at the first bad sample instead of printing one failure for each.
            ASSERT_NEAR(read.samples[i], pcm[i], std::ldexp(1.0, 1 - bits)) << i;
        }
    }
}

TEST_F(HVXFLACAudioFileTest, MissingTotalInStreamInfoIsMeasured) {
    HVXSignal signal;
    signal.seconds = 0.75;
    const auto written =
        HVXWriteAudioFixture(file("nototal.flac"), signal, HVXFixtureFormat::Flac16);
    auto bytes = HVXLoadBytes(written);
    ASSERT_GT(bytes.size(), 26u);
    // Byte 21 is shared: its upper four bits belong to the bits-per-sample field and must survive,
    // its lower four are the top of the total. Bytes 22 to 25 hold the other 32 bits. In FLAC a
    // total of 0 means unknown, so the length of 33075 frames must come from the stream itself.
    bytes[21] &= 0xF0;  // the 36-bit total of STREAMINFO
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    HVXSaveBytes(written, bytes);
    const auto read = HVXReadFile(written, 0);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.lengthFrames, std::llround(0.75 * 44100));
    EXPECT_EQ(static_cast<SInt64>(read.samples.size() / 2), read.lengthFrames);

    HVXAudioFile* handle = nullptr;
    ASSERT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 0);
    double duration = 0;
    EXPECT_EQ(HVXFLACAudioFileGetDuration(handle->reader, &duration), 0);
    EXPECT_DOUBLE_EQ(duration, 0.75);
    HVXAudioFileDispose(handle);
}

TEST_F(HVXFLACAudioFileTest, CorruptFrameIsReportedAndSkipped) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Noise;
    signal.seconds = 2.0;
    const auto written =
        HVXWriteAudioFixture(file("corrupt.flac"), signal, HVXFixtureFormat::Flac16);
    auto bytes = HVXLoadBytes(written);
    const size_t middle = bytes.size() / 2;
    // One flipped bit is enough for the frame's checksum to fail. Reading must then deliver more
    // than 66150 of the 88200 frames, which a reader stopping at the damage, about half-way, could
    // not.
    bytes[middle] ^= 0x01;
    HVXSaveBytes(written, bytes);
    testing::internal::CaptureStdout();
    const auto read = HVXReadFile(written);
    // Pushes out text still held in the C buffer, so that the capture has it before it is
    // collected.
    fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read.status, 0);
    // libFLAC reports the damaged frame and, while it regains sync, the lost sync: one line each.
    EXPECT_EQ(
        printed.rfind("FLAC error: FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH\n", 0), 0u)
        << printed;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        // A match at position 0 makes this a prefix test: a line of any other kind on standard
        // output fails it.
        EXPECT_EQ(line.rfind("FLAC error: ", 0), 0u) << line;
    }
    // Reading went on past the damage.
    EXPECT_GT(read.samples.size() / 2, 44100u * 3 / 2);
}
