#pragma once
/*
 * NullAudioOutput: an AudioOutput without a device, for tests, CI and servers. Its own thread
 * pulls buffers at real-time pace, or back to back when asked to run as fast as possible. A sink,
 * set before start, sees every rendered buffer on the output's thread.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "AudioOutput.h"

class NullAudioOutput : public AudioOutput {
public:
    enum class Pace { RealTime, AsFastAsPossible };
    using Sink = std::function<void(const float* samples, unsigned long frames, int channels)>;

    explicit NullAudioOutput(Pace pace = Pace::RealTime) : m_pace(pace) {}
    ~NullAudioOutput() override;

    void setSink(Sink sink) { m_sink = std::move(sink); }

    bool open(int channels, double sampleRate, unsigned long framesPerBuffer, Render render,
              Stopped stopped) override;
    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

private:
    void run();

    Pace m_pace;
    Sink m_sink;
    Render m_render;
    Stopped m_stopped;
    int m_channels = 0;
    double m_sampleRate = 0;
    std::vector<float> m_buffer;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
};
