/*
 * Writes fixtures in many formats and reads them back through HVXAudioFile, comparing reported
 * format, length and samples. Names ending in flac go to the FLAC reader and the others to the
 * system reader, so both are covered. The first tests ask for correct audio: lengths, trimmed
 * encoder delay, repeated opens, finite samples, bit rate and parallel reads. The later ones
 * damage files before or during reading, and there a read may fail or end early but must not run
 * on without bound.
 */
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "AudioFileTestSupport.h"
#include "audiofile/HVXExtAudioFile.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// One fixture to write and what reading it back must report.
struct FormatRow {
    const char* name;
    HVXFixtureFormat format;
    int rate;
    int channels;
    int tolerance;  // frames between the reported length and what a read delivers
};

}  // namespace

using HVXExtAudioFileTest = HVXAudioFileFolderTest;

TEST_F(HVXExtAudioFileTest, EveryFormatReportsItsFormatAndReadsItsLength) {
    const FormatRow rows[] = {
        {"a.wav", HVXFixtureFormat::Wav8, 44100, 2, 0},
        {"b.wav", HVXFixtureFormat::Wav16, 48000, 1, 0},
        {"c.wav", HVXFixtureFormat::Wav24, 44100, 2, 0},
        {"d.wav", HVXFixtureFormat::WavFloat, 44100, 2, 0},
        {"e.aiff", HVXFixtureFormat::Aiff16, 44100, 2, 0},
        {"f.flac", HVXFixtureFormat::Flac16, 44100, 2, 0},
        {"g.flac", HVXFixtureFormat::Flac24, 48000, 1, 0},
        {"h.flac", HVXFixtureFormat::Flac16, 48000, 2, 0},
        {"i.mp3", HVXFixtureFormat::Mp3Cbr, 44100, 2, 0},
        {"j.mp3", HVXFixtureFormat::Mp3Vbr, 48000, 2, 0},
        {"k.mp3", HVXFixtureFormat::Mp3VbrNoXing, 44100, 1, 0},
        {"l.m4a", HVXFixtureFormat::M4aAac, 44100, 2, 0},
        {"m.m4a", HVXFixtureFormat::M4aAlac, 48000, 2, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXSignal signal;
        signal.kind = HVXSignal::Kind::Harmonic;
        signal.sampleRate = row.rate;
        signal.channels = row.channels;
        signal.seconds = 2.0;
        const auto written = HVXWriteAudioFixture(file(row.name), signal, row.format);
        ASSERT_FALSE(written.empty());
        // Rate 0 reads at the file's own rate, so the delivered frames can be compared with the
        // reported length without a conversion in between.
        const auto own = HVXReadFile(written, 0);
        ASSERT_EQ(own.status, 0);
        EXPECT_EQ(own.fileFormat.mSampleRate, row.rate);
        EXPECT_EQ(own.fileFormat.mChannelsPerFrame, static_cast<UInt32>(row.channels));
        // The samples are interleaved: 176400 of them in a stereo file are 88200 frames.
        const auto frames = static_cast<SInt64>(own.samples.size()) / row.channels;
        EXPECT_NEAR(frames, own.lengthFrames, row.tolerance);
        // Allows 2 * 1152 + 1105 = 3409 frames either way, because a lossy file without exact
        // length data may report its encoder's extra frames. An MPEG-1 Layer III frame holds 1152.
        EXPECT_NEAR(own.lengthFrames, 2 * row.rate, 2 * 1152 + 1105);
        const auto analysis = HVXReadFile(written, 44100);
        ASSERT_EQ(analysis.status, 0);
        const auto analysisFrames = static_cast<double>(analysis.samples.size()) / row.channels;
        // After conversion the length scales with the rates: 96000 frames at 48000 Hz become 88200
        // at 44100 Hz, give or take 64 for the converter's edges.
        EXPECT_NEAR(analysisFrames, own.lengthFrames * 44100.0 / row.rate, 64 + row.tolerance);
    }
}

namespace {

// Returns the frame whose first-channel sample is largest in magnitude; the other channels are not
// looked at. The strict comparison keeps the earliest of equal peaks, and an empty vector gives 0.
// Sample index 88200 in stereo is frame 44100.
size_t loudestFrame(const std::vector<float>& samples, int channels) {
    size_t best = 0;
    for (size_t i = 0; i < samples.size(); i += static_cast<size_t>(channels)) {
        if (std::fabs(samples[i]) > std::fabs(samples[best])) best = i;
    }
    return best / static_cast<size_t>(channels);
}

}  // namespace

TEST_F(HVXExtAudioFileTest, EncoderDelayAndPaddingAreTrimmed) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Click;
    signal.seconds = 2.0;
    // The click sits at frame 44100, in the middle of the file, away from both the delay at the
    // start and the padding at the end.
    signal.clickTime = 1.0;
    for (auto [name, format] : {std::pair{"click.mp3", HVXFixtureFormat::Mp3Cbr},
                                std::pair{"click.m4a", HVXFixtureFormat::M4aAac}}) {
        SCOPED_TRACE(name);
        const auto written = HVXWriteAudioFixture(file(name), signal, format);
        const auto read = HVXReadFile(written);
        ASSERT_EQ(read.status, 0);
        // Exactly 2 s at 44100 Hz: a lossy file must report and deliver the length of the source,
        // not a whole number of codec frames.
        EXPECT_EQ(read.lengthFrames, 88200);
        EXPECT_EQ(read.samples.size(), 88200u * 2);
        // 0.002 s is about 88 frames. Leaving even one MP3 frame of 1152 untrimmed would shift the
        // click by 0.026 s and fail here.
        EXPECT_NEAR(loudestFrame(read.samples, 2) / 44100.0, 1.0, 0.002);
    }
}

