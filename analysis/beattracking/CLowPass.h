#pragma once
/*
 * The kit's parametric equaliser in its second-order low-pass form: one biquad per channel with
 * the RBJ coefficients for a frequency and quality, processing in place with its state kept
 * between calls until Reset.
 */
#include <vector>

class CLowPass {
public:
    // 5000004 for a rate of 0 or less, 5000005 for fewer than one channel.
    static int CreateInstance(CLowPass*& filter, int sampleRate, int channels);
    static int DestroyInstance(CLowPass*& filter);

    // 5000003 unless 0 < frequency < rate / 2 and quality > 0.
    int SetLowPass(float frequency, float quality);
    // 5000003 for a null array, a channel out of range or a negative count.
    int Process(float* samples, int count, int channel = 0);
    void Reset();

private:
    CLowPass(int sampleRate, int channels);

    struct State {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    double m_sampleRate;
    double m_b0 = 1.0, m_b1 = 0.0, m_b2 = 0.0, m_a1 = 0.0, m_a2 = 0.0;  // divided by a0
    std::vector<State> m_states;
};
