/*
 * Checks the driver that reads an audio file block by block and feeds each block to a set of
 * analyzers. Most tests put an in-memory file behind the driver's audio-file calls, while the
 * later ones write real files and go through the real layer. A test subclass replaces the making
 * of analyzers, so that it can log each block fed, note where analyzers are renewed, or put in one
 * that fails. Tests set the switches and segments first, run one pass with analyzeFile, and then
 * compare the logs and results with block lists worked out separately.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Harmovexia/analysisqueue/HVXClippedPeaksAnalyzer.h"
#include "Harmovexia/analysisqueue/HVXFileAnalyzer.h"
#include "analysis/HVXBeatAnalyzer.h"
#include "analysis/HVXEnergyAnalyzer.h"
#include "analysis/HVXVolumeAnalyzer.h"
#include "analysis/HVXWaveformAnalyzer.h"
#include "engine/waveform/HVXNewWaveformAnalyzer.h"
#include "tests/support/HVXAudioFixtures.h"
#include "tests/support/HVXTestSupport.h"

namespace {

constexpr UInt32 kBlock = HVXFileAnalyzer::kFramesPerBlock;

// An audio file in memory behind the driver's audio-file calls: a 440 Hz sine at half scale in
// every channel, delivered as asked, with a failure at a chosen step.
struct FakeAudioFile {
    // The steps are those of opening and reading a file, so a test can stop the driver at a chosen
    // one. Open is the only failure that leaves nothing to dispose of.
    enum class Failure { None, Open, Format, Length, ClientFormat, Read };

    SInt64 frames = 44100;
    UInt32 channels = 2;
    double sampleRate = 44100.0;
    Failure failure = Failure::None;
    // Frame position from which reads fail, used only with Failure::Read. At 0 the very first read
    // fails.
    SInt64 readFailsAt = 0;

    // Plain, not atomic: while a pass runs, only the thread doing the pass may touch it. Another
    // thread polls `delivered` instead.
    SInt64 position = 0;
    std::atomic<SInt64> delivered{0};
    // Frames asked for by each read, noted before the failure check, so it also holds a read that
    // fails and the one that finds the end of the file.
    std::vector<UInt32> requests;
    int disposals = 0;
    // The driver gets the address of this member. The calls below ignore the handle they are
    // passed, so one is enough.
    HVXAudioFile handle{kHVXAudioFileTypeSystem, nullptr};

    // The lambdas capture `this`, so the fake must outlive the driver that holds them and must not
    // be moved. The tests declare the file before the driver for that reason.
    HVXAudioFileFunctions functions() {
        HVXAudioFileFunctions f;
        f.open = [this](HVXAudioFile** file, const char*) -> OSStatus {
            if (failure == Failure::Open) {
                *file = nullptr;
                return -2;
            }
            *file = &handle;
            return 0;
        };
        f.getFileStreamFormat = [this](HVXAudioFile*, AudioStreamBasicDescription* format) {
            *format = {};
            format->mSampleRate = sampleRate;
            format->mChannelsPerFrame = channels;
            return failure == Failure::Format ? OSStatus(-39) : OSStatus(0);
        };
        f.getLengthFrames = [this](HVXAudioFile*, SInt64* length) {
            *length = frames;
            return failure == Failure::Length ? OSStatus(-40) : OSStatus(0);
        };
        // The driver must ask for 44100 Hz whatever the file's own rate, and keep the file's
        // channels as interleaved 4-byte samples. With 2 channels that makes 8 bytes a frame.
        f.setReadStreamFormat = [this](HVXAudioFile*, const AudioStreamBasicDescription* format) {
            EXPECT_EQ(format->mSampleRate, 44100.0);
            EXPECT_EQ(format->mChannelsPerFrame, channels);
            EXPECT_EQ(format->mBytesPerFrame, 4 * channels);
            EXPECT_EQ(format->mFormatFlags, 9u);
            return failure == Failure::ClientFormat ? OSStatus(-41) : OSStatus(0);
        };
        f.read = [this](HVXAudioFile*, UInt32* count, AudioBufferList* list) -> OSStatus {
            requests.push_back(*count);
            // The check comes before anything is delivered, so blocks that start below the limit
            // arrive whole and the first one at or past it fails.
            if (failure == Failure::Read && position >= readFailsAt) return -42;
            // A frame takes 4 bytes for each channel, so this is how many whole frames the buffer
            // can hold.
            const UInt32 room = list->mBuffers[0].mDataByteSize / (4 * channels);
            // The smallest of what was asked, what fits and what is left. At the end of the file
            // that is 0 with status 0, which tells the end apart from a read error.
            const auto n =
                UInt32(std::min<SInt64>({SInt64(*count), SInt64(room), frames - position}));
            auto* samples = static_cast<float*>(list->mBuffers[0].mData);
            for (UInt32 i = 0; i < n; ++i) {
                // The phase comes from the position in the file, so the sine runs on smoothly from
                // block to block, however the reads are cut.
                const float value =
                    0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(position + i) / 44100.0));
                for (UInt32 c = 0; c < channels; ++c) samples[i * channels + c] = value;
            }
            position += n;
            // Stored after the samples are written and the position has moved, for a test that
            // waits on another thread.
            delivered.store(position);
            *count = n;
            return 0;
        };
        f.dispose = [this](HVXAudioFile*) {
            ++disposals;
            return OSStatus(0);
        };
        return f;
    }
};

// One block given to one analyzer. The data pointer is kept only to compare addresses and is not
// to be read after the call, when the buffer may hold other samples or be gone.
struct Feed {
    HVXAnalyzerSlot slot;
    UInt32 frames;
    const void* data;
    UInt32 channels;
};

// A real analyzer that also writes down every block it is fed.
template <class Analyzer>
class Recording : public HVXAnalyzerAdapterFor<Analyzer> {
public:
    Recording(std::shared_ptr<Analyzer> analyzer, HVXAnalyzerSlot slot, std::vector<Feed>& log)
        : HVXAnalyzerAdapterFor<Analyzer>(std::move(analyzer)), m_slot(slot), m_log(log) {}
    // Logs the block first and then passes it on unchanged, so the analyzer still gives real
    // results. Recorders made by one driver share one log, which therefore also shows the order in
    // which the slots were fed.
    void analyzeFrames(UInt32 frames, const AudioBufferList* list) override {
        m_log.push_back(
            {m_slot, frames, list->mBuffers[0].mData, list->mBuffers[0].mNumberChannels});
        HVXAnalyzerAdapterFor<Analyzer>::analyzeFrames(frames, list);
    }

private:
    HVXAnalyzerSlot m_slot;
    std::vector<Feed>& m_log;
};

// Lets the driver's standard factory make and set up the analyzer, then takes it out of its
// adapter and wraps it in a recording one. The standard adapter dies on return, while the shared
// pointer keeps the analyzer alive. If there is no analyzer of this type, null goes back to the
// driver.
template <class Analyzer>
std::unique_ptr<HVXAnalyzerAdapter> recording(HVXAnalyzerSlot slot, const HVXAnalyzerSetup& setup,
                                              std::vector<Feed>& log) {
    const auto standard = HVXFileAnalyzer::makeStandardAnalyzer(slot, setup);
    auto analyzer = HVXAdaptedAnalyzer<Analyzer>(standard.get());
    if (!analyzer) return nullptr;
    return std::make_unique<Recording<Analyzer>>(std::move(analyzer), slot, log);
}

// An analyzer that takes blocks and answers finishAnalysis as told.
class Scripted : public HVXAnalyzerAdapter {
public:
    explicit Scripted(bool finishes) : m_finishes(finishes) {}
    void analyzeFrames(UInt32, const AudioBufferList*) override {}
    bool finishAnalysis() override { return m_finishes; }

private:
    bool m_finishes;
};

using Override = std::function<std::unique_ptr<HVXAnalyzerAdapter>()>;

// A driver whose analyzers record their blocks, unless a slot is overridden; it notes where in
// the file each analyzer was made.
class TestDriver : public HVXFileAnalyzer {
public:
    // Without a fake file the driver keeps its own audio-file functions and reads from disk.
    explicit TestDriver(FakeAudioFile* file = nullptr) : m_file(file) {
        if (file) setAudioFileFunctions(file->functions());
    }

    // Blocks in the order they were fed, across all slots.
    std::vector<Feed> feeds;
    std::map<HVXAnalyzerSlot, Override> overrides;
    // Slot and file position for each call of makeAnalyzer, in order. The position is 0 when there
    // is no fake file.
    std::vector<std::pair<HVXAnalyzerSlot, SInt64>> made;
    // For each slot, the expected block count given at each making, the first analyzer's before
    // those of the renewed ones.
    std::map<HVXAnalyzerSlot, std::vector<long long>> expectedBlocks;

    std::vector<UInt32> framesFedTo(HVXAnalyzerSlot slot) const {
        std::vector<UInt32> frames;
        for (const Feed& feed : feeds) {
            if (feed.slot == slot) frames.push_back(feed.frames);
        }
        return frames;
    }
    // Positions at which the slot's analyzer was made again. The first making is left out, because
    // it belongs to the start of the pass: a key analyzer made at 0 and at 66150 gives {66150}.
    std::vector<SInt64> renewals(HVXAnalyzerSlot slot) const {
        std::vector<SInt64> positions;
        bool first = true;
        for (const auto& [made_slot, position] : made) {
            if (made_slot != slot) continue;
            if (!first) positions.push_back(position);
            first = false;
        }
        return positions;
    }

    void switchEverythingOn() {
        setAnalyzesKey(true);
        setAnalyzesTempo(true);
        setAnalyzesVolume(true);
        setAnalyzesEnergy(true);
        setAnalyzesWaveform(true);
        setAnalyzesNewWaveform(true);
        setAnalyzesClippedPeaks(true);
    }

protected:
    std::unique_ptr<HVXAnalyzerAdapter> makeAnalyzer(HVXAnalyzerSlot slot,
                                                     const HVXAnalyzerSetup& setup) override {
        // Noted before the overrides are looked at, so an analyzer that cannot be made is listed
        // as well.
        made.emplace_back(slot, m_file ? m_file->position : 0);
        expectedBlocks[slot].push_back(setup.expectedBlocks);
        if (const auto found = overrides.find(slot); found != overrides.end()) {
            return found->second();
        }
        switch (slot) {
            case HVXAnalyzerSlot::NewWaveform:
                return recording<HVXNewWaveformAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::Volume:
                return recording<HVXVolumeAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::Waveform:
                return recording<HVXWaveformAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::Energy:
                return recording<HVXEnergyAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::Beat:
                return recording<HVXBeatAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::Key:
                return recording<HVXNewKeyAnalyzer>(slot, setup, feeds);
            case HVXAnalyzerSlot::ClippedPeaks:
                return recording<HVXClippedPeaksAnalyzer>(slot, setup, feeds);
        }
        return nullptr;
    }

private:
    FakeAudioFile* m_file;
};

// A length of -1 leaves the segment open-ended, so it runs to the end of the file.
std::shared_ptr<HVXAnalysisSegment> segmentAt(double start, double length) {
    auto segment = HVXAnalysisSegment::segment();
    segment->setStartTime(start);
    segment->setLength(length);
    return segment;
}

// Full blocks up to each boundary, then the rest up to it: the reads of a pass whose segments
// end at those frames (the last boundary is the file's length).
std::vector<UInt32> blocksUpTo(const std::vector<SInt64>& boundaries) {
    // For {66150, 88200} this gives 129 blocks of 512 (66048 frames), one of 102 to reach the
    // first boundary, then 43 of 512 and one of 34. Each stretch starts counting anew at its
    // boundary, so a short block can stand in the middle of the list.
    std::vector<UInt32> blocks;
    SInt64 position = 0;
    for (const SInt64 boundary : boundaries) {
        while (position < boundary) {
            const auto n = UInt32(std::min<SInt64>(kBlock, boundary - position));
            blocks.push_back(n);
            position += n;
        }
    }
    return blocks;
}

}  // namespace

// Each row runs one pass and compares its reads, the blocks fed and the places where analyzers are
// renewed with the row's lists.
TEST(HVXFileAnalyzerTest, ReadsBlocksUpToEachSegmentEnd) {
    struct Row {
        const char* name;
        SInt64 frames;
        std::vector<std::pair<double, double>> segments;  // start, length (-1 open)
        bool keyAndVolume;
        // Frames at which a read is cut short, the last one being the file's length.
        std::vector<SInt64> boundaries;
        // Frames at which the key and volume analyzers are made anew. These can differ from the
        // boundaries: a segment of 0.005 s is only 220.5 frames, so no read is cut for it. The
        // full block starting at 44100 is read, and the segment closes after it, at 44612.
        std::vector<SInt64> closes;
    };
    const Row rows[] = {
        {"a multiple of 512, no segments", 1024, {}, true, {1024}, {}},
        {"a short last block", 1000, {}, true, {1000}, {}},
        {"shorter than one block", 300, {}, false, {300}, {}},
        {"every switch off", 1000, {}, false, {1000}, {}},
        {"first segment ends at 1.5 s",
         88200,
         {{0, 1.5}, {1.5, -1}},
         true,
         {66150, 88200},
         {66150}},
        {"a segment under one block long",
         88200,
         {{0, 1.0}, {1.0, 0.005}, {1.005, -1}},
         true,
         {44100, 88200},
         {44100, 44612}},
        {"one open-ended segment", 88200, {{0.5, -1}}, true, {88200}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAudioFile file;
        file.frames = row.frames;
        TestDriver driver(&file);
        // The name decides, because the row shorter than one block has the same flag value but
        // still counts clipped peaks.
        const bool allOff = std::string(row.name) == "every switch off";
        driver.setAnalyzesClippedPeaks(!allOff);
        driver.setAnalyzesKey(row.keyAndVolume);
        driver.setAnalyzesVolume(row.keyAndVolume);
        QList<std::shared_ptr<HVXAnalysisSegment>> segments;
        for (const auto& [start, length] : row.segments) segments.append(segmentAt(start, length));
        driver.setSegments(segments);

        ASSERT_TRUE(driver.analyzeFile(QStringLiteral("/fake.wav")));
        EXPECT_DOUBLE_EQ(driver.duration(), double(row.frames) / 44100.0);
        EXPECT_EQ(file.disposals, 1);
        EXPECT_EQ(driver.inputFile(), nullptr);

        const std::vector<UInt32> blocks = blocksUpTo(row.boundaries);
        // Every read asks for at most a block; the one after the last block gets 0 frames.
        ASSERT_EQ(file.requests.size(), blocks.size() + 1);
        // No boundary lies ahead once the file is used up, so the last request is for a full block
        // again.
        EXPECT_EQ(file.requests.back(), kBlock);
        // Even with nothing to feed the file is read to its end, as the number of requests checked
        // above shows.
        if (allOff) {
            EXPECT_TRUE(driver.feeds.empty());
        } else {
            EXPECT_EQ(driver.framesFedTo(HVXAnalyzerSlot::ClippedPeaks), blocks);
        }
        if (row.keyAndVolume) {
            EXPECT_EQ(driver.renewals(HVXAnalyzerSlot::Key), row.closes);
            EXPECT_EQ(driver.renewals(HVXAnalyzerSlot::Volume), row.closes);
            EXPECT_NE(driver.key(), nullptr);
        }
        for (qsizetype i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LT(segments[i]->volume(), 0.0f);  // a sine at half scale: some dB below 0
            EXPECT_TRUE(segments[i]->features().has_value());
        }
        if (!segments.isEmpty()) {
            // The open end is filled in when the pass ends: a start of 0.5 s in a file of 2 s
            // gives a length of 1.5 s.
            EXPECT_DOUBLE_EQ(segments.last()->length(),
                             driver.duration() - segments.last()->startTime());
            // The volume analyzer is renewed at each close, so the driver's own volume is that of
            // the stretch after the last close.
            EXPECT_EQ(segments.last()->volume(), driver.volume());
        }
    }
}

// Block counts are rounded up and refer to frames at 44100 Hz. With segments, 172.3 becomes 173,
// and after the close at 66150 the 22050 frames left are 43.07 blocks, which become 44. At 22050
// Hz, 44100 frames last 2 s, so the driver again expects 88200 frames and 173 blocks.
TEST(HVXFileAnalyzerTest, TellsAnalyzersTheBlocksStillToCome) {
    struct Row {
        const char* name;
        SInt64 frames;
        double sampleRate;
        bool readFails;
        std::vector<long long> keyBlocks;  // the first key analyzer's, then each renewed one's
        long long newWaveformBlocks;
    };
    constexpr long long kMost = HVXWaveformAnalyzer::kMostExpectedBlocks;
    const Row rows[] = {
        // 88200 frames are 172.3 blocks; the segment closes after 66150 frames, 129.2 blocks.
        {"segments at 44100 Hz", 88200, 44100.0, false, {173, 44}, 173},
        // The fake file delivers its frames unconverted: the pass ends before the segment does.
        {"half the rate", 44100, 22050.0, false, {173}, 173},
        {"a header's absurd length", SInt64(1) << 62, 8000.0, true, {kMost}, kMost},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAudioFile file;
        file.frames = row.frames;
        file.sampleRate = row.sampleRate;
        // With readFailsAt at 0 the pass ends at its first read, so the huge length only has to
        // survive the block count. Converted from 8000 to 44100 Hz it is about 5.5 times 2^62,
        // more than a signed 64-bit integer holds, so the expected count is the cap.
        if (row.readFails) file.failure = FakeAudioFile::Failure::Read;
        TestDriver driver(&file);
        driver.setAnalyzesKey(true);
        driver.setAnalyzesNewWaveform(true);
        driver.setSegments({segmentAt(0, 1.5), segmentAt(1.5, -1)});
        EXPECT_EQ(driver.analyzeFile(QStringLiteral("/fake.wav")), !row.readFails);
        EXPECT_EQ(driver.expectedBlocks[HVXAnalyzerSlot::Key], row.keyBlocks);
        // A single entry: the new waveform covers the whole file, so closing a segment does not
        // renew its analyzer.
        EXPECT_EQ(driver.expectedBlocks[HVXAnalyzerSlot::NewWaveform],
                  std::vector<long long>{row.newWaveformBlocks});
    }
}

// The slot order is part of what is checked: each block goes to all seven analyzers before the
// next one is read.
TEST(HVXFileAnalyzerTest, FeedsEveryAnalyzerInOrderThroughOneBuffer) {
    FakeAudioFile file;
    file.frames = 44100;
    TestDriver driver(&file);
    driver.switchEverythingOn();
    driver.setWholeFileKeyAnalysis(true);
    driver.setSegments({HVXAnalysisSegment::segment()});

    ASSERT_TRUE(driver.analyzeFile(QStringLiteral("/fake.wav")));
    const std::vector<HVXAnalyzerSlot> order = {
        HVXAnalyzerSlot::NewWaveform, HVXAnalyzerSlot::Volume, HVXAnalyzerSlot::Waveform,
        HVXAnalyzerSlot::Energy,      HVXAnalyzerSlot::Beat,   HVXAnalyzerSlot::Key,
        HVXAnalyzerSlot::ClippedPeaks};
    // 44100 frames make 86 full blocks and one of 68, so 87 blocks for 7 analyzers give 609 feeds.
    ASSERT_EQ(driver.feeds.size(), order.size() * blocksUpTo({44100}).size());
    for (size_t i = 0; i < driver.feeds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(driver.feeds[i].slot, order[i % order.size()]);
        // The same address each time means that the analyzers share one buffer, and that it is
        // reused from block to block.
        EXPECT_EQ(driver.feeds[i].data, driver.feeds[0].data);
        EXPECT_EQ(driver.feeds[i].channels, 2u);
    }
    // Whole-file key analysis: no key result, the unfinished analyzer handed out.
    EXPECT_EQ(driver.key(), nullptr);
    EXPECT_NE(driver.wholeFileKeyAnalyzer(), nullptr);
    EXPECT_NE(driver.waveformNew(), nullptr);
    EXPECT_NE(driver.waveform(), nullptr);
    EXPECT_NE(driver.beats(), nullptr);
    EXPECT_EQ(HVXBeatAnalyzer::tactusVersion(), 0);
    EXPECT_FALSE(driver.rowFailed());
}

// Tells apart three outcomes. A key, tempo or spectral waveform analyzer that cannot finish fails
// the pass and sets rowFailed. The overview waveform and energy fail the pass without setting it,
// as does a key or beat analyzer that cannot be made. A clip count that cannot finish leaves the
// pass successful.
TEST(HVXFileAnalyzerTest, FailingAnalyzersEndThePassAsTheirStepSays) {
    struct Row {
        const char* name;
        HVXAnalyzerSlot slot;
        bool made;  // false: the analyzer cannot be made
        bool succeeds;
        bool rowFailed;
    };
    const Row rows[] = {
        {"key fails", HVXAnalyzerSlot::Key, true, false, true},
        {"tempo fails", HVXAnalyzerSlot::Beat, true, false, true},
        {"spectral waveform fails", HVXAnalyzerSlot::NewWaveform, true, false, true},
        {"overview waveform fails", HVXAnalyzerSlot::Waveform, true, false, false},
        {"energy fails", HVXAnalyzerSlot::Energy, true, false, false},
        {"clip count fails", HVXAnalyzerSlot::ClippedPeaks, true, true, false},
        {"no key analyzer", HVXAnalyzerSlot::Key, false, false, false},
        {"no beat analyzer", HVXAnalyzerSlot::Beat, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAudioFile file;
        file.frames = 4096;
        TestDriver driver(&file);
        // Whole-file key analysis is left alone here. With it the key analyzer is handed out
        // unfinished, so the row for a failing key would have nothing to fail on.
        driver.switchEverythingOn();
        const bool made = row.made;
        // Takes the slot's place before a standard analyzer is made. Null stands for an analyzer
        // that cannot be made, and Scripted(false) for one that takes its blocks but fails to
        // finish.
        driver.overrides[row.slot] = [made]() -> std::unique_ptr<HVXAnalyzerAdapter> {
            return made ? std::make_unique<Scripted>(false) : nullptr;
        };
        EXPECT_EQ(driver.analyzeFile(QStringLiteral("/fake.wav")), row.succeeds);
        EXPECT_EQ(driver.rowFailed(), row.rowFailed);
        // The file is closed once however the analyzers end.
        EXPECT_EQ(file.disposals, 1);
    }
}

// Goes through the steps of opening and reading in turn. Some failures are reported on standard
// output and others in the log, so both streams are captured.
TEST(HVXFileAnalyzerTest, FileFailuresPrintTheirLineAndCloseTheFile) {
    using Failure = FakeAudioFile::Failure;
    struct Row {
        const char* name;
        Failure failure;
        UInt32 channels;
        const char* printed;  // on standard output
        const char* logged;   // in the log
        int disposals;
    };
    const Row rows[] = {
        {"open", Failure::Open, 2, "HVXAudioFileOpen failed to open file: '/fake.wav'", "", 0},
        {"format", Failure::Format, 2,
         "HVXAudioFileGetFileStreamFormat could not get asbd for file: '/fake.wav'", "", 1},
        {"length", Failure::Length, 2, "",
         "-[HVXFileAnalyzer analyzeFile:] HVXAudioFileGetLengthFrames failed (-40)", 1},
        {"client format", Failure::ClientFormat, 2, "",
         "-[HVXFileAnalyzer analyzeFile:] HVXAudioFileSetReadStreamFormat failed (-41)", 1},
        {"read", Failure::Read, 2, "HVXAudioFileRead returned error", "", 1},
        {"no channels", Failure::None, 0, "", "unsupported file format", 1},
        {"65535 channels", Failure::None, 65535, "", "unsupported file format", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeAudioFile file;
        file.failure = row.failure;
        file.channels = row.channels;
        // The first segment ends at 441 frames, so by the time reads fail at 2048 or beyond it has
        // been closed and has its volume, while the second is still open.
        file.readFailsAt = 2048;
        TestDriver driver(&file);
        driver.setAnalyzesVolume(true);
        const QList<std::shared_ptr<HVXAnalysisSegment>> segments = {segmentAt(0, 0.01),
                                                                     segmentAt(0.01, -1)};
        driver.setSegments(segments);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(driver.analyzeFile(QStringLiteral("/fake.wav")));
        // Both captures are taken back before the first expectation, so that messages from failed
        // checks reach the console and not the captured text.
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
        EXPECT_EQ(file.disposals, row.disposals);
        EXPECT_EQ(driver.inputFile(), nullptr);
        EXPECT_FALSE(driver.rowFailed());
        // Only a read error comes after reading has begun. The other rows must stop earlier,
        // including those with an unusable channel count.
        if (row.failure != Failure::Read) {
            EXPECT_TRUE(file.requests.empty());
        }
        // Only segments closed before the failure carry values.
        EXPECT_EQ(segments[0]->volume() != 0.0f, row.failure == Failure::Read);
        // The open segment keeps the values it had before the pass: volume 0 and length -1.
        EXPECT_EQ(segments[1]->volume(), 0.0f);
        EXPECT_EQ(segments[1]->length(), -1.0);
    }
}

TEST(HVXFileAnalyzerTest, CancelFromAnotherThreadStopsWithinABlock) {
    FakeAudioFile file;
    // Ten minutes are 26460000 frames, far more than the 44100 waited for below, which leaves
    // plenty still to read when the cancel arrives.
    file.frames = SInt64(600 * 44100);
    TestDriver driver(&file);
    driver.setAnalyzesVolume(true);
    driver.setAnalyzesClippedPeaks(true);
    const QList<std::shared_ptr<HVXAnalysisSegment>> segments = {segmentAt(0, 0.1),
                                                                 segmentAt(0.1, -1)};
    driver.setSegments(segments);

    bool result = true;
    std::thread pass([&] { result = driver.analyzeFile(QStringLiteral("/fake.wav")); });
    while (file.delivered.load() < 44100) std::this_thread::yield();
    // By now at least 1 s has been delivered. The first segment ended at 0.1 s, or 4410 frames, so
    // it is closed and keeps its volume although the pass is cancelled.
    driver.cancel();
    // Joining comes before the checks, because `result` and the file's position are written by the
    // other thread without a lock.
    pass.join();

    EXPECT_FALSE(result);
    EXPECT_TRUE(driver.isCancelled());
    EXPECT_LT(file.position, file.frames);
    EXPECT_EQ(file.disposals, 1);
    EXPECT_LT(segments[0]->volume(), 0.0f);
    EXPECT_EQ(segments[1]->volume(), 0.0f);
    EXPECT_EQ(segments[1]->length(), -1.0);
    // A cancelled pass leaves the duration at 0, even though the length of the file was known.
    EXPECT_EQ(driver.duration(), 0.0);
}

namespace {

// 30 s of drums and chords at 120 BPM, stereo, at the given rate.
std::vector<float> song(int sampleRate) {
    HVXSignal drums;
    drums.kind = HVXSignal::Kind::Drums;
    drums.sampleRate = sampleRate;
    drums.seconds = 30.0;
    drums.tempo = 120.0;
    drums.amplitude = 0.5;
    // Copied from the drums so that rate, length and tempo agree and the two signals can be added
    // sample by sample. The amplitudes of 0.5 and 0.25 add up to 0.75.
    HVXSignal chords = drums;
    chords.kind = HVXSignal::Kind::Chord;
    chords.amplitude = 0.25;
    std::vector<float> mix = HVXSynthesize(drums);
    const std::vector<float> chord = HVXSynthesize(chords);
    for (size_t i = 0; i < mix.size() && i < chord.size(); ++i) mix[i] += chord[i];
    return mix;
}

// Each format is a test of its own, so that no one test holds four whole analyses.
class HVXFileAnalyzerFilesTest : public ::testing::TestWithParam<size_t> {
protected:
    // Runs once before the suite's tests, so the song is synthesized and encoded a single time.
    // The test parameter is an index into this list, so its size has to match the range given
    // where the suite is instantiated.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        const auto at = [](const char* name) { return s_folder->filePath(name).toStdString(); };
        const std::vector<float> at44 = song(44100);
        s_files = {
            {"44.1 kHz WAV",
             HVXWriteAudioFixture(at("song.wav"), at44, 44100, 2, HVXFixtureFormat::Wav16), true},
            {"48 kHz FLAC",
             HVXWriteAudioFixture(at("song.flac"), song(48000), 48000, 2, HVXFixtureFormat::Flac16),
             true},
            {"MP3", HVXWriteAudioFixture(at("song.mp3"), at44, 44100, 2, HVXFixtureFormat::Mp3Cbr),
             false},
            {"M4A", HVXWriteAudioFixture(at("song.m4a"), at44, 44100, 2, HVXFixtureFormat::M4aAac),
             false},
        };
    }
    // Dropping the temporary folder deletes the files in it.
    static void TearDownTestSuite() { s_folder.reset(); }

    struct SongFile {
        const char* name;
        std::string path;
        // False for the MP3 and M4A files, whose duration is allowed to be up to 0.06 s off.
        bool exactLength;
    };
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::vector<SongFile> s_files;
};

// A driver over the real audio-file layer whose key analyzer counts the frames it sees.
class CountingDriver : public TestDriver {
public:
    UInt32 channelsFed = 0;
    // Total frames fed to the key analyzer, at the driver's reading rate and not the file's.
    uint64_t keyFrames() const {
        uint64_t frames = 0;
        for (const Feed& feed : feeds) {
            if (feed.slot == HVXAnalyzerSlot::Key) frames += feed.frames;
        }
        return frames;
    }
};

}  // namespace

// Runs the driver with every switch on, whole-file key analysis and one default segment, over a
// real file.
TEST_P(HVXFileAnalyzerFilesTest, AnalysesASongAsTheOperationDoes) {
    // Guards the lookup below if the parameter range and the list of files ever differ in size.
    ASSERT_LT(GetParam(), s_files.size());
    const SongFile& file = s_files[GetParam()];
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(file.path.empty());
    CountingDriver driver;
    driver.switchEverythingOn();
    driver.setWholeFileKeyAnalysis(true);
    const auto segment = HVXAnalysisSegment::segment();
    driver.setSegments({segment});

    ASSERT_TRUE(driver.analyzeFile(QString::fromStdString(file.path)));
    if (file.exactLength) {
        EXPECT_DOUBLE_EQ(driver.duration(), 30.0);
    } else {
        EXPECT_NEAR(driver.duration(), 30.0, 0.06);
    }
    ASSERT_NE(driver.beats(), nullptr);
    EXPECT_NEAR(driver.beats()->tempo(), 120.0, 1.0);
    ASSERT_NE(driver.waveformNew(), nullptr);
    EXPECT_NEAR(driver.waveformNew()->duration(), driver.duration(), 1e-9);
    EXPECT_FALSE(driver.energySegments().isEmpty());
    EXPECT_EQ(driver.key(), nullptr);
    ASSERT_NE(driver.wholeFileKeyAnalyzer(), nullptr);
    // Shows that no frame is lost or fed twice: 30 s must give 1323000 frames, for the 48 kHz file
    // too, since it is read at 44100 Hz. Rounding takes out the error of having divided by the
    // rate to get the duration.
    EXPECT_EQ(double(driver.keyFrames()), std::round(driver.duration() * 44100.0));
    EXPECT_DOUBLE_EQ(segment->length(), driver.duration());
    EXPECT_EQ(segment->volume(), driver.volume());
    EXPECT_LT(driver.volume(), 0.0f);
    EXPECT_FALSE(driver.rowFailed());
}

// The range is written out because parameters are fixed before SetUpTestSuite fills the list. A
// fifth format needs a 5 here.
INSTANTIATE_TEST_SUITE_P(EveryFormat, HVXFileAnalyzerFilesTest, ::testing::Range<size_t>(0, 4));

using HVXFileAnalyzerBadInputTest = HVXTemporaryFolderTest;

// Runs damaged, empty and unusual files through the real layer with every switch on. Each one must
// either fail to open with the printed line or give its duration, and the file must be closed
// afterwards in both cases.
TEST_F(HVXFileAnalyzerBadInputTest, FailsCleanlyOrGivesItsDuration) {
    const auto at = [this](const char* name) { return path(name).toStdString(); };
    // Returns the path it was given, so that a table row can write its file and name it in one
    // expression.
    const auto write = [](const std::string& path, const QByteArray& bytes) {
        QFile out(QString::fromStdString(path));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    };
    const auto signal = [](HVXSignal::Kind kind, int rate, int channels, double seconds) {
        HVXSignal s;
        s.kind = kind;
        s.sampleRate = rate;
        s.channels = channels;
        s.seconds = seconds;
        return s;
    };
    using Kind = HVXSignal::Kind;
    const std::string mp3Path = HVXWriteAudioFixture(
        at("good.mp3"), signal(Kind::Drums, 44100, 2, 3.0), HVXFixtureFormat::Mp3Cbr);
    QFile mp3(QString::fromStdString(mp3Path));
    EXPECT_TRUE(mp3.open(QIODevice::ReadOnly));
    QByteArray corrupt = mp3.readAll();
    // Taken before the loop below changes the bytes, so the truncated file is cut short but
    // otherwise intact.
    const QByteArray truncated = corrupt.left(corrupt.size() / 2);
    // Overwrites 4000 bytes starting a third of the way in, leaving the beginning as it was. The
    // MP3 must be at least 6000 bytes long for the loop to stay inside it.
    for (qsizetype i = corrupt.size() / 3; i < corrupt.size() / 3 + 4000; ++i) corrupt[i] = char(i);

    struct Row {
        const char* name;
        std::string path;
        int outcome;  // 1 YES, 0 NO, -1 either (but it returns)
        double seconds;
        UInt32 channels;
    };
    const std::vector<Row> rows = {
        {"missing", at("missing.wav"), 0, 0, 0},
        {"zero bytes", write(at("empty.wav"), {}), 0, 0, 0},
        {"text named .mp3", write(at("text.mp3"), "just some words, no audio\n"), 0, 0, 0},
        {"shorter than one block",
         HVXWriteAudioFixture(at("short.wav"), signal(Kind::Sine, 44100, 2, 300.0 / 44100.0),
                              HVXFixtureFormat::Wav16),
         1, 300.0 / 44100.0, 2},
        {"silence",
         HVXWriteAudioFixture(at("silence.wav"), signal(Kind::Silence, 44100, 2, 1.0),
                              HVXFixtureFormat::Wav16),
         1, 1.0, 2},
        {"NaN and infinite samples",
         HVXWriteAudioFixture(at("nan.wav"), signal(Kind::NaNs, 44100, 2, 1.0),
                              HVXFixtureFormat::WavFloat),
         1, 1.0, 2},
        {"8 kHz mono",
         HVXWriteAudioFixture(at("mono8k.wav"), signal(Kind::Sine, 8000, 1, 1.0),
                              HVXFixtureFormat::Wav16),
         1, 1.0, 1},
        {"192 kHz",
         HVXWriteAudioFixture(at("hires.wav"), signal(Kind::Sine, 192000, 2, 1.0),
                              HVXFixtureFormat::Wav24),
         1, 1.0, 2},
        {"six channels",
         HVXWriteAudioFixture(at("six.wav"), signal(Kind::Sine, 48000, 6, 1.0),
                              HVXFixtureFormat::Wav16),
         1, 1.0, 6},
        {"MP3 corrupt mid-stream", write(at("corrupt.mp3"), corrupt), -1, 0, 2},
        {"MP3 truncated", write(at("truncated.mp3"), truncated), -1, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CountingDriver driver;
        driver.switchEverythingOn();
        testing::internal::CaptureStdout();
        const bool result = driver.analyzeFile(QString::fromStdString(row.path));
        const std::string printed = testing::internal::GetCapturedStdout();
        // Holds whatever the outcome, so it is checked before the rows part ways.
        EXPECT_EQ(driver.inputFile(), nullptr);
        if (row.outcome == 0) {
            EXPECT_FALSE(result);
            EXPECT_NE(printed.find("HVXAudioFileOpen failed to open file: '" + row.path + "'"),
                      std::string::npos)
                << printed;
            continue;
        }
        if (row.outcome == 1) {
            EXPECT_TRUE(result);
            // One frame at 44100 Hz is allowed as error, which leaves room for converting the 8,
            // 48 and 192 kHz files.
            EXPECT_NEAR(driver.duration(), row.seconds, 1.0 / 44100.0);
        }
        // Also covers the two damaged MP3 files: whatever they deliver must have 2 channels. The
        // loop stops at the first mismatch, so a wrong count is reported once and not for every
        // block.
        for (const Feed& feed : driver.feeds) {
            EXPECT_EQ(feed.channels, row.channels);
            if (feed.channels != row.channels) break;
        }
    }
}