TEST_F(HVXExtAudioFileTest, ReopenedFilesReadAsBeforeAndRewrittenOnesAreCountedAgain) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Drums;
    for (auto [name, format] : {std::pair{"again.mp3", HVXFixtureFormat::Mp3Cbr},
                                std::pair{"again-vbr.mp3", HVXFixtureFormat::Mp3VbrNoXing},
                                std::pair{"again.m4a", HVXFixtureFormat::M4aAac}}) {
        SCOPED_TRACE(name);
        signal.seconds = 2.0;
        const auto written = HVXWriteAudioFixture(file(name), signal, format);
        const auto counted = HVXReadFile(written);
        ASSERT_EQ(counted.status, 0);
        // The second open takes the first one's count and starts reading where it did.
        const auto remembered = HVXReadFile(written);
        ASSERT_EQ(remembered.status, 0);
        EXPECT_EQ(remembered.lengthFrames, counted.lengthFrames);
        // Exact equality is meant: a start even one frame off would change the samples.
        EXPECT_EQ(remembered.samples, counted.samples);

        signal.seconds = 3.0;
        // The longer signal goes to the same path, so a count remembered for the earlier contents
        // would be wrong now.
        ASSERT_EQ(HVXWriteAudioFixture(file(name), signal, format), written);
        const auto rewritten = HVXReadFile(written);
        ASSERT_EQ(rewritten.status, 0);
        EXPECT_NEAR(rewritten.lengthFrames, 3 * 44100, 2 * 1152 + 1105);
        // The read must deliver exactly the reported number of frames, so a stale 2 s count cannot
        // hide behind the tolerance above.
        EXPECT_EQ(rewritten.samples.size(), static_cast<size_t>(rewritten.lengthFrames) * 2);
    }
}

TEST_F(HVXExtAudioFileTest, NotANumberAndInfinitiesNeverReachTheReader) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::NaNs;
    signal.seconds = 0.1;
    for (auto [name, format] : {std::pair{"nan.wav", HVXFixtureFormat::WavFloat},
                                std::pair{"nan64.wav", HVXFixtureFormat::WavDouble}}) {
        const auto written = HVXWriteAudioFixture(file(name), signal, format);
        for (double rate : {44100.0, 48000.0}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
            const auto read = HVXReadFile(written, rate);
            ASSERT_EQ(read.status, 0);
            // Without samples the loop below would pass without checking anything.
            ASSERT_FALSE(read.samples.empty());
            for (float v : read.samples) ASSERT_TRUE(std::isfinite(v));
            // Exact positions hold only at the file's own rate; at 48000 Hz frame 1010 would lie
            // near 1099 and be blended with its neighbours.
            if (rate == 44100.0) {
                // Index 2 * n is the left sample of frame n and 2 * n + 1 the right one. The
                // replacements are 0 at frame 1010, 1 at frame 1020, and -1 in the right channel
                // at frame 1030.
                EXPECT_EQ(read.samples[2 * 1010], 0.0f);
                EXPECT_EQ(read.samples[2 * 1020], 1.0f);
                EXPECT_EQ(read.samples[2 * 1030 + 1], -1.0f);
                // Finite samples around them pass unchanged.
                EXPECT_NE(read.samples[2 * 1011], 0.0f);
            }
        }
    }
}

