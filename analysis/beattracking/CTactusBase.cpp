/*
 * Holds the steps that the beat engines share, from creating their parts to reporting results.
 * Pre-analysis ends either in RunQuickPass or in TakePreAnalysis; both save the tracker's state in
 * m_grid and m_matchExponent and set m_preAnalysisFinished. Track then starts from that saved
 * state and runs a backward pass followed by a forward one, filling m_beats. GetResult reads the
 * outcome through the engine's own getters and passes it to a sink.
 */
#include "CTactusBase.h"

#include <algorithm>
#include <cstring>

#include "COnsetTrackingIntern.h"

namespace {

// CanTrack refuses six onsets and accepts seven.
constexpr int kMinOnsetsToTrack = 7;

}  // namespace

// Builds channel pointers advanced by `offset` without copying samples, so the view is valid only
// as long as the caller's buffers. More than 64 channels switch it to a vector.
CTactusBase::ChannelOffsets::ChannelOffsets(float const* const* channels, int count, int offset) {
    if (count > 64) {
        m_many.resize(count);
        m_view = m_many.data();
    }
    for (int c = 0; c < count; ++c) m_view[c] = channels[c] + offset;
}

CTactusBase::CTactusBase(int sampleRate, int channels, int idleStart, bool snapToStart)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_idleStart(idleStart),
      m_snapToStart(snapToStart) {}

// The beat tracker goes first because it was created on the onset and beat stores. An onset
// tracker supplied from outside is left to its owner.
CTactusBase::~CTactusBase() {
    CBeatTrackIf::DestroyInstance(m_tracker);
    if (m_ownsOnsetTracker && m_onsetTracker) COnsetTrackingIntern::DestroyInstance(m_onsetTracker);
    CBeatMarksIf::DestroyInstance(m_beats);
}

int CTactusBase::CreateParts(COnsetTracking* onsetTracker) {
    int result = CBeatMarksIf::CreateInstance(m_beats);
    if (result == kTactusNoError) result = m_beats->GenerateInitialBuffers(8192);
    if (result == kTactusNoError) {
        if (onsetTracker) {
            m_onsetTracker = onsetTracker;
            m_ownsOnsetTracker = false;
        } else {
            result = COnsetTrackingIntern::CreateInstance(m_onsetTracker, m_sampleRate, m_channels,
                                                          0, 1, nullptr, 0);
        }
    }
    // The onset store is obtained from the onset tracker, which is why the destructor does not
    // destroy it separately.
    if (result == kTactusNoError) m_onsets = m_onsetTracker->GetMarks();
    return result;
}

void CTactusBase::ResetShared() {
    m_onsets->Reset();
    m_beats->Reset();
    m_onsetTracker->Reset();
    if (m_tracker) m_tracker->Reset(0.0f, m_grid, m_matchExponent, m_idleStart, false);
    m_preAnalysisFinished = false;
    m_initialTempo = 0.0f;
}

// Creates the tracker on first need and keeps it afterwards. The initial tempo passed here is the
// one known at that moment; later changes reach the tracker through its Reset calls.
int CTactusBase::CreateTracker() {
    if (m_tracker) return kTactusNoError;
    return CBeatTrackIf::CreateInstance(m_tracker, m_onsets, m_beats, m_initialTempo, m_sampleRate);
}

void CTactusBase::SumChannels(float* out, float const* const* channels, int frames) const {
    // Copying the first channel means `out` needs no clearing. The result is a sum, not an
    // average: two channels at 0.5 give 1.0.
    std::memcpy(out, channels[0], sizeof(float) * frames);
    for (int c = 1; c < m_channels; ++c)
        for (int i = 0; i < frames; ++i) out[i] += channels[c][i];
}

int CTactusBase::RunQuickPass() {
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    m_tracker->SetUseEnergyRatio(0.0f);
    m_tracker->SetBPMAdapt(true);
    m_tracker->PreProcessData();
    m_tracker->PreProcessData();
    stBeatGrid* grid = nullptr;
    m_tracker->GetState(grid, m_matchExponent);
    // Copies the tracker's state so that both later passes can start from it, however far tracking
    // has moved on.
    std::copy(grid, grid + CBeatTrackIf::kNumHypotheses, m_grid);
    m_preAnalysisFinished = true;
    return kTactusNoError;
}

