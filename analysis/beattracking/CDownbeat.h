#pragma once
/*
 * Downbeat and meter estimation over a window of audio and its onset marks. Each gap between two
 * marks gets a harmony change (CChroma profiles) and a bass level (CBassIntensity); both are
 * mapped onto an even tatum grid, the lag of greatest self-similarity gives the bar, evenly spaced
 * similarity peaks the beats per bar, and a comb of two bars the downbeat.
 *
 * Feature buffers hold 32768 values: a window keeps at most 32768 marks and tatums and ignores
 * what lies beyond. Process allocates its two similarity arrays per window; nothing else is
 * allocated per block.
 */
#include <vector>

#include "CBassIntensity.h"
#include "CBeatMarks.h"
#include "CChroma.h"

class CDownbeat {
public:
    static constexpr int kFeatureSize = 32768;
    static constexpr int kMaxAnalyseFrames = 32768;

    struct stDownbeatResult {
        int32_t iBarLength;  // samples
        float fBarStrength;
        int32_t iDownbeatPosition;  // samples, same origin as the marks
        float fDownbeatConfidence;  // 0 to 1
        int32_t iBeatsPerBar;       // 2 to 8, or 1
    };

    static int CreateInstance(CDownbeat*& downbeat, int sampleRate, int channels, int unused);
    static int DestroyInstance(CDownbeat*& downbeat);
    virtual ~CDownbeat();

    int SetOnsetMarks(const stBeatInfoEntry* marks, int count);
    int SetAnalysisBounds(int start, int length);
    int EstimateTatumPeriod();
    int Analyse(float** channels, int frames);
    int CalcCDF(float** channels, int frames);
    int MapToTatumTime(float* feature, float* scratch, bool interpolate);
    int Process();
    int BestMeterMatch(const float* feature, int period);
    int GetResults(stDownbeatResult* result);
    int Reset();

    float GetTatumPeriod() const { return m_tatum; }
    int GetNumTatums() const { return m_tatums; }
    int GetMinLag() const { return m_minLag; }
    int GetMaxLag() const { return m_maxLag; }
    int GetFirstMarkIdx() const { return m_firstMark; }
    int GetLastMarkIdx() const { return m_lastMark; }
    bool IsWindowComplete() const { return m_complete; }
    const float* GetHarmonyFeature() const { return m_harmony.data(); }
    const float* GetBassFeature() const { return m_bass.data(); }

private:
    CDownbeat(int sampleRate, int channels);
    void ClearWindow();
    int WindowMarks() const;
    int MarkTatum(int mark) const;
    void Similarity(float* feature, std::vector<float>& similarity);

    int m_sampleRate;
    int m_channels;
    float m_weight = 0.5f;
    std::vector<int> m_marks;
    int m_markCount = 0;
    std::vector<float> m_harmony;
    std::vector<float> m_bass;
    std::vector<float> m_combination;
    std::vector<float> m_enhanced;
    std::vector<int> m_histogram;
    std::vector<float*> m_pieces;
    std::vector<float*> m_cdfPieces;
    CChroma* m_chroma = nullptr;
    CBassIntensity* m_bassExtractor = nullptr;
    float m_currentProfile[12] = {};
    float m_previousProfile[12] = {};
    int m_windowStart = 0;
    int m_windowLength = 0;
    int m_firstMark = 0;
    int m_lastMark = 0;
    int m_position = 0;
    int m_currentMark = 0;
    int m_nextBoundary = 0;
    float m_tatum = 0.0f;
    int m_tatums = 0;
    int m_minLag = 0;
    int m_maxLag = 0;
    bool m_marksSet = false;
    bool m_windowSet = false;
    bool m_complete = false;
    bool m_resultReady = false;
    stDownbeatResult m_result = {};
};
