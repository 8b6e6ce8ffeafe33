/*
 * Builds one of two engines behind a common interface, destroys it through that interface, and
 * reduces a list of beat marks to a single tempo. Creation passes through the chosen engine's own
 * factory, and any failure there becomes the same allocation error. The tempo comes from a
 * histogram whose fullest bin selects the marks to average.
 */
#include "CTactus_If.h"

#include <algorithm>
#include <vector>

#include "CTactus.h"
#include "CTactus3.h"
#include "CTactusResult.h"

int CTactus_If::CreateInstance(CTactus_If*& engine, int sampleRate, int channels,
                               eTactusVersion_t version, float windowSeconds) {
    engine = nullptr;
    if (version == kTactusVersion0) {
        // The engine's factory fills a pointer of its own type by reference, so a local one is
        // needed and is converted only after success.
        CTactus* made = nullptr;
        if (CTactus::CreateInstance(made, sampleRate, channels) != kTactusNoError)
            return kTactusAllocationFailed;
        engine = made;
        return kTactusNoError;
    }
    if (version == kTactusVersion1) {
        CTactus3* made = nullptr;
        if (CTactus3::CreateInstance(made, sampleRate, channels, windowSeconds) != kTactusNoError)
            return kTactusAllocationFailed;
        engine = made;
        return kTactusNoError;
    }
    return kTactusNoError;
}

int CTactus_If::DestroyInstance(CTactus_If*& engine) {
    if (!engine) return kTactusInvalidArgument;
    delete engine;
    engine = nullptr;
    return kTactusNoError;
}

const char* CTactus_If::GetVersion() { return "3.2.12+e5a6830"; }

const char* CTactus_If::GetBuildDate() { return "Mar 15 2022"; }

float CTactus_If::OverallTempo(const stBeatInfoEntry* marks, int count, float binWidth) {
    if (count <= 0 || !marks) return 0.0f;
    float smallest = 500.0f;
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        smallest = std::min(smallest, marks[i].fTempo);
        largest = std::max(largest, marks[i].fTempo);
    }
    // The extra 1.5 is one bin for the lowest tempo plus half for rounding. Tempos 90, 120, 120.4
    // and 121 with width 1 give 32 bins; bin 30 holds two marks, so the marks from 119.5 to 121.5
    // are averaged to about 120.47.
    const float span = (largest - smallest) / binWidth + 1.5f;
    // Tempos outside the searched range (or not finite) would index past the histogram.
    if (!(span >= 1.0f && span < 1.0e6f)) return 0.0f;
    const int bins = std::max(1, static_cast<int>(span));
    std::vector<int> histogram(bins, 0);
    for (int i = 0; i < count; ++i) {
        const int bin = static_cast<int>((marks[i].fTempo - smallest) / binWidth + 0.5f);
        if (bin >= 0 && bin < bins) ++histogram[bin];
    }
    // Of equally full bins the first wins, which is the slowest tempo.
    const int peak =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const float lo = smallest + binWidth * peak - binWidth * 0.5f;
    const float hi = lo + 2.0f * binWidth;
    double sum = 0.0;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (marks[i].fTempo >= lo && marks[i].fTempo <= hi) {
            sum += marks[i].fTempo;
            ++used;
        }
    }
    return used > 0 ? static_cast<float>(sum / used) : 0.0f;
}
