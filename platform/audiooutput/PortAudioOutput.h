#pragma once
/*
 * PortAudioOutput: an AudioOutput on the default output device through PortAudio. PortAudio is
 * initialised while any PortAudioOutput exists. hasDevice() tells whether there is a default
 * output device to open.
 */
#include <portaudio.h>

#include <atomic>

#include "AudioOutput.h"

class PortAudioOutput : public AudioOutput {
public:
    PortAudioOutput();
    ~PortAudioOutput() override;

    static bool hasDevice();

    bool open(int channels, double sampleRate, unsigned long framesPerBuffer, Render render,
              Stopped stopped) override;
    bool start() override;
    void stop() override;
    bool isRunning() const override;

private:
    static int callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                        void* user);
    static void finished(void* user);
    void close();

    bool m_initialised = false;
    PaStream* m_stream = nullptr;
    Render m_render;
    Stopped m_stopped;
    std::atomic<bool> m_completed{false};  // render asked to stop
};
