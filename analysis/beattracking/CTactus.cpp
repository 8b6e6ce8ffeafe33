#include "CTactus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "CDaLoopa.h"
#include "COnsetTrackingIntern.h"
#include "CTactusResult.h"

namespace {

constexpr int kCollectSeconds = 24;
constexpr int kMinOnsetsToTrack = 7;
constexpr int kMaxPiece = 32768;

void freeBuffer(std::vector<float>& buffer) { std::vector<float>().swap(buffer); }

}  // namespace

int CTactus::CreateInstance(CTactus*& engine, int sampleRate, int channels,
                            COnsetTracking* onsetTracker) {
    engine = nullptr;
    if (sampleRate <= 11024) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    CTactus* made = nullptr;
    try {
        made = new CTactus(sampleRate, channels);
    } catch (const std::bad_alloc&) {
        return kTactusAllocationFailed;
    }
    int result = CBeatMarksIf::CreateInstance(made->m_beats);
    if (result == kTactusNoError) result = made->m_beats->GenerateInitialBuffers(8192);
    if (result == kTactusNoError) {
        if (onsetTracker) {
            made->m_onsetTracker = onsetTracker;
            made->m_ownsOnsetTracker = false;
        } else {
            result = COnsetTrackingIntern::CreateInstance(made->m_onsetTracker, sampleRate,
                                                          channels, 0, 1, nullptr, 0);
        }
    }
    if (result != kTactusNoError) {
        DestroyInstance(made);
        return kTactusAllocationFailed;
    }
    made->m_onsets = made->m_onsetTracker->GetMarks();
    engine = made;
    return kTactusNoError;
}

int CTactus::DestroyInstance(CTactus*& engine) {
    if (!engine) return kTactusInvalidArgument;
    delete engine;
    engine = nullptr;
    return kTactusNoError;
}

CTactus::CTactus(int sampleRate, int channels)
    : m_sampleRate(sampleRate),
      m_channels(channels),
      m_audio(static_cast<size_t>(kCollectSeconds) * sampleRate),
      m_capacity(kCollectSeconds * sampleRate) {}

CTactus::~CTactus() {
    CBeatTrackIf::DestroyInstance(m_tracker);
    if (m_ownsOnsetTracker && m_onsetTracker) COnsetTrackingIntern::DestroyInstance(m_onsetTracker);
    CBeatMarksIf::DestroyInstance(m_beats);
}

int CTactus::CreateTracker() {
    if (m_tracker) return kTactusNoError;
    return CBeatTrackIf::CreateInstance(m_tracker, m_onsets, m_beats, m_initialTempo, m_sampleRate);
}

int CTactus::Reset() {
    m_onsets->Reset();
    m_beats->Reset();
    m_onsetTracker->Reset();
    if (m_tracker) m_tracker->Reset(0.0f, m_grid, m_matchExponent, 0, false);
    m_preAnalysisFinished = false;
    m_onsetsAligned = false;
    m_initialTempo = 0.0f;
    m_collected = 0;
    m_dropped = 0;
    return kTactusNoError;
}

void CTactus::Collect(float const* const* channels, int n) {
    if (m_audio.empty()) return;
    float* audio = m_audio.data();
    auto sumInto = [&](float* out) {
        std::memcpy(out, channels[0], sizeof(float) * n);
        for (int c = 1; c < m_channels; ++c)
            for (int i = 0; i < n; ++i) out[i] += channels[c][i];
    };
    if (m_collected + n < m_capacity) {
        sumInto(audio + m_collected);
        m_collected += n;
        return;
    }
    int room = m_capacity - m_collected;
    if (room > 0 || !m_onsetsAligned) {
        room = std::max(room, 0);
        const int drop = std::min(n - room, m_collected);
        std::memmove(audio, audio + drop, sizeof(float) * (m_collected - drop));
        sumInto(audio + m_capacity - n);
        m_collected = m_capacity;
        m_dropped += n;
    }
}

int CTactus::PreAnalysis(float const* const* channels, int frames) {
    if (!channels || frames <= 0) return kTactusNoError;
    for (int done = 0; done < frames; done += kMaxPiece) {
        const int n = std::min(frames - done, kMaxPiece);
        float const* piece[64];
        std::vector<float const*> many;
        float const** view = piece;
        if (m_channels > 64) {
            many.resize(m_channels);
            view = many.data();
        }
        for (int c = 0; c < m_channels; ++c) view[c] = channels[c] + done;
        Collect(view, n);
        m_onsetTracker->Process(view, n);
        if (m_onsets->GetNumOfMarks() == 0) {
            m_onsetsAligned = false;
        } else if (!m_onsetsAligned) {
            const int d = std::clamp(m_onsets->GetMark(0) - m_dropped, 0, m_collected);
            if (!m_audio.empty() && d > 0)
                std::memmove(m_audio.data(), m_audio.data() + d, sizeof(float) * (m_collected - d));
            m_collected -= d;
            m_onsetsAligned = true;
        }
    }
    return kTactusNoError;
}

