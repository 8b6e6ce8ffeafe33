#pragma once
/*
 * What both beat engines share: the beat store, the onset tracker (owned unless the caller gives
 * one), the beat tracker with the hypotheses of its quick pass, the two tracking passes and the
 * hand-over of results. The engines differ in how they reach an initial tempo and in how they
 * restart the tracker: the start position used outside tracking and whether a restart at a
 * position snaps to it.
 */
#include <memory>
#include <new>
#include <vector>

#include "CBeatTrack.h"
#include "COnsetTracking.h"
#include "CTactusResult.h"
#include "CTactus_If.h"

class CTactusBase : public CTactus_If {
public:
    ~CTactusBase() override;

    float GetInitialBPMEstimate() override { return m_initialTempo; }
    int SetInitialBPMEstimate(float tempo) override;
    int GetResult(CTactusResultIf* sink, eTempoModes_t mode) override;

protected:
    // The channel pointers of a block advanced by `offset` frames, on the stack for up to 64.
    class ChannelOffsets {
    public:
        ChannelOffsets(float const* const* channels, int count, int offset);
        ChannelOffsets(const ChannelOffsets&) = delete;
        ChannelOffsets& operator=(const ChannelOffsets&) = delete;
        float const** Get() { return m_view; }

    private:
        float const* m_fixed[64];
        std::vector<float const*> m_many;
        float const** m_view = m_fixed;
    };

    CTactusBase(int sampleRate, int channels, int idleStart, bool snapToStart);

    // Makes an engine with `make` and then its parts; 1000001 and no engine when either fails.
    template <class Engine, class Make>
    static int Build(Engine*& engine, COnsetTracking* onsetTracker, Make make) {
        std::unique_ptr<Engine> made;
        try {
            made.reset(make());
        } catch (const std::bad_alloc&) {
            return kTactusAllocationFailed;
        }
        if (static_cast<CTactusBase*>(made.get())->CreateParts(onsetTracker) != kTactusNoError)
            return kTactusAllocationFailed;
        engine = made.release();
        return kTactusNoError;
    }
    template <class Engine>
    static int Destroy(Engine*& engine) {
        if (!engine) return kTactusInvalidArgument;
        delete engine;
        engine = nullptr;
        return kTactusNoError;
    }
    // The beat store and, unless `onsetTracker` is given, an onset tracker of the engine's own.
    virtual int CreateParts(COnsetTracking* onsetTracker);
    // Empties the stores the tracking passes write.
    virtual void ClearMarks() { m_beats->Reset(); }

    // Resets the stores, the onset tracker and the tracker, and the state kept here.
    void ResetShared();
    int CreateTracker();
    // The mono sum of `frames` frames of all channels into `out`.
    void SumChannels(float* out, float const* const* channels, int frames) const;
    // The tracker's quick pass without the energy ratio; its hypotheses are kept and the
    // pre-analysis counts as finished.
    int RunQuickPass();
    // The finished pre-analysis, handing out `onsetEntries` as its onsets.
    int HandOutPreAnalysis(stBeatInfoEntry* onsetEntries, stBeatInfoEntry*& onsets, int& onsetCount,
                           stBeatGrid*& grid, int& gridCount, float& matchExponent);
    // Restarts the tracker from stored onsets and hypotheses.
    int TakePreAnalysis(const stBeatInfoEntry* onsets, int onsetCount, const stBeatGrid* grid,
                        float matchExponent);
    // Whether the pre-analysis found enough onsets to track.
    bool CanTrack() const;
    // The backward pass, then the forward pass from `start`; the backward marks stay on request.
    int Track(float adaptationSpeed, int start, bool keepBackwardMarks, bool adaptTempo);

    int m_sampleRate;
    int m_channels;
    float m_initialTempo = 0.0f;
    stBeatGrid m_grid[CBeatTrackIf::kNumHypotheses] = {};
    float m_matchExponent = 1.0f;
    bool m_preAnalysisFinished = false;
    COnsetTracking* m_onsetTracker = nullptr;
    CBeatMarksIf* m_onsets = nullptr;
    CBeatMarksIf* m_beats = nullptr;
    CBeatTrackIf* m_tracker = nullptr;

private:
    void ResetTracker(float adaptationSpeed, int start);

    const int m_idleStart;
    const bool m_snapToStart;
    bool m_ownsOnsetTracker = true;
};
