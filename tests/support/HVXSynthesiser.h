#pragma once
// A fresh FluidSynth synthesiser at 44100 Hz with one SoundFont loaded, reverb and chorus off; a
// reused one would carry state from song to song.
#include <fluidsynth.h>

#include <string>
#include <vector>

class HVXSynthesiser {
public:
    explicit HVXSynthesiser(const std::string& soundFont);
    HVXSynthesiser(const HVXSynthesiser&) = delete;
    HVXSynthesiser& operator=(const HVXSynthesiser&) = delete;
    ~HVXSynthesiser();

    // Null when FluidSynth or the SoundFont could not be loaded.
    fluid_synth_t* get() const { return m_synth; }

    // Appends frames of interleaved stereo.
    void render(int frames, std::vector<float>& samples);

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

// Scales the samples so that the loudest is at 0.7.
void HVXNormalisePeak(std::vector<float>& samples);
