/*
 * Plays one audio file: a decoder thread reads it in fixed-size buffers into a ring of slots, and
 * the output's callback empties the ring, applies the gain and counts the frames played. These two
 * threads share atomics and published slots; the mutex guards the seek and quit requests between
 * the main thread and the decoder. A seek raises a generation number, and slots that carry an
 * older number are dropped unheard. The output is created at the first start and has to be gone
 * before the player its callback uses.
 */
#include "HVXAudioFilePlayer.h"

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "HVXAudioFile.h"
#include "platform/audiooutput/NullAudioOutput.h"
#include "platform/audiooutput/PortAudioOutput.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"

namespace {

constexpr int kRingSlots = 8;
constexpr int kMaxChannels = 2;
// The decoder also looks for room this often, as the output thread never signals it.
constexpr auto kDecoderPoll = std::chrono::milliseconds(2);

AudioStreamBasicDescription playbackFormat(uint32_t channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = HVXAudioFilePlayer::kPlaybackRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    f.mBitsPerChannel = 32;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = 4 * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

std::unique_ptr<AudioOutput> defaultOutput() {
    if (PortAudioOutput::hasDevice()) return std::make_unique<PortAudioOutput>();
    return std::make_unique<NullAudioOutput>();
}

}  // namespace

// The open file with its decoder thread and the ring the output reads.
struct HVXAudioFilePlayer::Playback {
    // End and Error travel through the ring as slots of their own, so the output meets them only
    // after the audio decoded before them.
    enum class Kind { Audio, End, Error };
    struct Slot {
        std::array<float, kBufferFrames * kMaxChannels> samples{};
        uint32_t frames = 0;
        uint32_t generation = 0;
        Kind kind = Kind::Audio;
    };

    Playback(HVXAudioFile* handle, uint32_t channelCount) : file(handle), channels(channelCount) {
        // Started in the body, when all members below, the mutex and the condition variable among
        // them, have been constructed.
        decoder = std::thread([this] { decode(); });
    }

