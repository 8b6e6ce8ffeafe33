#pragma once
/*
 * The version-0 beat engine. Pre-analysis feeds every block to the onset tracker and keeps a mono
 * sum of the first 24 s after the first onset; finishing estimates a loop tempo from it (CDaLoopa),
 * runs the tracker's quick pass and checks the tempo against the quick pass's histogram; Process
 * runs the backward and forward tracking passes into the beat store (two marks per beat).
 */
#include <memory>
#include <vector>

#include "CTactusBase.h"

class CTactus : public CTactusBase {
public:
    // `onsetTracker`, when given, is used without being owned.
    static int CreateInstance(CTactus*& engine, int sampleRate, int channels,
                              COnsetTracking* onsetTracker = nullptr);
    static int DestroyInstance(CTactus*& engine);

    int Reset() override;
    int PreAnalysis(float const* const* channels, int frames) override;
    void MeasureAhead(float const* const* channels, int frames) override;
    void MeasureTempoAhead() override;
    int FinishPreAnalysis(bool estimateTempo) override;
    bool IsBPMEstimateReady() override;
    float CalculateInitialBPMEstimate() override;
    int GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                             int& gridCount, float& matchExponent, int* extra1,
                             int* extra2) override;
    int SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount, const stBeatGrid* grid,
                             int gridCount, float matchExponent, int extra1, int extra2) override;
    int Process(float adaptationSpeed, int startPosition, bool keepBackwardMarks,
                bool adaptTempo) override;
    int GetNumBeatMarks(eTempoModes_t mode) override;
    float GetOverallTempo(eTempoModes_t mode) override;
    int GetTimeSignatureIdx(eTempoModes_t) override { return 8; }
    int GetFirstDownBeatEstimate(int beatsPerBar, eTempoModes_t mode) override;
    int GetBeatMark(stBeatInfo* info, int index, eTempoModes_t mode) override;
    void SetBeatMusicOpt(bool) override {}

    // The beat histogram's tempo of marks' tempos: the beat period in 100-sample bins between
    // 50 and 240 BPM, its first fullest bin as a tempo (240 at 44100 Hz when empty).
    static int BeatHistogramTempo(const stBeatInfoEntry* marks, int count, int sampleRate,
                                  int* occupiedBins);
    // The loop tempo as initial estimate: doubled when at most 55, then halved above 150.
    static float LoopTempoToEstimate(float loopTempo);
    // The estimate after the histogram check: the histogram tempo (halved above 150) replaces
    // the estimate when they differ by more than 6 per cent of it; at most 55 doubles.
    static float CheckAgainstHistogram(float estimate, float histogramTempo);

    bool HoldsCollectionBuffer() const { return m_audio != nullptr; }
    int GetCollectedSamples() const { return m_collected; }

private:
    CTactus(int sampleRate, int channels);
    int CalculateBeatHistogram(int* occupiedBins);
    void Collect(float const* const* channels, int frames);
    // The loop tempo of the collected mono sum.
    float LoopTempo();

    // Written before it is read (m_collected samples), so never cleared.
    std::unique_ptr<float[]> m_audio;
    int m_capacity = 0;
    int m_collected = 0;
    int m_dropped = 0;
    bool m_onsetsAligned = false;
    float m_loopTempoAhead = 0.0f;
    bool m_hasLoopTempoAhead = false;
    stBeatInfoEntry* m_onsetEntries = nullptr;
    stBeatInfoEntry* m_beatEntries = nullptr;
};
