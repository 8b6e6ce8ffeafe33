/*
 * Stands in for an audio device with a thread that renders into one reused buffer, shows it to the
 * sink and then waits or yields according to the pace. open() stores the format and callbacks, and
 * start() launches the loop. stop() raises a flag and joins, so open() replaces the buffer and
 * callbacks only once no loop is running.
 */
#include "NullAudioOutput.h"

#include <chrono>

NullAudioOutput::~NullAudioOutput() { stop(); }

bool NullAudioOutput::open(int channels, double sampleRate, unsigned long framesPerBuffer,
                           Render render, Stopped stopped) {
    if (channels < 1 || !(sampleRate > 0) || framesPerBuffer == 0 || !render) return false;
    stop();
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_buffer.assign(framesPerBuffer * static_cast<unsigned long>(channels), 0.0f);
    m_render = std::move(render);
    m_stopped = std::move(stopped);
    return true;
}

bool NullAudioOutput::start() {
    if (!m_render) return false;
    // Also joins a loop that ended by itself: assigning to a thread that is still joinable would
    // terminate the program.
    stop();
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_running.store(true, std::memory_order_release);
    m_thread = std::thread([this] { run(); });
    return true;
}

void NullAudioOutput::stop() {
    m_stopRequested.store(true, std::memory_order_relaxed);
    if (m_thread.joinable()) m_thread.join();
    m_running.store(false, std::memory_order_release);
}

void NullAudioOutput::run() {
    const unsigned long frames = m_buffer.size() / static_cast<unsigned long>(m_channels);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / m_sampleRate));
    auto next = std::chrono::steady_clock::now();
    while (!m_stopRequested.load(std::memory_order_relaxed)) {
        const bool more = m_render(m_buffer.data(), frames);
        if (m_sink) m_sink(m_buffer.data(), frames, m_channels);
        if (!more) {
            // Cleared first so that the stopped function already sees isRunning() as false.
            m_running.store(false, std::memory_order_release);
            if (m_stopped) m_stopped();
            return;
        }
        if (m_pace == Pace::RealTime) {
            // Advancing the deadline instead of the current time avoids drift: 480 frames at 48000
            // Hz stay due every 10 ms.
            next += period;
            std::this_thread::sleep_until(next);
        } else {
            std::this_thread::yield();
        }
    }
}