TEST_F(HVXExtAudioFileTest, BitRateOfAConstantRateMp3) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Chord;
    signal.seconds = 1.0;
    const auto written = HVXWriteAudioFixture(file("cbr.mp3"), signal, HVXFixtureFormat::Mp3Cbr);
    HVXAudioFile* handle = nullptr;
    ASSERT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 0);
    // The bit rate call takes the system reader's own object, so the type must be checked before
    // handle->reader is passed to it.
    ASSERT_EQ(handle->type, kHVXAudioFileTypeSystem);
    UInt32 bitrate = 0;
    EXPECT_EQ(HVXExtAudioFileGetBitrate(handle->reader, &bitrate), 0);
    // The rate is in bits per second, not kilobits.
    EXPECT_EQ(bitrate, 192000u);
    HVXAudioFileDispose(handle);
}

TEST_F(HVXExtAudioFileTest, ParallelReadsMatchSequentialOnes) {
    const HVXFixtureFormat formats[] = {HVXFixtureFormat::Mp3Vbr, HVXFixtureFormat::Flac16,
                                        HVXFixtureFormat::M4aAac, HVXFixtureFormat::Wav24};
    // Kept in the same order as formats, because the name decides the reader: file 5 takes entry 1
    // of both and is a FLAC file named .flac.
    const char* extensions[] = {"mp3", "flac", "m4a", "wav"};
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) {
        HVXSignal signal;
        signal.kind = HVXSignal::Kind::Drums;
        // Tempos from 100 to 170 make the files differ, so a result taken from another file would
        // show up.
        signal.tempo = 100 + 10 * i;
        signal.seconds = 0.6;
        files.push_back(HVXWriteAudioFixture(
            file("par" + std::to_string(i) + "." + extensions[i % 4]), signal, formats[i % 4]));
        ASSERT_FALSE(files.back().empty());
    }
    std::vector<HVXReadResult> sequential;
    for (const auto& path : files) sequential.push_back(HVXReadFile(path));
    // Sized before the threads start, so each one writes its own element and the vector is not
    // reallocated under them.
    std::vector<HVXReadResult> parallel(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the vectors are
        // captured by reference and outlive the threads.
        threads.emplace_back([&, i] { parallel[i] = HVXReadFile(files[i]); });
    }
    // Results may be read only after the joins, which also make the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(parallel[i].status, 0);
        EXPECT_FALSE(parallel[i].samples.empty());
        // Decoding must not depend on what other threads read, so the samples have to match
        // exactly, without a tolerance.
        EXPECT_EQ(parallel[i].samples, sequential[i].samples);
    }
}

