#pragma once
/*
 * AudioOutput: a pull-model audio output. Once started, the output calls the render function on
 * its own thread for each buffer it needs, with room for `frames` interleaved 32-bit float frames
 * of the channel count it was opened with. Render must not block, lock or allocate. When render
 * returns false the output plays that buffer, stops by itself and then calls the stopped function
 * (on its own thread); stop() halts it at once and returns when no render call runs any more.
 * start() after a stop, or after it stopped by itself, plays again. Used from one thread.
 */
#include <functional>

class AudioOutput {
public:
    using Render = std::function<bool(float* out, unsigned long frames)>;
    using Stopped = std::function<void()>;

    virtual ~AudioOutput() = default;

    virtual bool open(int channels, double sampleRate, unsigned long framesPerBuffer, Render render,
                      Stopped stopped) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
