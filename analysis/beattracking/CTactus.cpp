/*
 * Turns channel audio into a tempo estimate and a list of beats. PreAnalysis takes audio piece by
 * piece, keeps a mono sum of up to 24 seconds and feeds the same pieces to the onset tracker.
 * FinishPreAnalysis then derives a starting tempo from the kept audio, runs the quick pass over
 * the onsets and checks the tempo against a histogram of tracked beats. Process tracks beats into
 * m_beats, which the getters at the end read. SetPreAnalysisResult can supply the onsets and grid
 * from outside.
 */
#include "CTactus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CDaLoopa.h"

namespace {

constexpr int kCollectSeconds = 24;
// Equals the onset tracker's own block limit, so it need not split a piece again.
constexpr int kMaxPiece = 32768;

}  // namespace

// The engine pointer is nulled before the checks, so a refused rate or channel count leaves the
// caller with null. 11024 Hz is refused, 11025 Hz accepted.
int CTactus::CreateInstance(CTactus*& engine, int sampleRate, int channels,
                            COnsetTracking* onsetTracker) {
    engine = nullptr;
    if (sampleRate <= 11024) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    return Build(engine, onsetTracker, [&] { return new CTactus(sampleRate, channels); });
}

int CTactus::DestroyInstance(CTactus*& engine) { return Destroy(engine); }

CTactus::CTactus(int sampleRate, int channels)
    : CTactusBase(sampleRate, channels, 0, false),
      m_capacity(std::max(kCollectSeconds * sampleRate, 0)) {
    // The samples start out uninitialised; just the first m_collected of them may be read.
    if (m_capacity > 0) m_audio = std::make_unique_for_overwrite<float[]>(size_t(m_capacity));
}

int CTactus::Reset() {
    ResetShared();
    m_onsetsAligned = false;
    m_hasLoopTempoAhead = false;
    m_collected = 0;
    m_dropped = 0;
    return kTactusNoError;
}

void CTactus::Collect(float const* const* channels, int n) {
    if (!m_audio) return;
    float* audio = m_audio.get();
    // Strictly less, so a piece that fills the buffer exactly takes the path below.
    if (m_collected + n < m_capacity) {
        SumChannels(audio + m_collected, channels, n);
        m_collected += n;
        return;
    }
    int room = m_capacity - m_collected;
    // Until the first onset is found the full buffer slides, keeping the latest audio. Once
    // aligned, it is topped up to capacity and later pieces are ignored. At 44100 Hz (capacity
    // 1058400), with 1050000 held and 32768 arriving, room is 8400, drop 24368, and the new piece
    // lands at 1025632, right behind what was kept.
    if (room > 0 || !m_onsetsAligned) {
        room = std::max(room, 0);
        const int drop = std::min(n - room, m_collected);
        std::memmove(audio, audio + drop, sizeof(float) * (m_collected - drop));
        SumChannels(audio + m_capacity - n, channels, n);
        m_collected = m_capacity;
        m_dropped += n;
    }
}

int CTactus::PreAnalysis(float const* const* channels, int frames) {
    if (!channels || frames <= 0) return kTactusNoError;
    // New audio makes a loop tempo measured ahead out of date.
    m_hasLoopTempoAhead = false;
    for (int done = 0; done < frames; done += kMaxPiece) {
        const int n = std::min(frames - done, kMaxPiece);
        ChannelOffsets piece(channels, m_channels, done);
        // Collected before the tracker runs, so that an onset found in this piece already has its
        // audio in the buffer when the start is cut below.
        Collect(piece.Get(), n);
        m_onsetTracker->Process(piece.Get(), n);
        if (m_onsets->GetNumOfMarks() == 0) {
            m_onsetsAligned = false;
        } else if (!m_onsetsAligned) {
            // Cuts the audio before the first onset so the loop analysis starts on it; the clamp
            // keeps the cut within the collected samples.
            const int d = std::clamp(m_onsets->GetMark(0) - m_dropped, 0, m_collected);
            if (m_audio && d > 0)
                std::memmove(m_audio.get(), m_audio.get() + d, sizeof(float) * (m_collected - d));
            m_collected -= d;
            m_onsetsAligned = true;
        }
    }
    return kTactusNoError;
}

// In the pieces PreAnalysis hands the onset tracker.
void CTactus::MeasureAhead(float const* const* channels, int frames) {
    if (!channels || frames <= 0) return;
    for (int done = 0; done < frames; done += kMaxPiece) {
        ChannelOffsets piece(channels, m_channels, done);
        m_onsetTracker->MeasureAhead(piece.Get(), std::min(frames - done, kMaxPiece));
    }
}

// Does the costly loop analysis early; FinishPreAnalysis uses the stored result unless PreAnalysis
// or Reset has cleared the flag since.
void CTactus::MeasureTempoAhead() {
    if (m_collected <= 4095 || !m_audio) return;
    m_loopTempoAhead = LoopTempo();
    m_hasLoopTempoAhead = true;
}

