#pragma once
/*
 * The audio units of HVXAudioGraph.
 * - HVXInstrumentUnit: a FluidSynth General MIDI piano (program 0) with reverb and chorus off;
 *   parameter 1 is the volume in dB, applied as a linear gain; parameter 2, the reverb volume in
 *   dB, is accepted and has no effect since reverb is off.
 * - HVXPeakLimiterUnit: parameters 0 attack time (s), 1 decay time (s), 2 pre-gain (dB); the
 *   output never passes full scale.
 * - HVXOutputUnit: passes its input through to the device.
 */
#include <fluidsynth.h>

#include <atomic>
#include <string>
#include <vector>

#include "HVXAudioGraph.h"

class HVXInstrumentUnit : public HVXAudioUnit {
public:
    enum Parameter { Volume = 1, ReverbVolume = 2 };

    // The SoundFont every instrument loads; the first readable of the General MIDI SoundFonts
    // unless set.
    static void setSoundFontPath(const std::string& path);
    static std::string soundFontPath();

    HVXInstrumentUnit();
    ~HVXInstrumentUnit() override;

    HVXAudioStatus initialize() override;
    HVXAudioStatus setParameter(int parameter, float value) override;
    void render(float* out, unsigned long frames) override;

    // Main thread; FluidSynth's own lock hands the events to the audio thread.
    void noteOn(int note, int velocity);
    void noteOff(int note);

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    std::atomic<float> m_gain{1.0f};
};

class HVXPeakLimiterUnit : public HVXAudioUnit {
public:
    enum Parameter { AttackTime = 0, DecayTime = 1, PreGain = 2 };

    HVXAudioStatus setParameter(int parameter, float value) override;
    void render(float* out, unsigned long frames) override;

private:
    float coefficient(float seconds) const;

    std::atomic<float> m_attackTime{0.001f};
    std::atomic<float> m_decayTime{0.05f};
    std::atomic<float> m_preGain{1.0f};
    float m_gain = 1.0f;  // audio thread only
};

class HVXOutputUnit : public HVXAudioUnit {
public:
    HVXAudioStatus setParameter(int, float) override { return HVXAudioInvalidParameterError; }
    void render(float* out, unsigned long frames) override { pullInput(out, frames); }
};
