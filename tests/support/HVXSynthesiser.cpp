/*
 * Builds a FluidSynth synth from settings, loads the SoundFont into it and appends its output to a
 * caller's buffer, which HVXNormalisePeak can scale afterwards. The settings must outlive the
 * synth, so they are made first and deleted last.
 */
#include "HVXSynthesiser.h"

#include <algorithm>
#include <cmath>

#include "HVXSongRenderer.h"

HVXSynthesiser::HVXSynthesiser(const std::string& soundFont) {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    m_settings = new_fluid_settings();
    fluid_settings_setnum(m_settings, "synth.sample-rate", HVXSongSampleRate);
    fluid_settings_setint(m_settings, "synth.reverb.active", 0);
    fluid_settings_setint(m_settings, "synth.chorus.active", 0);
    // A MIDI file player paced by the samples rendered, not by the clock.
    fluid_settings_setstr(m_settings, "player.timing-source", "sample");
    fluid_settings_setint(m_settings, "synth.lock-memory", 0);
    m_synth = new_fluid_synth(m_settings);
    // A synth without its SoundFont has nothing to play, so it is dropped and get() returns null.
    if (m_synth && fluid_synth_sfload(m_synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(m_synth);
        m_synth = nullptr;
    }
}

HVXSynthesiser::~HVXSynthesiser() {
    if (m_synth) delete_fluid_synth(m_synth);
    delete_fluid_settings(m_settings);
}

void HVXSynthesiser::render(int frames, std::vector<float>& samples) {
    if (frames <= 0) return;
    const size_t first = samples.size();
    samples.resize(first + 2 * size_t(frames));
    // Left starts at offset 0 and right at 1, both stepping by 2, which interleaves them.
    fluid_synth_write_float(m_synth, frames, samples.data() + first, 0, 2, samples.data() + first,
                            1, 2);
}

void HVXNormalisePeak(std::vector<float>& samples) {
    float peak = 0.0f;
    for (float value : samples) peak = std::max(peak, std::fabs(value));
    // Silence has no peak to divide by and stays as it is; a peak of 0.35 doubles every sample.
    if (peak > 0.0f) {
        for (float& value : samples) value *= 0.7f / peak;
    }
}