TEST_F(HVXExtAudioFileTest, BrokenFilesFailWithAStatusOrReadWhatIsThere) {
    HVXSignal signal;
    signal.seconds = 0.5;
    const auto wav = HVXWriteAudioFixture(file("good.wav"), signal, HVXFixtureFormat::Wav16);
    const auto flac = HVXWriteAudioFixture(file("good.flac"), signal, HVXFixtureFormat::Flac16);
    const auto wavBytes = HVXLoadBytes(wav);
    const auto flacBytes = HVXLoadBytes(flac);

    std::ofstream(file("empty.wav"));
    std::ofstream(file("text.mp3")) << "This is a text file, not an MP3.\n";
    // 20 bytes cover the RIFF header and the header of the fmt chunk, but none of the format
    // fields.
    HVXSaveBytes(file("header.wav"), {wavBytes.begin(), wavBytes.begin() + 20});
    // The name sends these bytes to the FLAC reader, which has to reject them although they are
    // valid WAV audio.
    HVXSaveBytes(file("wav.flac"), wavBytes);
    // The stream's header stays whole, so this file opens and its remaining frames can be read.
    HVXSaveBytes(file("cut.flac"),
                 {flacBytes.begin(), flacBytes.begin() + flacBytes.size() * 2 / 3});
    auto huge = wavBytes;
    huge[40] = huge[41] = huge[42] = huge[43] = 0xFF;  // the data chunk claims 4 GiB
    HVXSaveBytes(file("huge.wav"), huge);
    std::vector<unsigned char> noise(4096);
    // The fixed seed makes the noise the same in each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (auto& byte : noise)
        byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    HVXSaveBytes(file("noise.m4a"), noise);

    struct Row {
        const char* name;
        bool opens;
        const char* printed;  // the start of the first printed line when the open fails
    } rows[] = {
        {"missing.wav", false, "ExtAudioFileOpen failed to open file: '"},
        {".", false, "ExtAudioFileOpen failed to open file: '"},
        {"empty.wav", false, "Ext"},
        {"text.mp3", false, "Ext"},
        {"header.wav", false, "Ext"},
        {"wav.flac", false, ""},
        {"noise.m4a", false, "Ext"},
        {"cut.flac", true, ""},
        {"huge.wav", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        const auto read = HVXReadFile(file(row.name));
        const std::string printed = HVXCapturedStdout();
        if (!row.opens) {
            EXPECT_NE(read.status, 0);
            // A match at position 0 means the output begins with the expected text; searching from
            // 0 backwards looks nowhere else.
            EXPECT_EQ(printed.rfind(row.printed, 0), 0u) << printed;
            continue;
        }
        EXPECT_EQ(read.status, 0);
        EXPECT_GT(read.samples.size(), 0u);
        // Half a second at 44100 Hz is 22050 stereo frames. The cut file and the one claiming 4
        // GiB must not deliver more than the good file would.
        EXPECT_LE(read.samples.size(), 2u * 22050);
        EXPECT_LE(read.lengthFrames, 22050 + 64);
    }
}

TEST_F(HVXExtAudioFileTest, FileCutShortWhileReadingEnds) {
    HVXSignal signal;
    signal.seconds = 3.0;
    for (auto [name, format] : {std::pair{"shrink.wav", HVXFixtureFormat::Wav16},
                                std::pair{"shrink.flac", HVXFixtureFormat::Flac16},
                                std::pair{"shrink.mp3", HVXFixtureFormat::Mp3Cbr}}) {
        SCOPED_TRACE(name);
        const auto written = HVXWriteAudioFixture(file(name), signal, format);
        HVXAudioFile* handle = nullptr;
        ASSERT_EQ(HVXAudioFileOpen(&handle, written.c_str()), 0);
        const auto format44 = HVXFloatFormat(44100, 2);
        ASSERT_EQ(HVXAudioFileSetReadStreamFormat(handle, &format44), 0);
        // Four blocks of 512 frames are 2048 frames, or 4096 stereo samples, which leaves the
        // reader in the middle of the file.
        const auto first = HVXReadRest(handle, 2, 512, 4);
        ASSERT_EQ(first.samples.size(), 4u * 1024);
        // Cuts the file to a third of its size while the handle is open, so a length read earlier
        // no longer matches what is on disk.
        ASSERT_EQ(truncate(written.c_str(), static_cast<off_t>(HVXLoadBytes(written).size() / 3)),
                  0);
        testing::internal::CaptureStdout();
        const auto rest = HVXReadRest(handle, 2, 512, 1000);
        HVXCapturedStdout();
        // About 255 blocks would have finished the whole file, so staying under the cap of 1000
        // proves the read ended by itself. Its status is left open: an error and an early end are
        // both accepted.
        EXPECT_LT(rest.blockFrames.size(), 1000u);
        EXPECT_LT(rest.samples.size(), 2u * 3 * 44100);
        HVXAudioFileDispose(handle);
    }
}

TEST_F(HVXExtAudioFileTest, MutatedFilesReadOrFailWithAStatus) {
    HVXSignal signal;
    signal.kind = HVXSignal::Kind::Drums;
    signal.seconds = 0.15;
    const auto pcm = HVXSynthesize(signal);
    uint32_t state = 2024;
    // A seeded generator keeps the mutations the same from run to run, so the round number printed
    // on failure identifies the file.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (auto [name, format] : {std::pair{"m.wav", HVXFixtureFormat::Wav16},
                                std::pair{"m.flac", HVXFixtureFormat::Flac16},
                                std::pair{"m.mp3", HVXFixtureFormat::Mp3Cbr}}) {
        SCOPED_TRACE(name);
        const auto original = HVXLoadBytes(HVXWriteAudioFixture(file(name), pcm, 44100, 2, format));
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 100; ++round) {
            auto bytes = original;
            // From 1 to 8 bytes are replaced; a new value may happen to equal the old one.
            const int changes = 1 + static_cast<int>(next() % 8);
            for (int i = 0; i < changes; ++i) {
                // Headers are where parsers trust lengths: mutate them more often.
                const size_t range =
                    next() % 2 ? std::min<size_t>(bytes.size(), 128) : bytes.size();
                bytes[next() % range] = static_cast<unsigned char>(next() >> 24);
            }
            HVXSaveBytes(file(name), bytes);
            // Captured and then dropped, so the readers' lines about 300 damaged files do not fill
            // the test output.
            testing::internal::CaptureStdout();
            // The channel count is given as 2 instead of being taken from the file, whose changed
            // header could claim any number and would then size the read block.
            const auto read = HVXReadFile(file(name), 44100, 2, 512);
            HVXCapturedStdout();
            // The source lasts 0.15 s, so the bound of 10 s is generous; it catches a reader that
            // follows a false length. The status is not checked, since some mutations leave a
            // readable file.
            EXPECT_LT(read.samples.size(), 2u * 44100 * 10) << round;
        }
    }
}