float CTactus::LoopTempoToEstimate(float loopTempo) {
    float estimate = loopTempo <= 55.0f ? loopTempo * 2.0f : loopTempo;
    if (estimate > 150.0f) estimate *= 0.5f;
    return estimate;
}

float CTactus::CheckAgainstHistogram(float estimate, float histogramTempo) {
    if (!(estimate > 0.0f)) return estimate;
    float h = histogramTempo;
    if (h > 150.0f) h *= 0.5f;
    if (1.0f - std::fabs(estimate - h) / estimate < 0.94f) return h <= 55.0f ? h * 2.0f : h;
    return estimate <= 55.0f ? estimate * 2.0f : estimate;
}

int CTactus::FinishPreAnalysis(bool estimateTempo) {
    if (estimateTempo && m_collected > 4095 && !m_audio.empty()) {
        CDaLoopa* loopa = nullptr;
        CDaLoopa::CreateInstance(loopa, 3, 2048, 256, m_collected, m_sampleRate);
        loopa->Process(m_audio.data());
        float loop = loopa->GetBPM();
        if (loop <= 55.0f) loop *= 2.0f;
        CDaLoopa::DestroyInstance(loopa);
        freeBuffer(m_audio);
        m_initialTempo = loop;
    } else {
        m_initialTempo = 0.0f;
        if (!estimateTempo) freeBuffer(m_audio);
    }
    m_onsetTracker->FinishProcessing();
    m_onsetEntries = m_onsetTracker->GetMarkBuffer();
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    m_tracker->SetUseEnergyRatio(0.0f);
    m_tracker->SetBPMAdapt(true);
    m_tracker->PreProcessData();
    m_tracker->PreProcessData();
    stBeatGrid* grid = nullptr;
    m_tracker->GetState(grid, m_matchExponent);
    std::copy(grid, grid + CBeatTrackIf::kNumHypotheses, m_grid);
    m_preAnalysisFinished = true;

    if (m_initialTempo > 150.0f) m_initialTempo *= 0.5f;
    const int histogram = CalculateBeatHistogram(nullptr);
    m_initialTempo = CheckAgainstHistogram(m_initialTempo, static_cast<float>(histogram));
    m_tracker->SetUseEnergyRatio(0.05f);
    return kTactusNoError;
}

int CTactus::BeatHistogramTempo(const stBeatInfoEntry* marks, int count, int sampleRate,
                                int* occupiedBins) {
    const float a = static_cast<float>(sampleRate) * 0.6f;
    const int hi = static_cast<int>(a / 50.0f);
    const int lo = static_cast<int>(std::floor(a / 240.0f));
    std::vector<int> histogram(hi - lo + 1, 0);
    for (int i = 0; i < count; ++i) {
        const float t = marks[i].fTempo;
        if (!(t > 50.0f && t < 240.0f)) continue;
        const int bin = static_cast<int>(std::floor(a / (std::floor(10.0f * t) * 0.1f))) - lo;
        if (bin >= 0 && bin < static_cast<int>(histogram.size())) ++histogram[bin];
    }
    int peak = 0;
    int occupied = 0;
    for (size_t b = 0; b < histogram.size(); ++b) {
        if (histogram[b] > histogram[peak]) peak = static_cast<int>(b);
        if (histogram[b] > 0) ++occupied;
    }
    if (occupiedBins) *occupiedBins = occupied;
    return static_cast<int>(
        std::floor(static_cast<double>(sampleRate) * 60.0 / ((peak + lo) * 100.0)));
}

int CTactus::CalculateBeatHistogram(int* occupiedBins) {
    if (occupiedBins) *occupiedBins = 0;
    Process(1.1f, 0, false, true);
    stBeatInfoEntry* marks = nullptr;
    m_beats->GetMarkBuffer(marks);
    return BeatHistogramTempo(marks, m_beats->GetNumOfMarks(), m_sampleRate, occupiedBins);
}

bool CTactus::IsBPMEstimateReady() { return m_collected == m_capacity && m_capacity > 0; }

float CTactus::CalculateInitialBPMEstimate() {
    if (m_collected < 4096 || m_audio.empty()) {
        m_initialTempo = 0.0f;
        return m_initialTempo;
    }
    CDaLoopa* loopa = nullptr;
    CDaLoopa::CreateInstance(loopa, 3, 2048, 256, m_collected, m_sampleRate);
    loopa->Process(m_audio.data());
    m_initialTempo = loopa->GetBPM();
    CDaLoopa::DestroyInstance(loopa);
    return m_initialTempo;
}

