/*
 * Feeds audio to a beat-tracking engine and collects the beats, tempo and time signature it finds.
 * analyzeFrames cleans each block and lays it out by channel in a scratch buffer, where reserve
 * and flush gather blocks and pass them on in order. finishAnalysis hands over what is left, runs
 * the tracking and stores the results, so it belongs after the last block. A process-wide lock
 * covers engine creation, block hand-over and tracking, while the measuring steps run outside it
 * so that parallel analyses wait less.
 */
#include "HVXBeatAnalyzer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "beattracking/COnsetTracking.h"
#include "beattracking/CTactusResult.h"
#include "beattracking/CTactus_If.h"
#include "platform/assert/HVXAssert.h"
#include "platform/log/HVXLog.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr float kWindowSeconds = 30.0f;
// Blocks wait in the scratch and reach the engine a batch at a time, each still as its own
// PreAnalysis call: fewer lock hand-offs between parallel analyses, the same engine input. A
// full batch goes in when the lock is free; while another analysis holds it, blocks keep
// gathering up to the scratch's room, and only then does the analysis wait for the lock.
constexpr int kBatchFrames = 32768;
constexpr int kBatchBlocks = 64;
constexpr int kScratchFrames = COnsetTracking::kMostFramesAhead;
constexpr int kMaxPendingBlocks = COnsetTracking::kMostBlocksAhead;

// "tactus_semaphore": at most one beat analysis executes engine code at a time.
std::recursive_mutex& tactusSemaphore() {
    static std::recursive_mutex semaphore;
    return semaphore;
}

// Written under the semaphore, read without it.
std::atomic<int32_t> g_tactusVersion{1};

// NaN as 0, infinities as +-1; written as selects so that the copying loops vectorise.
inline float sanitized(float x) {
    // copysign keeps the direction of an infinity, so negative infinity becomes -1.
    const float limited =
        std::fabs(x) == std::numeric_limits<float>::infinity() ? std::copysign(1.0f, x) : x;
    // Relies on NaN being unequal to itself; a build with fast-math options may drop this test.
    return x != x ? 0.0f : limited;
}

// A positive kStride fixes the step at compile time, which lets the loop vectorise; 0 means the
// run-time stride is used. The forced inlining matters because target_clones applies only to code
// compiled into the cloned function. The two buffers must not overlap.
template <int kStride>
[[gnu::always_inline]] inline void copySanitizedBy(float* __restrict out,
                                                   const float* __restrict in, int stride,
                                                   int frames) {
    const int step = kStride > 0 ? kStride : stride;
    for (int i = 0; i < frames; ++i) out[i] = sanitized(in[i * step]);
}

// out[i] = in[i * stride] for `frames` samples, sanitized; one and two channels vectorise.
[[gnu::target_clones("avx512f", "avx2", "default")]] void copySanitized(float* out, const float* in,
                                                                        int stride, int frames) {
    switch (stride) {
        case 1:
            return copySanitizedBy<1>(out, in, stride, frames);
        case 2:
            return copySanitizedBy<2>(out, in, stride, frames);
        default:
            return copySanitizedBy<0>(out, in, stride, frames);
    }
}

}  // namespace

void HVXBeatAnalyzer::setTactusVersion(int32_t version) {
    // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and is refused,
    // leaving 0 and 1.
    if (static_cast<uint32_t>(version) > 1u) {
        HVXLogFormat("%s illegal version: %ld", "+[HVXBeatAnalyzer setTactusVersion:]",
                     static_cast<long>(version));
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(tactusSemaphore());
    // The stored version is read by create, so it takes effect for analyzers made afterwards.
    g_tactusVersion.store(version);
}

int32_t HVXBeatAnalyzer::tactusVersion() { return g_tactusVersion.load(); }

QString HVXBeatAnalyzer::tactusBuild() { return QString::asprintf("%s", CTactus_If::GetVersion()); }

QString HVXBeatAnalyzer::tactusDate() {
    return QString::asprintf("%s", CTactus_If::GetBuildDate());
}

std::unique_ptr<HVXBeatAnalyzer> HVXBeatAnalyzer::create(quint64 numberOfChannels) {
    // The cap comes before the narrowing, so a huge count cannot wrap to a small or negative int.
    const int channels = static_cast<int>(std::min<quint64>(numberOfChannels, 1024));
    CTactus_If* engine = nullptr;
    int result = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(tactusSemaphore());
        result = CTactus_If::CreateInstance(
            engine, kSampleRate, channels,
            static_cast<CTactus_If::eTactusVersion_t>(g_tactusVersion.load()), kWindowSeconds);
    }
    if (result != 0 || !engine) {
        HVXLogFormat("Could not create CTactus_If instance (%d)", result);
        return nullptr;
    }
    // The analyzer takes over the engine here and destroys it in its destructor.
    return std::unique_ptr<HVXBeatAnalyzer>(new HVXBeatAnalyzer(engine, channels));
}