// Folds by octaves: 50 becomes 100, 170 becomes 85, and 55 itself is doubled.
float CTactus::LoopTempoToEstimate(float loopTempo) {
    float estimate = loopTempo <= 55.0f ? loopTempo * 2.0f : loopTempo;
    if (estimate > 150.0f) estimate *= 0.5f;
    return estimate;
}

// Keeps the estimate if the histogram tempo, halved when above 150, lies within about 6 percent of
// it; otherwise the histogram wins. For an estimate of 100, a histogram of 190 gives 95 and 100
// stays, while 180 gives 90 and replaces it. A zero or NaN estimate passes through unchanged.
float CTactus::CheckAgainstHistogram(float estimate, float histogramTempo) {
    if (!(estimate > 0.0f)) return estimate;
    float h = histogramTempo;
    if (h > 150.0f) h *= 0.5f;
    if (1.0f - std::fabs(estimate - h) / estimate < 0.94f) return h <= 55.0f ? h * 2.0f : h;
    return estimate <= 55.0f ? estimate * 2.0f : estimate;
}

int CTactus::FinishPreAnalysis(bool estimateTempo) {
    if (estimateTempo && m_collected > 4095 && m_audio) {
        float loop = m_hasLoopTempoAhead ? m_loopTempoAhead : LoopTempo();
        if (loop <= 55.0f) loop *= 2.0f;
        // The loop tempo was the last use of the audio; with the buffer released, Collect does
        // nothing.
        m_audio.reset();
        m_initialTempo = loop;
    } else {
        m_initialTempo = 0.0f;
        if (!estimateTempo) m_audio.reset();
    }
    m_onsetTracker->FinishProcessing();
    m_onsetEntries = m_onsetTracker->GetMarkBuffer();
    const int quickPass = RunQuickPass();
    if (quickPass != kTactusNoError) return quickPass;

    // Halved after the quick pass, which therefore starts while the tempo may still exceed 150;
    // the histogram pass gets the folded value.
    if (m_initialTempo > 150.0f) m_initialTempo *= 0.5f;
    const int histogram = CalculateBeatHistogram(nullptr);
    m_initialTempo = CheckAgainstHistogram(m_initialTempo, static_cast<float>(histogram));
    m_tracker->SetUseEnergyRatio(0.05f);
    return kTactusNoError;
}

// Bins beat periods in units of 100 samples. At 44100 Hz lo is 110 and hi 529; a mark at 120 BPM
// has period 220, bin 110, which reads back as floor(2646000 / 22000) = 120. Ties go to the
// shorter period, hence the faster tempo. With no mark in range the peak stays at bin 0 and the
// result is 240, so zero occupied bins is the sign of an empty histogram.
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

// Cutting the start at the first onset lowers m_collected, so this can turn false again until the
// buffer refills.
bool CTactus::IsBPMEstimateReady() { return m_collected == m_capacity && m_capacity > 0; }

float CTactus::CalculateInitialBPMEstimate() {
    if (m_collected < 4096 || !m_audio) {
        m_initialTempo = 0.0f;
        return m_initialTempo;
    }
    m_initialTempo = LoopTempo();
    return m_initialTempo;
}

// Callers must make sure that m_audio exists and holds at least 4096 samples.
float CTactus::LoopTempo() {
    CDaLoopa* loopa = nullptr;
    CDaLoopa::CreateInstance(loopa, 3, 2048, 256, m_collected, m_sampleRate);
    loopa->Process(m_audio.get());
    const float tempo = loopa->GetBPM();
    CDaLoopa::DestroyInstance(loopa);
    return tempo;
}

int CTactus::GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                                  int& gridCount, float& matchExponent, int* extra1, int* extra2) {
    const int handed =
        HandOutPreAnalysis(m_onsetEntries, onsets, onsetCount, grid, gridCount, matchExponent);
    if (handed != kTactusNoError) return handed;
    if (extra1) *extra1 = 0;
    if (extra2) *extra2 = 0;
    return kTactusNoError;
}

int CTactus::SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount,
                                  const stBeatGrid* grid, int, float matchExponent, int, int) {
    const int taken = TakePreAnalysis(onsets, onsetCount, grid, matchExponent);
    if (taken != kTactusNoError) return taken;
    // Fetched after the onsets are taken over, so GetPreAnalysisResult hands out the tracker's
    // present buffer.
    m_onsetEntries = m_onsetTracker->GetMarkBuffer();
    return kTactusNoError;
}

// Reports no error even when tracking is not possible yet; m_beatEntries is then left as it was.
int CTactus::Process(float speed, int start, bool keepBackwardMarks, bool adaptTempo) {
    if (!CanTrack()) return kTactusNoError;
    const int tracked = Track(speed, start, keepBackwardMarks, adaptTempo);
    if (tracked != kTactusNoError) return tracked;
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
