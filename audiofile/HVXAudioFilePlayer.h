#pragma once
/*
 * HVXAudioFilePlayer plays one audio file at a time as 44100 Hz 32-bit float with at most two
 * channels, and lets its user start, pause, toggle, seek to a fraction of the file and set the
 * volume. The position is the count of 44100 Hz frames played.
 *
 * Threads: the public methods run on the main thread. Once a file is open, a decoder thread alone
 * touches the audio-file handle: it fills a single-producer, single-consumer ring of 512-frame
 * buffers, and seeks when asked. The output (PortAudio, or a null output without a device) pulls
 * from the ring on its own thread; its callback only copies out, applies the volume and advances
 * the atomic position, without locks or allocation. A seek stops the output, bumps a generation
 * number that makes the callback drop buffers decoded before it, and asks the decoder to seek.
 *
 * "playing" is a Qt property; playingChanged is emitted on the main thread on every start and
 * stop, including the stop at the end of the file. Failures are printed (audio-file errors
 * through HVXAudioFilePrintError) and never raised.
 */
#include <QObject>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audiooutput/AudioOutput.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXAudioFilePlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)

public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    static constexpr double kPlaybackRate = 44100.0;
    static constexpr int kBufferFrames = 512;

    explicit HVXAudioFilePlayer(QObject* parent = nullptr);
    ~HVXAudioFilePlayer() override;

    // Where outputs come from; by default PortAudio when there is an output device, else a null
    // output at real-time pace.
    void setOutputFactory(OutputFactory factory) { m_outputFactory = std::move(factory); }

    bool openURL(const QUrl& url);
    void closeFile();

    int startQueue();
    int pauseQueue();
    int resetQueue();
    int disposeQueue();

    void startPlayback(bool notify);
    void stopPlayback(bool notify);
    void togglePlayback();
    void seekToProgress(double progress);

    float volume() const { return m_volume; }
    void setVolume(float volume);

    bool isPlaying() const;
    bool audioQueueIsPlaying() const { return m_audioQueueIsPlaying; }
    bool hasAudioQueue() const { return m_output != nullptr; }
    bool hasFile() const { return m_playback != nullptr; }
    QUrl fileURL() const { return m_fileURL; }
    QUrl URL() const { return m_fileURL; }
    int64_t fileFrames() const { return m_fileFrames; }
    const AudioStreamBasicDescription& fileASBD() const { return m_fileASBD; }
    // Playback channels: min(file channels, 2); 2 without a file.
    uint32_t channels() const { return m_channels; }
    // Whether the end of the file (or the absence of one) was reached.
    bool isFinished() const;

    float playbackProgress() const;
    double playbackTime() const;
    double playbackDuration() const;

signals:
    void playingChanged(bool playing);

public slots:
    void notifyPlaying();

private:
    struct Playback;

    // The output thread's entry: false when playback should stop after this buffer.
    bool render(float* out, unsigned long frames);

    OutputFactory m_outputFactory;
    std::unique_ptr<Playback> m_playback;
    std::unique_ptr<AudioOutput> m_output;
    bool m_audioQueueIsPlaying = false;
    float m_volume = 1.0f;
    std::atomic<float> m_gain{1.0f};  // the volume as played, read by the output thread
    QUrl m_fileURL;
    int64_t m_fileFrames = 0;
    AudioStreamBasicDescription m_fileASBD{};
    uint32_t m_channels = 2;
};
