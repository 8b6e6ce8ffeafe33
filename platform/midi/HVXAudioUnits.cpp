/*
 * Produces and shapes the graph's sound: the instrument synthesizes frames, the limiter pulls them
 * from its input and scales them in place. Parameters are atomics that setParameter() writes and
 * render() reads, so they can change while audio plays. The SoundFont path is shared by all
 * instruments under a mutex and is read when an instrument is initialized.
 */
#include "HVXAudioUnits.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex soundFontMutex;
std::string chosenSoundFont;

// The small General MIDI SoundFont first, so that every synthesizer loads quickly.
std::string firstReadableSoundFont() {
    for (const char* path :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"}) {
        if (fluid_is_soundfont(path)) return path;
    }
    // Reached when neither file is readable; the path is returned regardless, and the failure
    // shows when initialize() tries to load it.
    return "/usr/share/sounds/sf2/default-GM.sf2";
}

// 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
float gainForDecibels(float decibels) { return std::pow(10.0f, decibels / 20.0f); }

}  // namespace

void HVXAudioUnit::pullInput(float* out, unsigned long frames) {
    if (m_input)
        m_input->render(out, frames);
    else
        std::fill(out, out + frames * 2, 0.0f);
}

// Affects instruments initialized afterwards; those already initialized keep the SoundFont they
// loaded.
void HVXInstrumentUnit::setSoundFontPath(const std::string& path) {
    std::lock_guard lock(soundFontMutex);
    chosenSoundFont = path;
}

std::string HVXInstrumentUnit::soundFontPath() {
    std::lock_guard lock(soundFontMutex);
    // The result is stored, so the files are probed once and later instruments get the same path.
    if (chosenSoundFont.empty()) chosenSoundFont = firstReadableSoundFont();
    return chosenSoundFont;
}

// The settings come before the synthesizer, which reads them when it is created. The sample rate
// must be the graph's, or notes would sound at the wrong pitch.
HVXInstrumentUnit::HVXInstrumentUnit() {
    m_settings = new_fluid_settings();
    fluid_settings_setnum(m_settings, "synth.sample-rate", HVXAudioGraphSampleRate);
    fluid_settings_setint(m_settings, "synth.reverb.active", 0);
    fluid_settings_setint(m_settings, "synth.chorus.active", 0);
    fluid_settings_setnum(m_settings, "synth.gain", 1.0);
    m_synth = new_fluid_synth(m_settings);
}

HVXInstrumentUnit::~HVXInstrumentUnit() {
    // The synthesizer uses the settings, so it is deleted first.
    if (m_synth) delete_fluid_synth(m_synth);
    delete_fluid_settings(m_settings);
}

HVXAudioStatus HVXInstrumentUnit::initialize() {
    if (!m_synth) return HVXAudioFailedInitializationError;
    // FluidSynth's sample cache shares the SoundFont's samples between every synthesizer.
    if (fluid_synth_sfload(m_synth, soundFontPath().c_str(), 1) == FLUID_FAILED)
        return HVXAudioFailedInitializationError;
    // Channel 0 is also the one that noteOn() and noteOff() play on.
    fluid_synth_program_change(m_synth, 0, 0);
    return HVXAudioNoError;
}

HVXAudioStatus HVXInstrumentUnit::setParameter(int parameter, float value) {
    switch (parameter) {
        case Volume:
            m_gain.store(gainForDecibels(value), std::memory_order_relaxed);
            return HVXAudioNoError;
        case ReverbVolume:
            return HVXAudioNoError;
        default:
            return HVXAudioInvalidParameterError;
    }
}

void HVXInstrumentUnit::render(float* out, unsigned long frames) {
    if (!m_synth) {
        std::fill(out, out + frames * 2, 0.0f);
        return;
    }
    // Both channels are written into the same buffer, left from index 0 and right from index 1,
    // each in steps of 2, which interleaves them.
    fluid_synth_write_float(m_synth, static_cast<int>(frames), out, 0, 2, out, 1, 2);
    const float gain = m_gain.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frames * 2; ++i) out[i] *= gain;
}

// Notes outside 0 to 127 are dropped, while velocities are clamped: 200 plays as 127. FluidSynth
// takes velocity 0 as a note-off.
void HVXInstrumentUnit::noteOn(int note, int velocity) {
    if (m_synth && note >= 0 && note <= 127)
        fluid_synth_noteon(m_synth, 0, note, std::clamp(velocity, 0, 127));
}

void HVXInstrumentUnit::noteOff(int note) {
    if (m_synth && note >= 0 && note <= 127) fluid_synth_noteoff(m_synth, 0, note);
}

HVXAudioStatus HVXPeakLimiterUnit::setParameter(int parameter, float value) {
    switch (parameter) {
        case AttackTime:
            m_attackTime.store(value, std::memory_order_relaxed);
            return HVXAudioNoError;
        case DecayTime:
            m_decayTime.store(value, std::memory_order_relaxed);
            return HVXAudioNoError;
        case PreGain:
            m_preGain.store(gainForDecibels(value), std::memory_order_relaxed);
            return HVXAudioNoError;
        default:
            return HVXAudioInvalidParameterError;
    }
}

// The share of the remaining distance that the gain covers in each frame. An attack of 0.001 s
// spans 44.1 frames and gives about 0.022, so some 63% is covered in that time. Zero or less
// returns 1, an immediate jump, and avoids dividing by zero.
float HVXPeakLimiterUnit::coefficient(float seconds) const {
    if (seconds <= 0.0f) return 1.0f;
    return 1.0f - std::exp(-1.0f / (seconds * static_cast<float>(HVXAudioGraphSampleRate)));
}

void HVXPeakLimiterUnit::render(float* out, unsigned long frames) {
    pullInput(out, frames);
    const float preGain = m_preGain.load(std::memory_order_relaxed);
    const float attack = coefficient(m_attackTime.load(std::memory_order_relaxed));
    const float decay = coefficient(m_decayTime.load(std::memory_order_relaxed));
    for (unsigned long frame = 0; frame < frames; ++frame) {
        float* sample = out + frame * 2;
        // The louder channel sets the gain for both, which keeps the stereo balance.
        const float peak = std::max(std::fabs(sample[0]), std::fabs(sample[1])) * preGain;
        const float needed = peak > 1.0f ? 1.0f / peak : 1.0f;
        // Falling gain uses the attack time and rising gain the decay time. m_gain carries over to
        // the next buffer, so the smoothing has no seam there.
        m_gain += (needed - m_gain) * (needed < m_gain ? attack : decay);
        // The smoothed gain may lag a sudden peak; the frame's own need caps it at full scale.
        const float gain = preGain * std::min(m_gain, needed);
        sample[0] *= gain;
        sample[1] *= gain;
    }
}
