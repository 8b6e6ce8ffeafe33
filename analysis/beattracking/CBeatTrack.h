#pragma once
/*
 * The beat tracker: seven tempo hypotheses (multiples 4, 2, 1, 0.5, 6, 3 and 1.5 of a base period
 * of half a beat) step from beat to beat over the onsets, scored by how well and how strongly
 * onsets confirm them; all move on with the period of the best one. Each step writes one beat mark
 * at the base hypothesis' beat, so marks lie half a beat apart. Reads the onset store, writes the
 * beat store, owns neither, and allocates nothing (GetOnsetOffset uses one small array).
 */
#include "CBeatMarks.h"

class CBeatTrackIf {
public:
    static constexpr int kNumHypotheses = 7;

    static int CreateInstance(CBeatTrackIf*& tracker, CBeatMarksIf* onsets, CBeatMarksIf* beats,
                              float initialTempo, int sampleRate);
    static int DestroyInstance(CBeatTrackIf* tracker);

    virtual ~CBeatTrackIf() = default;
    // Restart with an adaptation speed derived from the onsets.
    virtual int Reset(float tempo, const stBeatGrid* grid, float matchExponent, int start,
                      bool snap) = 0;
    // Restart with a given adaptation speed.
    virtual int Reset(float tempo, float adaptationSpeed, const stBeatGrid* grid,
                      float matchExponent, int start) = 0;
    // The hypotheses in place and the match exponent; returns 7.
    virtual int GetState(stBeatGrid*& grid, float& matchExponent) = 0;
    virtual int ProcessData() = 0;
    virtual int ProcessDataBkwd() = 0;
    virtual int PreProcessData() = 0;
    virtual int GetOnsetOffset(int beatsPerBar) = 0;
    virtual void SetUseEnergyRatio(float ratio) = 0;
    virtual void SetBPMAdapt(bool adapt) = 0;
};

class CBeatTrack : public CBeatTrackIf {
public:
    CBeatTrack(CBeatMarksIf* onsets, CBeatMarksIf* beats, float initialTempo, int sampleRate);

    int Reset(float tempo, const stBeatGrid* grid, float matchExponent, int start,
              bool snap) override;
    int Reset(float tempo, float adaptationSpeed, const stBeatGrid* grid, float matchExponent,
              int start) override;
    int GetState(stBeatGrid*& grid, float& matchExponent) override;
    int ProcessData() override;
    int ProcessDataBkwd() override;
    int PreProcessData() override;
    int GetOnsetOffset(int beatsPerBar) override;
    void SetUseEnergyRatio(float ratio) override { m_energyRatio = ratio; }
    void SetBPMAdapt(bool adapt) override { m_adaptTempo = adapt; }

    void Init();
    float FindBest(stBeatGrid* grid, int start, float& bestScore, float& deviation,
                   float& absDeviation, int& bestIndex, int& bestOnset);
    float FindBestBkwd(stBeatGrid* grid, int start, float& bestScore, float& deviation,
                       float& absDeviation, int& bestIndex, int& bestOnset);

    float GetOnsetWeight(int index) const;

private:
    enum class Pass { Quick, Forward, Backward };

    float Find(stBeatGrid* grid, int start, bool forward, float& bestScore, float& deviation,
               float& absDeviation, int& bestIndex, int& bestOnset);
    void Step(Pass pass, int best, float deviation, float absDeviation);
    void CopyGrid(float tempo, const stBeatGrid* grid, float matchExponent);
    int StartPosition(int start, bool snap) const;
    float MarkEnergy() const;
    float Confidence() const;

    CBeatMarksIf* m_onsets;
    CBeatMarksIf* m_beats;
    float m_sampleRate;
    float m_initialTempo;
    stBeatGrid m_grid[kNumHypotheses] = {};
    float m_matchExponent = 1.0f;
    bool m_initialised = false;
    bool m_adaptTempo = true;
    float m_energyRatio = 0.0f;
    float m_adaptationSpeed = 0.1f;
    int m_baseIndex = 0;
    int m_largestIndex = 0;
    int m_lastOnset = 0;
};
