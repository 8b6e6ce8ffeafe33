/*
 * Checks the in-memory audio store by feeding PCM bytes in through AddAudio and reading them back
 * as 16-bit or float stereo frames through GetAudioData. Counts and positions are in frames, not
 * bytes or single samples. The cases cover input formats, refused input, reads that pass the end,
 * and the tempo factor. The last case runs one writer against four readers, which leave only once
 * loading is marked finished and they have read up to the final count.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/beatgrid/MemoryAudioFile.h"

using HVX::PcmFormat;
using HVX::tarvon::MemoryAudioFile;
using HVX::tarvon::StereoFloat;
using HVX::tarvon::StereoSample16;

TEST(MemoryAudioFileTest, StreamsAndRates) {
    // Zero requested streams still gives one, and asking for the length of a stream that does not
    // exist gives 0.
    MemoryAudioFile none(0);
    EXPECT_EQ(none.GetStreamCount(), 1);
    EXPECT_EQ(none.GetSampleCount(5), 0);

    MemoryAudioFile file;
    std::vector<float> stereo(44100 * 2, 0.5f);
    // 88200 floats of 4 bytes at 8 bytes a stereo frame make 44100 frames.
    file.AddAudio(stereo.data(), static_cast<int>(stereo.size() * 4),
                  PcmFormat{48000, 2, 32, true, 0});
    EXPECT_EQ(file.GetSampleCount(), 44100);
    EXPECT_EQ(file.GetSampleRate(), 48000);
    std::vector<uint8_t> mono(100, 200);
    // At 8 bits mono a byte is a frame, so 100 more are counted. The rate of the first audio
    // stands, whatever later audio declares.
    file.AddAudio(mono.data(), 100, PcmFormat{22050, 1, 8, false, 0});
    EXPECT_EQ(file.GetSampleCount(), 44200);
    EXPECT_EQ(file.GetSampleRate(), 48000);

    MemoryAudioFile rateless;
    // A rate of 0 falls back to 44100.
    rateless.AddAudio(mono.data(), 100, PcmFormat{0, 1, 8, false, 0});
    EXPECT_EQ(rateless.GetSampleRate(), 44100);
}

TEST(MemoryAudioFileTest, BadInputAddsNothing) {
    MemoryAudioFile file;
    const int16_t frame[2] = {1, 2};
    file.AddAudio(3, frame, 4, PcmFormat{44100, 2, 16, false, 0});  // no such stream
    file.AddAudio(frame, 3, PcmFormat{44100, 2, 16, false, 0});     // under a frame
    file.AddAudio(frame, 4, PcmFormat{44100, 0, 16, false, 0});     // no channels
    file.AddAudio(frame, 4, PcmFormat{44100, 2, 12, false, 0});     // unsupported type
    EXPECT_EQ(file.GetSampleCount(), 0);
}

TEST(MemoryAudioFileTest, ReadsAcrossBlocksAndClipsToWhatIsHeld) {
    MemoryAudioFile file;
    std::vector<int16_t> frames(300000 * 2);
    // The values stay below 30000 and so fit 16 bits. As 30000 is even, left samples are even and
    // right ones odd, so swapped channels would show.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i % 30000);
    file.AddAudio(frames.data(), static_cast<int>(frames.size() * 2),
                  PcmFormat{44100, 2, 16, false, 0});
    ASSERT_EQ(file.GetSampleCount(), 300000);
    std::vector<StereoSample16> out(1000);
    ASSERT_EQ(file.GetAudioData(262000, 1000, out.data()), 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[i].left.value, frames[2 * (262000 + i)]) << i;
        ASSERT_EQ(out[i].right.value, frames[2 * (262000 + i) + 1]) << i;
    }
    MemoryAudioFile small;
    std::vector<int16_t> few(120 * 2, 7);
    small.AddAudio(few.data(), 480, PcmFormat{44100, 2, 16, false, 0});
    // Of the 120 frames held, 20 follow position 100. A start past the end, a negative start or a
    // missing stream reads nothing.
    EXPECT_EQ(small.GetAudioData(100, 50, out.data()), 20);
    EXPECT_EQ(small.GetAudioData(200, 50, out.data()), 0);
    EXPECT_EQ(small.GetAudioData(-1, 50, out.data()), 0);
    EXPECT_EQ(small.GetAudioData(1, 0, 50, out.data()), 0);

    // This frame lands at position 120. Float output divides by 32767, so both extremes map to
    // exactly 1 and -1.
    const int16_t extremes[] = {32767, -32767};
    small.AddAudio(extremes, 4, PcmFormat{44100, 2, 16, false, 0});
    StereoFloat last{};
    ASSERT_EQ(small.GetAudioData(120, 1, &last), 1);
    EXPECT_EQ(last.left, 1.0f);
    EXPECT_EQ(last.right, -1.0f);
}

TEST(MemoryAudioFileTest, TempoRangeFactor) {
    // 300 is quartered to 75 to fit 70 to 140, and 60 is doubled to 120 to fit 100 to 150. A
    // reversed range or one starting at 0 gives factor 1.
    struct Row {
        double tempo, minimum, maximum, factor;
    } rows[] = {{300, 70, 140, 0.25}, {60, 100, 150, 2.0}, {120, 140, 70, 1.0}, {120, 0, 200, 1.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tempo);
        MemoryAudioFile file;
        file.SetBeatGrid(
            std::make_shared<HVX::AudioFileBeats>(std::vector<double>{0.5, 1.0}, row.tempo, 10.0));
        file.SetTempoRange({row.minimum, row.maximum});
        EXPECT_DOUBLE_EQ(file.GetTempoFactor(), row.factor);
    }
}

TEST(MemoryAudioFileTest, ReadersSeeExactlyWhatTheWriterWrote) {
    MemoryAudioFile file;
    const int total = 44100 * 60 * 10;
    const int chunk = 4096;
    std::vector<int16_t> frames(chunk * 2);
    // A sample depends on its frame and channel alone, so readers can check it without touching
    // the writer's buffer.
    auto valueAt = [](int frame, int channel) {
        return static_cast<int16_t>((frame * 7 + channel * 13) % 65536 - 32768);
    };
    std::atomic<bool> mismatch{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            std::vector<StereoSample16> out(8192);
            int position = 0;
            // The finished flag has to be tested before the count. The other way round, the writer
            // could append and finish between the two tests, and the reader would leave with
            // frames unread.
            while (!file.IsFinishedLoading() || position < file.GetSampleCount()) {
                const int n = file.GetAudioData(position, 8192, out.data());
                for (int i = 0; i < n; ++i) {
                    if (out[i].left.value != valueAt(position + i, 0) ||
                        out[i].right.value != valueAt(position + i, 1)) {
                        mismatch = true;
                    }
                }
                position += n;
                if (n == 0) std::this_thread::yield();
            }
        });
    }
    for (int start = 0; start < total; start += chunk) {
        for (int i = 0; i < chunk; ++i) {
            frames[2 * i] = valueAt(start + i, 0);
            frames[2 * i + 1] = valueAt(start + i, 1);
        }
        file.AddAudio(frames.data(), chunk * 4, PcmFormat{44100, 2, 16, false, 0});
    }
    // Set after the last append and before the joins, since the readers loop until they see it.
    file.IsFinishedLoading(true);
    for (auto& reader : readers) reader.join();
    EXPECT_FALSE(mismatch);
    // Whole chunks are written: 6460 of 4096 frames make 26460160, which is 160 above total.
    EXPECT_GE(file.GetSampleCount(), total);
}