// The scratch holds one run of kScratchFrames samples per channel, one after another, so channel c
// starts at c × kScratchFrames. It is left uninitialised because analyzeFrames writes a block's
// samples before they are read.
HVXBeatAnalyzer::HVXBeatAnalyzer(CTactus_If* engine, int channels)
    : m_tactus(engine),
      m_channels(channels),
      m_scratch(
          std::make_unique_for_overwrite<float[]>(static_cast<size_t>(channels) * kScratchFrames)),
      m_channelPointers(channels, nullptr),
      m_pendingBlocks(kMaxPendingBlocks, 0) {}

HVXBeatAnalyzer::~HVXBeatAnalyzer() {
    if (m_tactus) CTactus_If::DestroyInstance(m_tactus);
}

// Books a block of the given length and returns where its channel 0 goes; channel c lies c ×
// kScratchFrames further on. The block counts as pending at once, so the caller must fill every
// channel before the next reserve or flush. Callers pass at most kBatchFrames frames.
float* HVXBeatAnalyzer::reserve(int frames) {
    // Without room for the block the flush has to wait for the lock. Otherwise a full batch is
    // only offered: with blocks of 512 frames, 64 of them make 32768, so the 65th call makes the
    // first attempt.
    if (m_pendingFrames + frames > kScratchFrames || m_pendingCount == kMaxPendingBlocks) {
        flush(true);
    } else if (m_pendingFrames >= kBatchFrames || m_pendingCount >= kBatchBlocks) {
        flush(false);
    }
    m_pendingBlocks[m_pendingCount++] = frames;
    float* at = m_scratch.get() + m_pendingFrames;
    m_pendingFrames += frames;
    return at;
}

void HVXBeatAnalyzer::flush(bool waitForLock) {
    if (m_pendingCount == 0) return;
    // The blocks' onset measuring touches only this analyzer's engine, so it runs before the
    // lock; the engine calls that follow hold the lock only for what they add to its state.
    forEachPendingBlock(m_measuredCount, [this](int frames) {
        m_tactus->MeasureAhead(m_channelPointers.data(), frames);
    });
    // Remembered even when the lock is then missed, so no block is measured twice. If 64 blocks
    // were measured and the lock was busy, the next flush measures from block 64 on but still
    // hands over from block 0.
    m_measuredCount = m_pendingCount;
    std::unique_lock<std::recursive_mutex> lock(tactusSemaphore(), std::defer_lock);
    if (waitForLock) {
        lock.lock();
    } else if (!lock.try_lock()) {
        // The blocks stay pending and keep their order; a later flush delivers them.
        return;
    }
    forEachPendingBlock(0, [this](int frames) {
        const int result = m_tactus->PreAnalysis(m_channelPointers.data(), frames);
        if (result != 0)
            HVXLogFormat("CTactus_If::PreAnalysis failed (%ld)", static_cast<long>(result));
    });
    // The scratch is emptied even when the engine reported an error for a block: the failure is
    // logged and the analysis goes on.
    m_pendingCount = 0;
    m_measuredCount = 0;
    m_pendingFrames = 0;
}

template <class Visit>
void HVXBeatAnalyzer::forEachPendingBlock(int first, const Visit& visit) {
    // Blocks lie back to back within each channel, so the start is the sum of the skipped lengths:
    // with blocks of 512, 512 and 1024 frames, starting at block 2 gives offset 1024. The channel
    // pointers are set again before each visit and hold only during it.
    int offset = 0;
    for (int b = 0; b < first; ++b) offset += m_pendingBlocks[b];
    for (int b = first; b < m_pendingCount; ++b) {
        for (int c = 0; c < m_channels; ++c)
            m_channelPointers[c] =
                m_scratch.get() + static_cast<size_t>(c) * kScratchFrames + offset;
        visit(m_pendingBlocks[b]);
        offset += m_pendingBlocks[b];
    }
}