    ~Playback() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex so that the decoder cannot miss it between testing its condition
            // and going to sleep. The join must come before the dispose, as the decoder may still
            // be reading the file.
            quit = true;
        }
        wake.notify_one();
        decoder.join();
        HVXAudioFileDispose(file);
    }

    // Main thread: drop everything decoded so far and go on from frame.
    void requestSeek(int64_t frame) {
        const uint32_t next = generation.load(std::memory_order_relaxed) + 1;
        // Raised before the request is posted, so the output drops old slots at once, while the
        // decoder may still be finishing a buffer under the old number.
        generation.store(next, std::memory_order_release);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            seek = std::make_pair(frame, next);
        }
        wake.notify_one();
    }

    // Output thread.
    bool render(float* out, unsigned long frames, float gain) {
        const uint32_t current = generation.load(std::memory_order_acquire);
        unsigned long done = 0;
        bool more = true;
        while (done < frames) {
            // Only this thread writes readCount, so relaxed is enough; the acquire on writeCount
            // pairs with the release in decodeOne and makes the slot's contents visible.
            const uint64_t r = readCount.load(std::memory_order_relaxed);
            if (writeCount.load(std::memory_order_acquire) == r) break;  // the decoder lags
            const Slot& slot = ring[r % kRingSlots];
            if (slot.generation != current || slot.kind != Kind::Audio) {
                slotOffset = 0;
                readCount.store(r + 1, std::memory_order_release);
                // A stale slot is freed and the loop goes on; an end or error of the current
                // generation is freed too but stops it. Only End sets finished, so a read error
                // does not count as having played to the end.
                if (slot.generation != current) continue;
                if (slot.kind == Kind::End) finished.store(true, std::memory_order_release);
                more = false;
                break;
            }
            // Takes what the slot still has: with 512 frames wanted and 300 left, 300 are copied,
            // the slot is freed and 212 come from the next. Audio slots are never empty, since
            // decodeOne marks zero frames as End, so each turn advances.
            const uint32_t n = static_cast<uint32_t>(
                std::min<unsigned long>(frames - done, slot.frames - slotOffset));
            const float* from = slot.samples.data() + slotOffset * channels;
            float* to = out + done * channels;
            for (uint32_t i = 0; i < n * channels; ++i) to[i] = from[i] * gain;
            done += n;
            slotOffset += n;
            position.fetch_add(n, std::memory_order_relaxed);
            if (slotOffset == slot.frames) {
                slotOffset = 0;
                readCount.store(r + 1, std::memory_order_release);
            }
        }
        std::fill(out + done * channels, out + frames * channels, 0.0f);
        return more;
    }

    // Decoder thread: the only one to touch the handle after the open.
    void decode() {
        uint32_t decoding = 0;  // generation of what is being decoded
        bool ended = false;     // the end or an error was queued for this generation
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_for(lock, kDecoderPoll,
                              [&] { return quit || seek || (!ended && hasRoom()); });
                if (quit) return;
                if (seek) {
                    // Done under the mutex, so that a newer request cannot arrive between this
                    // seek and the reset below and be wiped out with it.
                    const OSStatus status = HVXAudioFileSeek(file, seek->first);
                    if (status != 0) HVXAudioFilePrintError(status, "HVXAudioFileSeek() failed");
                    decoding = seek->second;
                    ended = false;
                    seek.reset();
                }
            }
            while (!ended && hasRoom() && !seekPending()) ended = decodeOne(decoding);
        }
    }

    // The counts only rise and are not reduced to slot numbers, so their difference is the number
    // of filled slots: with 13 written and 5 read, all 8 are taken and the decoder must wait, as
    // slot 13 % 8 = 5 is the next to be played.
    bool hasRoom() const {
        return writeCount.load(std::memory_order_relaxed) -
                   readCount.load(std::memory_order_acquire) <
               static_cast<uint64_t>(kRingSlots);
    }

    // Asked between buffers, so a seek or quit waits for one read at most.
    bool seekPending() {
        const std::lock_guard<std::mutex> lock(mutex);
        return seek.has_value() || quit;
    }

    // Reads one buffer into the next slot; true when it was the end or an error.
    bool decodeOne(uint32_t decoding) {
        const uint64_t w = writeCount.load(std::memory_order_relaxed);
        Slot& slot = ring[w % kRingSlots];
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = kBufferFrames * channels * sizeof(float);
        list.mBuffers[0].mData = slot.samples.data();
        UInt32 frames = kBufferFrames;
        const OSStatus status = HVXAudioFileRead(file, &frames, &list);
        slot.generation = decoding;
        slot.frames = frames;
        slot.kind = Kind::Audio;
        if (status != 0) {
            HVXAudioFilePrintError(status, "Playback read error");
            slot.kind = Kind::Error;
        } else if (frames == 0) {
            slot.kind = Kind::End;
        }
        // Publishes the slot, so every field must be written before this; the output may read the
        // slot from here on.
        writeCount.store(w + 1, std::memory_order_release);
        return slot.kind != Kind::Audio;
    }

    HVXAudioFile* const file;
    const uint32_t channels;
    std::array<Slot, kRingSlots> ring;
    std::atomic<uint64_t> writeCount{0};
    std::atomic<uint64_t> readCount{0};
    std::atomic<uint32_t> generation{0};
    std::atomic<int64_t> position{0};  // 44100 Hz frames
    std::atomic<bool> finished{false};
    uint32_t slotOffset = 0;  // output thread only

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::optional<std::pair<int64_t, uint32_t>> seek;
    std::thread decoder;
};

HVXAudioFilePlayer::HVXAudioFilePlayer(QObject* parent)
    : QObject(parent), m_outputFactory(defaultOutput) {}

HVXAudioFilePlayer::~HVXAudioFilePlayer() {
    disposeQueue();
    closeFile();
}

