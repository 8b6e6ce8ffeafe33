#pragma once
/*
 * A small pull-model audio graph: nodes of audio units (a software instrument, a peak limiter,
 * the default output), each unit pulling stereo float frames from the unit connected to its
 * input. Started, the output node plays through PortAudio, or through the null output when there
 * is no device or offline rendering is on; offline, render() pulls frames directly.
 * Calls return a status, 0 on success.
 */
#include <memory>
#include <vector>

class AudioOutput;

using HVXAudioStatus = int;
inline constexpr HVXAudioStatus HVXAudioNoError = 0;
inline constexpr HVXAudioStatus HVXAudioInvalidNodeError = -10866;
inline constexpr HVXAudioStatus HVXAudioInvalidParameterError = -10878;
inline constexpr HVXAudioStatus HVXAudioUninitializedError = -10867;
inline constexpr HVXAudioStatus HVXAudioFailedInitializationError = -10875;
inline constexpr HVXAudioStatus HVXAudioNoOutputError = -10851;

inline constexpr double HVXAudioGraphSampleRate = 44100.0;
inline constexpr unsigned long HVXAudioGraphFramesPerBuffer = 256;

enum class HVXAudioUnitType { DefaultOutput, Instrument, PeakLimiter };

class HVXAudioUnit {
public:
    virtual ~HVXAudioUnit() = default;

    virtual HVXAudioStatus initialize() { return HVXAudioNoError; }
    virtual HVXAudioStatus setParameter(int parameter, float value) = 0;
    // Fills `frames` interleaved stereo frames; called on the audio thread.
    virtual void render(float* out, unsigned long frames) = 0;

    void setInput(HVXAudioUnit* input) { m_input = input; }

protected:
    // The input's frames, or silence without an input.
    void pullInput(float* out, unsigned long frames);

private:
    HVXAudioUnit* m_input = nullptr;
};

class HVXAudioGraph {
public:
    using Node = int;

    HVXAudioGraph();
    ~HVXAudioGraph();

    // Offline rendering (tests, benchmarks): no device is opened and render() pulls the frames.
    static void setOfflineRendering(bool offline);
    static bool isOfflineRendering();

    HVXAudioStatus addNode(HVXAudioUnitType type, Node* node);
    HVXAudioStatus open();
    HVXAudioStatus nodeInfo(Node node, HVXAudioUnit** unit);
    HVXAudioStatus connectNodeInput(Node source, Node destination);
    HVXAudioStatus initialize();
    HVXAudioStatus start();
    void stop();

    // The output node's input frames; what a device would play.
    void render(float* out, unsigned long frames);

private:
    std::vector<HVXAudioUnitType> m_types;
    std::vector<std::unique_ptr<HVXAudioUnit>> m_units;  // made by open()
    std::unique_ptr<AudioOutput> m_output;
    Node m_outputNode = -1;
    bool m_initialized = false;
};
