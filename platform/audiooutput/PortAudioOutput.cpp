/*
 * Plays through a PortAudio stream whose static callbacks get the object back from the user
 * pointer and forward to the stored render and stopped functions. open() prepares the stream,
 * which start() and stop() can then use repeatedly until close(). When render returns false,
 * callback() marks the completion and finished() reports it once the stream has ended.
 */
#include "PortAudioOutput.h"

#include <mutex>

#include "platform/log/HVXLog.h"

namespace {

// Pa_Initialize and Pa_Terminate nest; this keeps them paired across threads.
std::mutex& portAudioLock() {
    static std::mutex lock;
    return lock;
}

bool initialise() {
    const std::lock_guard<std::mutex> lock(portAudioLock());
    const PaError error = Pa_Initialize();
    if (error != paNoError) HVXLogFormat("Pa_Initialize() failed (%s)", Pa_GetErrorText(error));
    return error == paNoError;
}

void terminate() {
    const std::lock_guard<std::mutex> lock(portAudioLock());
    Pa_Terminate();
}

}  // namespace

PortAudioOutput::PortAudioOutput() : m_initialised(initialise()) {}

PortAudioOutput::~PortAudioOutput() {
    // The stream has to go before the library is terminated, and a failed initialisation must not
    // be matched by a terminate.
    close();
    if (m_initialised) terminate();
}

bool PortAudioOutput::hasDevice() {
    if (!initialise()) return false;
    const bool found = Pa_GetDefaultOutputDevice() != paNoDevice;
    terminate();
    return found;
}

bool PortAudioOutput::open(int channels, double sampleRate, unsigned long framesPerBuffer,
                           Render render, Stopped stopped) {
    if (!m_initialised || !render) return false;
    // The old stream is closed before m_render and m_stopped are replaced, because its callbacks
    // read them on PortAudio's thread.
    close();
    m_render = std::move(render);
    m_stopped = std::move(stopped);
    PaStream* stream = nullptr;
    PaError error = Pa_OpenDefaultStream(&stream, 0, channels, paFloat32, sampleRate,
                                         framesPerBuffer, &PortAudioOutput::callback, this);
    if (error == paNoError)
        error = Pa_SetStreamFinishedCallback(stream, &PortAudioOutput::finished);
    if (error != paNoError) {
        HVXLogFormat("Pa_OpenDefaultStream() failed (%s)", Pa_GetErrorText(error));
        // When only registering the finished callback failed, the stream is already open and would
        // leak without this.
        if (stream) Pa_CloseStream(stream);
        return false;
    }
    m_stream = stream;
    return true;
}

bool PortAudioOutput::start() {
    if (!m_stream) return false;
    // A stream that ended through paComplete is inactive but not yet stopped, and PortAudio starts
    // only a stopped stream.
    if (Pa_IsStreamStopped(m_stream) == 0) Pa_AbortStream(m_stream);
    // Clearing this after the start could wipe the mark of a render that ends on its very first
    // buffer.
    m_completed.store(false, std::memory_order_relaxed);
    const PaError error = Pa_StartStream(m_stream);
    if (error != paNoError) HVXLogFormat("Pa_StartStream() failed (%s)", Pa_GetErrorText(error));
    return error == paNoError;
}

void PortAudioOutput::stop() {
    if (m_stream && Pa_IsStreamStopped(m_stream) == 0) Pa_AbortStream(m_stream);
}

bool PortAudioOutput::isRunning() const { return m_stream && Pa_IsStreamActive(m_stream) == 1; }

void PortAudioOutput::close() {
    if (!m_stream) return;
    stop();
    Pa_CloseStream(m_stream);
    m_stream = nullptr;
}

int PortAudioOutput::callback(const void*, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioOutput*>(user);
    if (self->m_render(static_cast<float*>(output), frames)) return paContinue;
    self->m_completed.store(true, std::memory_order_relaxed);
    return paComplete;
}

// PortAudio calls this after an abort too; m_completed limits the stopped function to streams that
// render itself ended.
void PortAudioOutput::finished(void* user) {
    auto* self = static_cast<PortAudioOutput*>(user);
    if (self->m_completed.load(std::memory_order_relaxed) && self->m_stopped) self->m_stopped();
}