OSStatus HVXBeatAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* buffers) {
    HVX_ASSERT(m_tactus);
    if (frames == 0 || !buffers || buffers->mNumberBuffers == 0 || !buffers->mBuffers[0].mData ||
        buffers->mBuffers[0].mDataByteSize == 0)
        return 0;
    const UInt32 count = buffers->mNumberBuffers;
    if (count == 1) {
        const AudioBuffer& buffer = buffers->mBuffers[0];
        if (static_cast<int>(buffer.mNumberChannels) != m_channels) {
            HVXLogFormat(
                "-[HVXBeatAnalyzer analyzeFrames:fromBuffer:] refused a block of %u "
                "channels for %d",
                static_cast<unsigned>(buffer.mNumberChannels), m_channels);
            return 0;
        }
        // Whole frames the buffer really holds, which limits the requested count: 4096 bytes of
        // stereo floats are 512 frames.
        const uint64_t held = buffer.mDataByteSize / (sizeof(float) * m_channels);
        const uint64_t total = std::min<uint64_t>(frames, held);
        const auto* samples = static_cast<const float*>(buffer.mData);
        // Long input is cut to what reserve accepts: 70000 frames become blocks of 32768, 32768
        // and 4464.
        for (uint64_t done = 0; done < total; done += kBatchFrames) {
            const int n = static_cast<int>(std::min<uint64_t>(total - done, kBatchFrames));
            // One buffer means interleaved samples: channel c starts at sample c and recurs every
            // m_channels samples.
            const float* in = samples + done * m_channels;
            float* first = reserve(n);
            for (int c = 0; c < m_channels; ++c)
                copySanitized(first + static_cast<size_t>(c) * kScratchFrames, in + c, m_channels,
                              n);
        }
        return 0;
    }
    if (static_cast<int>(count) != m_channels) {
        HVXLogFormat(
            "-[HVXBeatAnalyzer analyzeFrames:fromBuffer:] refused a block of %u "
            "buffers for %d channels",
            static_cast<unsigned>(count), m_channels);
        return 0;
    }
    // With one buffer per channel, the shortest one sets the length. All of them are checked
    // before anything is reserved, so a missing buffer leaves no half-filled block behind.
    uint64_t total = frames;
    for (UInt32 b = 0; b < count; ++b) {
        if (!buffers->mBuffers[b].mData) return 0;
        total = std::min<uint64_t>(total, buffers->mBuffers[b].mDataByteSize / sizeof(float));
    }
    for (uint64_t done = 0; done < total; done += kBatchFrames) {
        const int n = static_cast<int>(std::min<uint64_t>(total - done, kBatchFrames));
        float* first = reserve(n);
        for (int c = 0; c < m_channels; ++c)
            copySanitized(first + static_cast<size_t>(c) * kScratchFrames,
                          static_cast<const float*>(buffers->mBuffers[c].mData) + done, 1, n);
    }
    return 0;
}

float HVXBeatAnalyzer::clampedAdaptationSpeed(float speed) {
    // NaN needs its own case because std::clamp would pass it through. Other values are limited,
    // so 80 gives 50 and -3 gives 0.
    if (std::isnan(speed)) return 50.0f;
    return std::clamp(speed, 0.0f, 50.0f);
}

bool HVXBeatAnalyzer::finishAnalysis() {
    HVX_ASSERT(m_tactus);
    // Waits for the lock, since every gathered block must reach the engine before
    // FinishPreAnalysis.
    flush(true);
    m_tactus->MeasureTempoAhead();
    {
        std::lock_guard<std::recursive_mutex> lock(tactusSemaphore());
        const int result = m_tactus->FinishPreAnalysis(true);
        if (result != 0) {
            HVXLogFormat("CTactus_If::FinishPreAnalysis failed (%ld)", static_cast<long>(result));
            return false;
        }
    }
    {
        // The lock is taken anew instead of being held across both steps, which gives another
        // analysis a chance to run in between.
        std::lock_guard<std::recursive_mutex> lock(tactusSemaphore());
        const int result =
            m_tactus->Process(clampedAdaptationSpeed(m_adaptationSpeed), 0, false, false);
        // Too little audio counts as success, but the stored beats, tempo and signature are left
        // as they were.
        if (result == kTactusNotReady) {
            HVXLogLine("File too short");
            return true;
        }
        if (result != 0) {
            HVXLogFormat("CTactus_If::Process failed (%ld)", static_cast<long>(result));
            return false;
        }
    }
    const auto mode = CTactus_If::kTempoModeTracked;
    const int count = m_tactus->GetNumBeatMarks(mode);
    QList<QByteArray> marks;
    QList<double> times;
    marks.reserve(count);
    times.reserve(count);
    for (int i = 0; i < count; ++i) {
        stBeatInfo info{};
        // Marks the engine refuses (no tracking pass ran) are skipped, never invented.
        if (m_tactus->GetBeatMark(&info, i, mode) != 0) continue;
        // The mark is kept as the raw bytes of stBeatInfo, so readers must use the same struct
        // layout. Marks and times are appended together and stay index for index in step.
        marks.append(QByteArray(reinterpret_cast<const char*>(&info), sizeof info));
        // Positions count samples at the rate given to the engine, so 66150 becomes 1.5 seconds.
        times.append(info.iPosition / 44100.0);
    }
    m_beatmarks = marks;
    m_beats = HVXBeats::beatsWithBeatTimes(times);
    // Without any usable beat the tempo is set to 0 and the engine is not asked for one.
    m_beats->setTempo(times.isEmpty() ? 0.0f : m_tactus->GetOverallTempo(mode));
    m_signature = m_tactus->GetTimeSignatureIdx(mode);
    return true;
}