bool HVXAudioFilePlayer::openURL(const QUrl& url) {
    disposeQueue();
    closeFile();
    m_channels = 2;
    m_fileASBD = {};
    m_fileFrames = 0;

    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QByteArray native = HVXFilePath::toNative(path);
    HVXAudioFile* file = nullptr;
    OSStatus status = HVXAudioFileOpen(&file, native.constData());
    if (status != 0) {
        HVXAudioFilePrintError(status, "HVXAudioFileOpen() failed to open:'%s'",
                               native.constData());
        return false;
    }
    bool ok = true;
    SInt64 frames = 0;
    if ((status = HVXAudioFileGetLengthFrames(file, &frames)) != 0) {
        HVXAudioFilePrintError(status, "HVXAudioFileGetLengthFrames() failed");
        ok = false;
    }
    if (ok && (status = HVXAudioFileGetFileStreamFormat(file, &m_fileASBD)) != 0) {
        HVXAudioFilePrintError(status, "HVXAudioFileGetFileStreamFormat() failed");
        ok = false;
    }
    // A file with 6 channels is played with 2, and a count of 0 becomes 1.
    const uint32_t channels =
        std::clamp<uint32_t>(m_fileASBD.mChannelsPerFrame, 1, static_cast<uint32_t>(kMaxChannels));
    const AudioStreamBasicDescription format = playbackFormat(channels);
    if (ok && (status = HVXAudioFileSetReadStreamFormat(file, &format)) != 0) {
        HVXAudioFilePrintError(status, "HVXAudioFileSetReadStreamFormat() failed");
        ok = false;
    }
    if (!ok) {
        HVXAudioFileDispose(file);
        m_fileASBD = {};
        return false;
    }
    m_fileFrames = frames;
    m_channels = channels;
    // Takes over the handle and starts decoding at once, so the read format has to be set by now.
    // Up to this point errors dispose of the handle here.
    m_playback = std::make_unique<Playback>(file, channels);
    m_fileURL = url;
    return true;
}

void HVXAudioFilePlayer::closeFile() {
    if (m_output) m_output->stop();
    // The decoder may be inside a read from a slow disk: it is ended and joined off this thread.
    if (m_playback) {
        // The move leaves m_playback null at once. A shared_ptr is captured since it keeps the
        // lambda copyable, which a unique_ptr would not.
        HVXDispatchQueue::globalAsync([playback = std::shared_ptr<Playback>(
                                           std::move(m_playback))]() mutable { playback.reset(); });
    }
}

// Keeps the output only once it has opened, so after a failure the next start tries again with a
// new one.
int HVXAudioFilePlayer::startQueue() {
    if (!m_output) {
        std::unique_ptr<AudioOutput> output = m_outputFactory ? m_outputFactory() : nullptr;
        if (!output || !output->open(
                           static_cast<int>(m_channels), kPlaybackRate, kBufferFrames,
                           [this](float* out, unsigned long frames) { return render(out, frames); },
                           [this] {
                               // Queued, so the signal is emitted in the player's own thread and
                               // not in the one that makes the callback.
                               QMetaObject::invokeMethod(this, &HVXAudioFilePlayer::notifyPlaying,
                                                         Qt::QueuedConnection);
                           })) {
            return -1;
        }
        m_output = std::move(output);
    }
    m_audioQueueIsPlaying = m_output->start();
    return m_audioQueueIsPlaying ? 0 : -1;
}

int HVXAudioFilePlayer::pauseQueue() {
    if (!m_output) return 0;
    m_output->stop();
    m_audioQueueIsPlaying = false;
    return 0;
}

int HVXAudioFilePlayer::resetQueue() {
    // Buffers decoded before this point are dropped by the generation a seek starts.
    return 0;
}

int HVXAudioFilePlayer::disposeQueue() {
    if (!m_output) return 0;
    m_output->stop();
    m_output.reset();
    m_audioQueueIsPlaying = false;
    notifyPlaying();
    return 0;
}