int CTactus::GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                                  int& gridCount, float& matchExponent, int* extra1, int* extra2) {
    if (!m_preAnalysisFinished) return kTactusNotReady;
    onsets = m_onsetEntries;
    onsetCount = m_onsets->GetNumOfMarks();
    grid = m_grid;
    gridCount = CBeatTrackIf::kNumHypotheses;
    matchExponent = m_matchExponent;
    if (extra1) *extra1 = 0;
    if (extra2) *extra2 = 0;
    return kTactusNoError;
}

int CTactus::SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount,
                                  const stBeatGrid* grid, int, float matchExponent, int, int) {
    if (!grid || onsetCount < 0 || (onsetCount > 0 && !onsets)) return kTactusInvalidArgument;
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    const int put = m_onsets->PutBuffers(onsets, onsetCount);
    if (put != kTactusNoError) return put;
    m_onsetEntries = m_onsetTracker->GetMarkBuffer();
    m_tracker->Reset(m_initialTempo, grid, matchExponent, 0, false);
    stBeatGrid* state = nullptr;
    m_tracker->GetState(state, m_matchExponent);
    std::copy(state, state + CBeatTrackIf::kNumHypotheses, m_grid);
    m_preAnalysisFinished = true;
    m_tracker->SetUseEnergyRatio(0.05f);
    return kTactusNoError;
}

int CTactus::SetInitialBPMEstimate(float tempo) {
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    m_initialTempo = tempo;
    m_tracker->Reset(tempo, m_grid, m_matchExponent, 0, false);
    return kTactusNoError;
}

void CTactus::ResetTracker(float speed, int start) {
    if (speed != 0.0f)
        m_tracker->Reset(m_initialTempo, speed, m_grid, m_matchExponent, start);
    else
        m_tracker->Reset(m_initialTempo, m_grid, m_matchExponent, start, false);
}

int CTactus::Process(float speed, int start, bool keepBackwardMarks, bool adaptTempo) {
    if (!m_preAnalysisFinished || m_onsets->GetNumOfMarks() < kMinOnsetsToTrack)
        return kTactusNoError;
    const int created = CreateTracker();
    if (created != kTactusNoError) return created;
    ResetTracker(speed, start);
    m_beats->Reset();
    m_tracker->SetBPMAdapt(adaptTempo);
    m_tracker->ProcessDataBkwd();
    if (keepBackwardMarks)
        ResetTracker(speed, start);
    else
        m_beats->Reset();
    m_tracker->ProcessData();
    m_beats->GetMarkBuffer(m_beatEntries);
    return kTactusNoError;
}

int CTactus::GetNumBeatMarks(eTempoModes_t) {
    return m_preAnalysisFinished ? m_beats->GetNumOfMarks() : 0;
}

float CTactus::GetOverallTempo(eTempoModes_t) {
    if (!m_preAnalysisFinished) return 0.0f;
    stBeatInfoEntry* marks = nullptr;
    m_beats->GetMarkBuffer(marks);
    return OverallTempo(marks, m_beats->GetNumOfMarks(), 5.0f);
}

int CTactus::GetFirstDownBeatEstimate(int beatsPerBar, eTempoModes_t) {
    if (!m_preAnalysisFinished || !m_tracker) return -1;
    return m_tracker->GetOnsetOffset(beatsPerBar);
}

int CTactus::GetBeatMark(stBeatInfo* info, int index, eTempoModes_t) {
    if (!info || !m_beatEntries || index < 0 || index >= m_beats->GetNumOfMarks())
        return kTactusInvalidArgument;
    // The store may have grown since Process took its buffer; read it afresh.
    m_beats->GetMarkBuffer(m_beatEntries);
    const stBeatInfoEntry& entry = m_beatEntries[index];
    *info = {entry.iPosition, entry.fTempo, entry.fMatchConfidence};
    return kTactusNoError;
}

int CTactus::GetResult(CTactusResultIf* sink, eTempoModes_t mode) {
    if (!sink) return kTactusInvalidArgument;
    const int count = GetNumBeatMarks(mode);
    sink->SetFirstDownBeatEstimate(GetFirstDownBeatEstimate(0, mode));
    sink->SetOverallTempo(GetOverallTempo(mode));
    sink->SetTimeSignatureIdx(GetTimeSignatureIdx(mode));
    sink->SetNumBeatMarks(count);
    for (int i = 0; i < count; ++i) {
        stBeatInfo info{};
        if (GetBeatMark(&info, i, mode) != kTactusNoError) continue;
        sink->SetBeatMark(i, static_cast<float>(info.iPosition) / static_cast<float>(m_sampleRate),
                          info.fTempo, info.fMatchConfidence);
    }
    return kTactusNoError;
}
