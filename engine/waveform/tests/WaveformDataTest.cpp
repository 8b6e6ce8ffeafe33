/*
 * Checks the binary form of WaveformData: which records Save accepts, the exact bytes it appends,
 * and what Load makes of older formats, damaged input and records that already hold frames.
 * MakeRecord and Bytes supply the two sides, one a filled record and the other a stream built by
 * hand, so the layout is tested independently of Save. The valid flag ties the tests together:
 * Save needs it set, and Load leaves it true on success and false on failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/waveform/analysis/WaveformData.h"

namespace {

using HVX::tarvon::WaveformData;

// Little-endian stream builder for hand-made records.
struct Bytes {
    std::vector<uint8_t> data;
    template <class T>
    Bytes& put(T value) {
        // Copies the value in the host's own byte order, so the stream is little-endian on
        // little-endian machines. The type sets the width, which is why calls name uint32_t or
        // uint64_t explicitly. Values go in one by one, so no struct padding gets into the stream.
        const size_t at = data.size();
        data.resize(at + sizeof(T));
        std::memcpy(data.data() + at, &value, sizeof(T));
        return *this;
    }
    // Writes one feature array as stored: count, values, scale. A count of 2 takes 4 + 8 + 4 = 16
    // bytes and holds 0.5 and 1.5.
    Bytes& array(uint32_t count, float first = 0.5f, float scale = 1.0f) {
        put(count);
        for (uint32_t i = 0; i < count; ++i) put(first + static_cast<float>(i));
        return put(scale);
    }
};

// A valid record whose array a holds n[a] frames valued a * 100 + i.
std::unique_ptr<WaveformData> MakeRecord(std::array<int, 4> n) {
    auto record = std::make_unique<WaveformData>();
    record->totalFrames = 123456789012ull;
    record->analyzerMode = 1;
    for (int a = 0; a < 4; ++a) {
        auto& frames = record->featureArrays[static_cast<size_t>(a)].frames;
        for (int i = 0; i < n[static_cast<size_t>(a)]; ++i) {
            // Odd frames are left unset on purpose, so that a round trip can show what happens to
            // the flag. The values tell arrays apart: frame 599 of array 1 is 699.
            const WaveformData::FeatureFrame frame{static_cast<float>(a * 100 + i), i % 2 == 0};
            frames.Add(frame);
        }
    }
    record->featureArrays[3].scale = 0.25f;
    // Without this flag Save would refuse the record.
    record->valid = true;
    return record;
}

TEST(WaveformData, DefaultRecordDoesNotSave) {
    WaveformData record;
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(record.Save(out));
    // A refused Save must leave the caller's buffer as it was.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(WaveformData, EmptyValidRecordSavesTo68Bytes) {
    WaveformData record;
    record.totalFrames = 7;
    record.analyzerMode = 1;
    record.valid = true;
    std::vector<uint8_t> out;
    ASSERT_TRUE(record.Save(out));
    Bytes expected;
    // Format version, analyzer version, sample rate, hop, total frames and array count make 4 + 4
    // + 8 + 4 + 8 + 4 = 32 bytes. Four empty arrays of 8 bytes and the trailing mode bring it to
    // 68.
    expected.put<uint32_t>(2).put<uint32_t>(2).put(44100.0).put<uint32_t>(1024).put<uint64_t>(7);
    expected.put<uint32_t>(4);
    for (int a = 0; a < 4; ++a) expected.put<uint32_t>(0).put(1.0f);
    expected.put<uint32_t>(1);
    EXPECT_EQ(out.size(), 68u);
    EXPECT_EQ(out, expected.data);
}

TEST(WaveformData, SaveLoadRoundTripMarksEveryFrameSet) {
    auto record = MakeRecord({5, 600, 3, 0});
    std::vector<uint8_t> bytes{0xee};  // Save appends
    ASSERT_TRUE(record->Save(bytes));
    // Each frame takes four bytes, its value alone. The isSet flag is not stored, which is why
    // Load marks the frames as set, the odd ones included.
    EXPECT_EQ(bytes.size(), 1 + 32 + 4 * 8 + 4 * (5 + 600 + 3) + 4u);

    WaveformData loaded;
    // Loading from the second byte also covers data that starts at an odd offset.
    ASSERT_TRUE(loaded.Load(bytes.data() + 1, bytes.size() - 1));
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.totalFrames, 123456789012ull);
    EXPECT_EQ(loaded.analyzerMode, 1u);
    EXPECT_EQ(loaded.featureArrays[3].scale, 0.25f);
    for (int a = 0; a < 4; ++a) {
        const auto& frames = loaded.featureArrays[static_cast<size_t>(a)].frames;
        ASSERT_EQ(frames.GetSize(), record->featureArrays[static_cast<size_t>(a)].frames.GetSize());
        for (int i = 0; i < frames.GetSize(); ++i) {
            EXPECT_EQ(frames[i].value, static_cast<float>(a * 100 + i));
            EXPECT_TRUE(frames[i].isSet);
        }
    }
    std::vector<uint8_t> again;
    ASSERT_TRUE(loaded.Save(again));
    EXPECT_EQ(again, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));

    // The flag is atomic and therefore not copyable by default, so the copy constructor has to
    // carry it over itself, together with the frames.
    WaveformData copy(loaded);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(copy.featureArrays[1].frames.GetSize(), 600);
    EXPECT_EQ(copy.featureArrays[1].frames[599].value, 699.0f);
}

TEST(WaveformData, AnalyzerVersionOneHasNoTrailingMode) {
    auto record = MakeRecord({1, 1, 1, 1});
    record->analyzerVersion = 1;
    // Analyzer version 1 has no place for a mode: the 9 is dropped on saving, the stream ends
    // after four arrays of 12 bytes, and the loaded mode is 0.
    record->analyzerMode = 9;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(record->Save(bytes));
    EXPECT_EQ(bytes.size(), 32 + 4 * 12u);
    WaveformData loaded;
    ASSERT_TRUE(loaded.Load(bytes));
    EXPECT_EQ(loaded.analyzerVersion, 1u);
    EXPECT_EQ(loaded.analyzerMode, 0u);
}

TEST(WaveformData, ReadsFormatsOneAndThree) {
    Bytes v1;
    // Format 1 has no total frame count and no mode, even with analyzer version 2.
    v1.put<uint32_t>(1).put<uint32_t>(2).put(22050.0).put<uint32_t>(512).put<uint32_t>(4);
    for (int a = 0; a < 4; ++a) v1.array(2);
    WaveformData one;
    // A stale count, to show that Load resets a field the format lacks instead of keeping the old
    // value.
    one.totalFrames = 5;
    ASSERT_TRUE(one.Load(v1.data));
    EXPECT_EQ(one.sampleRate, 22050.0);
    EXPECT_EQ(one.hopSize, 512);
    EXPECT_EQ(one.totalFrames, 0u);
    EXPECT_EQ(one.analyzerMode, 0u);
    EXPECT_EQ(one.featureArrays[2].frames[1].value, 1.5f);

    Bytes v3;
    v3.put<uint32_t>(3).put<uint32_t>(1).put(48000.0).put<uint32_t>(1024).put<uint64_t>(99);
    // Format 3 holds the mode in the header, ahead of the array count, so it is read even for
    // analyzer version 1.
    v3.put<uint32_t>(5).put<uint32_t>(4);
    for (int a = 0; a < 4; ++a) v3.array(1);
    WaveformData three;
    ASSERT_TRUE(three.Load(v3.data));
    EXPECT_EQ(three.analyzerVersion, 1u);
    EXPECT_EQ(three.totalFrames, 99u);
    EXPECT_EQ(three.analyzerMode, 5u);
}

TEST(WaveformData, TrailingBytesAreIgnored) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MakeRecord({2, 2, 2, 2})->Save(bytes));
    bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef, 0x01});
    WaveformData loaded;
    EXPECT_TRUE(loaded.Load(bytes));
}

TEST(WaveformData, StoredCountBelowHeldFramesFails) {
    WaveformData target;
    // Load does not shrink an array: with ten frames held and five stored it gives up, and the
    // record is not valid.
    std::vector<WaveformData::FeatureFrame> ten(10);
    target.featureArrays[0].frames.Add(ten.data(), 10);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MakeRecord({5, 5, 5, 5})->Save(bytes));
    EXPECT_FALSE(target.Load(bytes));
    EXPECT_FALSE(target.valid);
}

// Offsets into a saved MakeRecord({2, 2, 2, 2}): header 32, arrays of 16 bytes each, mode.
std::vector<uint8_t> SmallRecord() {
    std::vector<uint8_t> bytes;
    MakeRecord({2, 2, 2, 2})->Save(bytes);
    return bytes;
}

template <class T>
std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
    return bytes;
}

// The length must not exceed the current size, or resize would pad with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

TEST(WaveformData, BadInputLoadsAsNotValid) {
    const std::vector<uint8_t> good = SmallRecord();
    ASSERT_EQ(good.size(), 100u);
    // Array 2 starts at byte 64: its count, two values at 68 and 72, and its scale at 76. The
    // array count sits at 28, the end of the header, and the mode at 96.
    const size_t array2 = 32 + 2 * 16;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"three bytes", {2, 0, 0}},
        {"version 0", With<uint32_t>(good, 0, 0)},
        {"version 4", With<uint32_t>(good, 0, 4)},
        {"version 2^32-1", With<uint32_t>(good, 0, 0xffffffffu)},
        {"array count 0", With<uint32_t>(good, 28, 0)},
        {"array count 3", With<uint32_t>(good, 28, 3)},
        {"array count 2^32-1", With<uint32_t>(good, 28, 0xffffffffu)},
        {"frame count 2^31", With<uint32_t>(good, array2, 0x80000000u)},
        {"frame count 2^32-1", With<uint32_t>(good, 32, 0xffffffffu)},
        {"more values than bytes left", With<uint32_t>(good, array2, 12)},
        {"cut inside array 2 values", Cut(good, array2 + 6)},
        {"cut inside a scale", Cut(good, array2 + 14)},
        {"cut inside analyzerMode", Cut(good, good.size() - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveformData record;
        EXPECT_FALSE(record.Load(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(record.valid);
        for (const auto& array : record.featureArrays)
            EXPECT_LE(array.frames.GetSize(), static_cast<int>(c.bytes.size() / 4));
    }
    WaveformData record;
    EXPECT_FALSE(record.Load(nullptr, 100));
}

TEST(WaveformData, MutatedRecordsNeverOverAllocate) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(MakeRecord({3, 40, 7, 1})->Save(good));
    // A fixed seed makes a failing round repeatable, and the round number in the message
    // identifies it.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 3) {
                case 0:
                    bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
                    break;
                case 1:
                    bytes.resize(random() % (bytes.size() + 1));
                    // A cut to nothing would make the next edit take a remainder by zero, so one
                    // byte stays.
                    if (bytes.empty()) bytes.push_back(2);
                    break;
                default:
                    // Flipping the top bit turns a small count into a huge one when it hits the
                    // count's last byte.
                    bytes[random() % bytes.size()] ^= 0x80;
            }
        }
        WaveformData record;
        const bool loaded = record.Load(bytes);
        // The return value and the flag must agree, however the bytes were damaged.
        EXPECT_EQ(loaded, record.valid.load());
        size_t frames = 0;
        for (const auto& array : record.featureArrays)
            frames += static_cast<size_t>(array.frames.GetSize());
        EXPECT_LE(frames * 4, bytes.size()) << "round " << round;
    }
}

TEST(WaveformData, SaveWhileAppendingWritesAWholeRecordOrNothing) {
    auto record = MakeRecord({0, 0, 0, 0});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const WaveformData::FeatureFrame frame{1.0f, true};
        // The appends go round the four arrays, so a Save can meet a change in whichever one it is
        // reading. The done flag ends the loop early once the saving rounds are over.
        for (int i = 0; i < 40000 && !done; ++i) record->featureArrays[i % 4].frames.Add(frame);
    });
    int saved = 0;
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> out{7};
        // Save may fail while frames are being added, but then the buffer must still hold just its
        // first byte. When it succeeds, the bytes after that one must load as a complete record.
        if (record->Save(out)) {
            ++saved;
            WaveformData loaded;
            EXPECT_TRUE(loaded.Load(out.data() + 1, out.size() - 1));
        } else {
            EXPECT_EQ(out, std::vector<uint8_t>{7});
        }
    }
    done = true;
    writer.join();
    std::vector<uint8_t> out;
    // With the writer joined nothing can disturb Save, so here it has to succeed.
    EXPECT_TRUE(record->Save(out));
}

TEST(WaveformData, InitializeResetsHeaderOnly) {
    auto record = MakeRecord({1, 1, 1, 1});
    record->hopSize = 7;
    record->Initialize();
    EXPECT_EQ(record->hopSize, 1024);
    EXPECT_EQ(record->totalFrames, 0u);
    EXPECT_FALSE(record->valid);
    // The frames survive: Initialize does not empty the arrays, so a reused record still holds its
    // old ones.
    EXPECT_EQ(record->featureArrays[1].frames.GetSize(), 1);
    EXPECT_EQ(WaveformData::GetLatestAnalyzerVersion(), 2);
    EXPECT_EQ(WaveformData::GetLatestDataFormatVersion(), 2);
}

}  // namespace