// Gives out pointers, not copies: the grid is this object's own m_grid, which a later quick pass
// or restore overwrites. Callers must not free it.
int CTactusBase::HandOutPreAnalysis(stBeatInfoEntry* onsetEntries, stBeatInfoEntry*& onsets,
                                    int& onsetCount, stBeatGrid*& grid, int& gridCount,
                                    float& matchExponent) {
    if (!m_preAnalysisFinished) return kTactusNotReady;
    onsets = onsetEntries;
    onsetCount = m_onsets->GetNumOfMarks();
    grid = m_grid;
    gridCount = CBeatTrackIf::kNumHypotheses;
    matchExponent = m_matchExponent;
    return kTactusNoError;
}

int CTactusBase::TakePreAnalysis(const stBeatInfoEntry* onsets, int onsetCount,
                                 const stBeatGrid* grid, float matchExponent) {
    // A null onset pointer is accepted only with a count of zero; the grid is required in every
    // case.
    if (!grid || onsetCount < 0 || (onsetCount > 0 && !onsets)) return kTactusInvalidArgument;
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    const int put = m_onsets->PutBuffers(onsets, onsetCount);
    if (put != kTactusNoError) return put;
    m_tracker->Reset(m_initialTempo, grid, matchExponent, m_idleStart, false);
    stBeatGrid* state = nullptr;
    // Reads the state back after the reset, so m_grid holds what the tracker actually adopted.
    m_tracker->GetState(state, m_matchExponent);
    std::copy(state, state + CBeatTrackIf::kNumHypotheses, m_grid);
    m_preAnalysisFinished = true;
    m_tracker->SetUseEnergyRatio(0.05f);
    return kTactusNoError;
}

int CTactusBase::SetInitialBPMEstimate(float tempo) {
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    m_initialTempo = tempo;
    m_tracker->Reset(tempo, m_grid, m_matchExponent, m_idleStart, false);
    return kTactusNoError;
}

// A non-zero speed selects the reset that takes an adaptation speed; zero selects the one that
// takes the engine's snap setting instead.
void CTactusBase::ResetTracker(float speed, int start) {
    if (speed != 0.0f)
        m_tracker->Reset(m_initialTempo, speed, m_grid, m_matchExponent, start);
    else
        m_tracker->Reset(m_initialTempo, m_grid, m_matchExponent, start, m_snapToStart);
}

bool CTactusBase::CanTrack() const {
    return m_preAnalysisFinished && m_onsets->GetNumOfMarks() >= kMinOnsetsToTrack;
}

int CTactusBase::Track(float speed, int start, bool keepBackwardMarks, bool adaptTempo) {
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    ResetTracker(speed, start);
    ClearMarks();
    m_tracker->SetBPMAdapt(adaptTempo);
    m_tracker->ProcessDataBkwd();
    // When backward marks are kept, only the tracker returns to the start and the forward pass
    // adds to the same store. Otherwise the marks are discarded but the tracker is not reset, so
    // the forward pass continues from the state the backward pass reached.
    if (keepBackwardMarks)
        ResetTracker(speed, start);
    else
        ClearMarks();
    m_tracker->ProcessData();
    return kTactusNoError;
}

int CTactusBase::GetResult(CTactusResultIf* sink, eTempoModes_t mode) {
    if (!sink) return kTactusInvalidArgument;
    const int count = GetNumBeatMarks(mode);
    // Passing 0 beats per bar leaves the bar size to the engine.
    sink->SetFirstDownBeatEstimate(GetFirstDownBeatEstimate(0, mode));
    sink->SetOverallTempo(GetOverallTempo(mode));
    sink->SetTimeSignatureIdx(GetTimeSignatureIdx(mode));
    sink->SetNumBeatMarks(count);
    for (int i = 0; i < count; ++i) {
        stBeatInfo info{};
        if (GetBeatMark(&info, i, mode) != kTactusNoError) continue;
        // Positions go out in seconds: sample 88200 at 44100 Hz becomes 2.0. A mark that could not
        // be read is skipped, and the others keep their indices.
        sink->SetBeatMark(i, static_cast<float>(info.iPosition) / static_cast<float>(m_sampleRate),
                          info.fTempo, info.fMatchConfidence);
    }
    return kTactusNoError;
}
