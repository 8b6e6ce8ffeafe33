#pragma once
/*
 * The beat-tracking engine's interface: a factory for the two engine versions, the version texts,
 * and the operations the beat analyzer calls: PreAnalysis for every block, FinishPreAnalysis,
 * Process, then the getters. Instances share no state and have no locking of their own.
 */
#include <cstdint>

#include "CBeatMarks.h"

// One beat as handed out by GetBeatMark: 12 bytes, no padding.
struct stBeatInfo {
    int32_t iPosition;  // samples at the engine's rate from the start of the song
    float fTempo;       // beats per minute
    float fMatchConfidence;
};
static_assert(sizeof(stBeatInfo) == 12);

// A caller's sink for GetResult. The first six operations are never called by the engines.
class CTactusResultIf {
public:
    virtual ~CTactusResultIf() = default;
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void SetOverallTempo(float tempo) = 0;
    virtual void SetTimeSignatureIdx(int index) = 0;
    virtual void SetFirstDownBeatEstimate(int estimate) = 0;
    virtual void SetNumBeatMarks(int count) = 0;
    virtual void SetBeatMark(int index, float seconds, float tempo, float confidence) = 0;
};

class CTactus_If {
public:
    enum eTactusVersion_t { kTactusVersion0 = 0, kTactusVersion1 = 1 };
    enum eTempoModes_t { kTempoModeTracked = 0, kTempoModeStatic = 1 };

    // Null on failure (1000001); an unknown version makes nothing and returns 0.
    static int CreateInstance(CTactus_If*& engine, int sampleRate, int channels,
                              eTactusVersion_t version, float windowSeconds);
    // 5000003 for null; otherwise destroys the engine and clears the pointer.
    static int DestroyInstance(CTactus_If*& engine);
    static const char* GetVersion();
    static const char* GetBuildDate();

    virtual ~CTactus_If() = default;
    virtual int Reset() = 0;
    virtual int PreAnalysis(float const* const* channels, int frames) = 0;
    // The onset measuring of PreAnalysis for a block that PreAnalysis gets next, done ahead: it
    // changes only this instance's measuring state, never its marks, tempo or settings, so it
    // needs no lock around the engine calls. Every block measured ahead reaches PreAnalysis whole
    // and in the same order, before any other block. An engine without it measures nothing here.
    virtual void MeasureAhead(float const* const*, int) {}
    // The tempo measuring of FinishPreAnalysis(true), done ahead once the last block has been
    // through PreAnalysis; the same holds as for MeasureAhead. A later block discards it.
    virtual void MeasureTempoAhead() {}
    virtual int FinishPreAnalysis(bool estimateTempo) = 0;
    virtual bool IsBPMEstimateReady() = 0;
    virtual float CalculateInitialBPMEstimate() = 0;
    virtual int GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                                     int& gridCount, float& matchExponent, int* extra1,
                                     int* extra2) = 0;
    virtual int SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount,
                                     const stBeatGrid* grid, int gridCount, float matchExponent,
                                     int extra1, int extra2) = 0;
    virtual float GetInitialBPMEstimate() = 0;
    virtual int SetInitialBPMEstimate(float tempo) = 0;
    virtual int Process(float adaptationSpeed, int startPosition, bool keepBackwardMarks,
                        bool adaptTempo) = 0;
    virtual int GetNumBeatMarks(eTempoModes_t mode) = 0;
    virtual float GetOverallTempo(eTempoModes_t mode) = 0;
    virtual int GetTimeSignatureIdx(eTempoModes_t mode) = 0;
    virtual int GetFirstDownBeatEstimate(int beatsPerBar, eTempoModes_t mode) = 0;
    virtual int GetBeatMark(stBeatInfo* info, int index, eTempoModes_t mode) = 0;
    virtual void SetBeatMusicOpt(bool on) = 0;
    virtual int GetResult(CTactusResultIf* sink, eTempoModes_t mode) = 0;

    // The mean tempo of the marks in the most populated tempo bin of `binWidth` BPM and its
    // neighbourhood (half a bin below to 1.5 bins above the bin's centre); 0 without marks.
    static float OverallTempo(const stBeatInfoEntry* marks, int count, float binWidth);
};
