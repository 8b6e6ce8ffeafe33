#pragma once
/*
 * The version-1 beat engine. While the song is fed it analyses 30 s windows every 29.7 s with the
 * downbeat estimator and keeps the best result as its initial tempo and bar; both tracking passes
 * are anchored at that downbeat; the marks per bar give the signature index, and an evenly spaced
 * grid fitted to the tracked marks gives the static marks (tempo mode 1). Everything else behaves
 * as the version-0 engine.
 */
#include <vector>

#include "CDownbeat.h"
#include "CTactusBase.h"

class CTactus3 : public CTactusBase {
public:
    static int CreateInstance(CTactus3*& engine, int sampleRate, int channels, float windowSeconds,
                              COnsetTracking* onsetTracker = nullptr);
    static int DestroyInstance(CTactus3*& engine);

    ~CTactus3() override;

    int Reset() override;
    int PreAnalysis(float const* const* channels, int frames) override;
    int FinishPreAnalysis(bool estimateTempo) override;
    bool IsBPMEstimateReady() override { return m_best.iBarLength > 0; }
    float CalculateInitialBPMEstimate() override;
    int GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                             int& gridCount, float& matchExponent, int* downbeat,
                             int* barLength) override;
    int SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount, const stBeatGrid* grid,
                             int gridCount, float matchExponent, int downbeat,
                             int barLength) override;
    int Process(float adaptationSpeed, int startPosition, bool keepBackwardMarks,
                bool adaptTempo) override;
    int GetNumBeatMarks(eTempoModes_t mode) override;
    float GetOverallTempo(eTempoModes_t mode) override;
    int GetTimeSignatureIdx(eTempoModes_t mode) override;
    int GetFirstDownBeatEstimate(int beatsPerBar, eTempoModes_t mode) override;
    int GetBeatMark(stBeatInfo* info, int index, eTempoModes_t mode) override;
    void SetBeatMusicOpt(bool on) override { m_beatMusic = on; }

    // Keeps `result` when its confidence times bar strength beats the best so far.
    void TakeDownbeatResult(CDownbeat::stDownbeatResult result);
    const CDownbeat::stDownbeatResult& GetBestDownbeatResult() const { return m_best; }
    // beats per bar x (rate x 60 / bar length), halved while above 165, doubled below 65.
    static float InitialTempoFromBar(int beatsPerBar, int barLength, int sampleRate);
    // Marks per bar as a signature index: divided by 3 while a multiple of 12, then halved
    // while at least 11 and even.
    static int SignatureFromMarksPerBar(int marksPerBar);
    int GetNumAnalysedWindows() const { return m_windowsAnalysed; }
    int GetAnalysisOffset() const { return m_analysisOffset; }

private:
    CTactus3(int sampleRate, int channels, float windowSeconds);
    int CreateParts(COnsetTracking* onsetTracker) override;
    void ClearMarks() override;
    void AnalyseWindow(int length, bool requireResults);
    void Collect(float const* const* channels, int frames);
    void ComputeStaticBeatMarks();
    CBeatMarksIf* Store(eTempoModes_t mode) const;
    int NearestMark(const CBeatMarksIf& store, int from, int64_t position) const;

    float m_windowSeconds;
    int m_windowSamples;
    int m_hopSamples;
    std::vector<float> m_audio;
    int m_collected = 0;
    int m_analysisOffset = 0;
    int m_windowsAnalysed = 0;
    int m_startPosition = 0;
    CDownbeat* m_downbeat = nullptr;
    CDownbeat::stDownbeatResult m_best = {0, 0.0f, 0, 0.0f, 8};
    float m_staticTempo = 0.0f;
    bool m_processed = false;
    bool m_beatMusic = false;
    CBeatMarksIf* m_static = nullptr;
};
