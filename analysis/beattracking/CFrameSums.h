#pragma once
/*
 * The sums of overlapping frames of a sample buffer, each the frame's samples added one by one in
 * double from 0, in order (how the onset tracker has always summed a frame's DC offset). When no
 * partial sum of a frame can round, the order makes no difference: the frame's sum is then put
 * together from the sums of its hops, each hop measured once for every frame it belongs to. Frames
 * start at multiples of the hop; the buffer may drop whole hops from its front.
 */
#include <vector>

class CFrameSums {
public:
    // For frames of frameSize samples (a multiple of hop) in a buffer of at most capacity samples.
    CFrameSums(int frameSize, int hop, int capacity);

    // The sum of the frame at samples + start; start is a multiple of the hop. Samples once
    // summed must stay as they are until dropped.
    double Sum(const float* samples, int start);
    // The buffer dropped its first `samples` samples, a multiple of the hop.
    void Drop(int samples);
    void Reset() { m_measured = 0; }

    // What the sum of a frame needs of each hop: its largest biased exponent, the smallest one
    // of its nonzero samples (subnormals counting as 1) and its samples added side by side.
    struct Hop {
        int highest;
        int lowest;
        double sum;
    };

private:
    int m_frameSize;
    int m_hop;
    std::vector<Hop> m_hops;
    int m_measured = 0;  // hops measured from the buffer's front
};