void HVXAudioFilePlayer::startPlayback(bool notify) {
    if (!m_playback || isPlaying()) return;
    startQueue();
    if (notify) notifyPlaying();
}

void HVXAudioFilePlayer::stopPlayback(bool notify) {
    if (!isPlaying()) return;
    pauseQueue();
    if (notify) notifyPlaying();
}

void HVXAudioFilePlayer::togglePlayback() {
    if (isPlaying()) {
        stopPlayback(true);
        return;
    }
    if (isFinished()) seekToProgress(0.0);
    startPlayback(true);
}

void HVXAudioFilePlayer::seekToProgress(double progress) {
    if (!m_playback) return;
    const bool wasPlaying = isPlaying();
    // Stopped so that render does not add to position while it is set below, and without a signal,
    // as playback resumes at the end.
    if (wasPlaying) stopPlayback(false);
    resetQueue();
    // Holds the seek to the last frame, so progress 1.0 still leaves one frame to play.
    const double limit = static_cast<double>(std::max<int64_t>(m_fileFrames - 1, 0));
    double target = static_cast<double>(m_fileFrames) * progress;
    if (!(target > 0)) target = 0;  // also NaN
    const auto frame = static_cast<int64_t>(std::min(target, limit));
    m_playback->requestSeek(frame);
    const double rate = m_fileASBD.mSampleRate;
    // The seek uses file frames but position counts 44100 Hz frames: in a 48000 Hz file of 96000
    // frames, progress 0.5 seeks to frame 48000 and sets position to 44100.
    const double position =
        rate > 0 ? std::round(static_cast<double>(frame) * kPlaybackRate / rate) : 0.0;
    m_playback->position.store(static_cast<int64_t>(position), std::memory_order_relaxed);
    m_playback->finished.store(false, std::memory_order_relaxed);
    if (wasPlaying) startPlayback(false);
}

void HVXAudioFilePlayer::setVolume(float volume) {
    if (volume == m_volume) return;
    m_volume = volume;
    // The output plays at most full level; below 0 (or not a number) is silence.
    m_gain.store(volume > 0.0f ? std::min(volume, 1.0f) : 0.0f, std::memory_order_relaxed);
}

bool HVXAudioFilePlayer::isPlaying() const {
    return m_output && m_audioQueueIsPlaying && m_output->isRunning();
}

bool HVXAudioFilePlayer::isFinished() const {
    return !m_playback || m_playback->finished.load(std::memory_order_acquire);
}

float HVXAudioFilePlayer::playbackProgress() const {
    const double rate = m_fileASBD.mSampleRate;
    const double length = rate > 0 ? static_cast<double>(m_fileFrames) * kPlaybackRate / rate : 0.0;
    // Compares frames at the playback rate: one second into 96000 frames at 48000 Hz is 44100 /
    // 88200 = 0.5.
    return length > 0 ? static_cast<float>(playbackTime() * kPlaybackRate / length) : 0.0f;
}

double HVXAudioFilePlayer::playbackTime() const {
    if (!m_playback) return 0.0;
    return static_cast<double>(m_playback->position.load(std::memory_order_relaxed)) /
           kPlaybackRate;
}

double HVXAudioFilePlayer::playbackDuration() const {
    const double rate = m_fileASBD.mSampleRate;
    return rate > 0 ? static_cast<double>(m_fileFrames) / rate : 0.0;
}

void HVXAudioFilePlayer::notifyPlaying() { emit playingChanged(isPlaying()); }

bool HVXAudioFilePlayer::render(float* out, unsigned long frames) {
    if (!m_playback) {
        std::fill(out, out + frames * m_channels, 0.0f);
        return false;
    }
    // The gain is read once per call, so a volume change takes effect from the next callback on.
    return m_playback->render(out, frames, m_gain.load(std::memory_order_relaxed));
}
