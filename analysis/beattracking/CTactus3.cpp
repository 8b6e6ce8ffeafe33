/*
 * Finds a song's tempo, downbeat and beat marks. While audio arrives, PreAnalysis passes it to the
 * onset tracker and gathers a mono sum, which AnalyseWindow gives to the downbeat estimator window
 * by window; the best-scoring result survives in m_best. FinishPreAnalysis turns that result into
 * a start position and tempo and runs the quick pass; SetPreAnalysisResult can restore a saved
 * analysis instead. Process must come afterwards: it tracks beats around the downbeat and then
 * fits an evenly spaced grid to the tracked marks. The getters read either the tracked or the
 * static store, chosen by tempo mode.
 */
#include "CTactus3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxPiece = 32768;
// Samples handed to the estimator per call; the last chunk of a window may be shorter.
constexpr int kAnalyseChunk = 1024;

}  // namespace

int CTactus3::CreateInstance(CTactus3*& engine, int sampleRate, int channels, float windowSeconds,
                             COnsetTracking* onsetTracker) {
    engine = nullptr;
    if (sampleRate <= 11024) return kTactusInvalidSampleRate;
    if (channels < 1) return kTactusInvalidChannels;
    // Written as a negated range test so that a NaN window length is rejected too. The upper bound
    // keeps the window's sample count well inside an int.
    if (!(windowSeconds > 0.0f && windowSeconds * sampleRate < 1.0e9f))
        return kTactusInvalidArgument;
    return Build(engine, onsetTracker,
                 [&] { return new CTactus3(sampleRate, channels, windowSeconds); });
}

int CTactus3::DestroyInstance(CTactus3*& engine) { return Destroy(engine); }

// The buffer holds two windows because PreAnalysis lets up to one and a half gather before it
// analyses and shifts. At 44100 Hz a 30 s window is 1323000 samples and the hop about 29.7 s, so
// neighbouring windows overlap by 1 per cent.
CTactus3::CTactus3(int sampleRate, int channels, float windowSeconds)
    : CTactusBase(sampleRate, channels, 1, true),
      m_windowSeconds(windowSeconds),
      m_windowSamples(static_cast<int>(windowSeconds * sampleRate)),
      m_hopSamples(static_cast<int>(sampleRate * (windowSeconds - windowSeconds * 0.01f))),
      m_audio(2 * static_cast<size_t>(m_windowSamples), 0.0f) {}

CTactus3::~CTactus3() {
    if (m_downbeat) CDownbeat::DestroyInstance(m_downbeat);
    CBeatMarksIf::DestroyInstance(m_static);
}

// Each step runs only if the one before succeeded, and the first error code is returned. The
// estimator is created for one channel because it is fed the mono sum, whatever the engine's
// channel count. An allocation exception from it becomes an error code here.
int CTactus3::CreateParts(COnsetTracking* onsetTracker) {
    int result = CTactusBase::CreateParts(onsetTracker);
    if (result == kTactusNoError) result = CBeatMarksIf::CreateInstance(m_static);
    if (result == kTactusNoError) result = m_static->GenerateInitialBuffers(8192);
    if (result == kTactusNoError) {
        try {
            result = CDownbeat::CreateInstance(m_downbeat, m_sampleRate, 1, 0);
        } catch (const std::bad_alloc&) {
            result = kTactusAllocationFailed;
        }
    }
    return result;
}

// Track in the base class calls this, so the static grid is emptied together with the tracked
// marks it was fitted to.
void CTactus3::ClearMarks() {
    m_beats->Reset();
    m_static->Reset();
}

// The audio buffer needs no clearing: with m_collected at 0, old samples are overwritten before
// they are read.
int CTactus3::Reset() {
    ResetShared();
    m_static->Reset();
    m_downbeat->Reset();
    m_processed = false;
    m_collected = 0;
    m_analysisOffset = 0;
    m_windowsAnalysed = 0;
    m_best = {};
    m_staticTempo = 0.0f;
    return kTactusNoError;
}

void CTactus3::TakeDownbeatResult(CDownbeat::stDownbeatResult result) {
    // The boost is stored along with the result, so later windows compete against the raised
    // score. With confidence 0.6 and strength 0.5, a 4-beat bar scores 0.45 instead of 0.3.
    if (m_beatMusic && result.iBeatsPerBar % 4 == 0) result.fBarStrength *= 1.5f;
    // The comparison is strict, so the earlier window wins a tie and a result scoring zero never
    // displaces the empty start value.
    if (result.fDownbeatConfidence * result.fBarStrength >
        m_best.fDownbeatConfidence * m_best.fBarStrength) {
        m_best = result;
        if (result.iBarLength > 0)
            m_initialTempo = static_cast<float>(m_sampleRate) * (result.iBeatsPerBar * 60.0f) /
                             static_cast<float>(result.iBarLength);
    }
}

// Hands the first `length` collected samples to the estimator, after the onset marks and the
// bounds. m_analysisOffset is the song position of the buffer's first sample, which places the
// window within the song. Any failure on the way leaves m_best as it was.
void CTactus3::AnalyseWindow(int length, bool requireResults) {
    ++m_windowsAnalysed;
    if (m_downbeat->SetOnsetMarks(m_onsetTracker->GetMarkBuffer(),
                                  m_onsetTracker->GetNumOfOnsetMarks()) != kTactusNoError)
        return;
    if (m_downbeat->SetAnalysisBounds(m_analysisOffset, length) != kTactusNoError) return;
    for (int done = 0; done < length; done += kAnalyseChunk) {
        // The estimator works on the collected mono sum.
        float* piece = m_audio.data() + done;
        if (m_downbeat->Analyse(&piece, std::min(kAnalyseChunk, length - done)) != kTactusNoError)
            return;
    }
    const int processed = m_downbeat->Process();
    CDownbeat::stDownbeatResult result{};
    const int got = m_downbeat->GetResults(&result);
    // Windows analysed while feeding count whenever GetResults succeeds; the closing window from
    // FinishPreAnalysis also needs Process to have succeeded.
    if (got == kTactusNoError && (!requireResults || processed == kTactusNoError))
        TakeDownbeatResult(result);
}

void CTactus3::Collect(float const* const* channels, int n) {
    SumChannels(m_audio.data() + m_collected, channels, n);
    m_collected += n;
}

int CTactus3::PreAnalysis(float const* const* channels, int frames) {
    if (!channels || frames <= 0) return kTactusNoError;
    const int64_t limit = static_cast<int64_t>(1.5 * m_windowSamples);
    for (int done = 0; done < frames;) {
        // A piece is at most half a window. The limit is one and a half windows, so when a piece
        // would cross it, more than one full window has already been collected and AnalyseWindow
        // never reads past valid samples.
        const int n = std::min({frames - done, kMaxPiece, std::max(m_windowSamples / 2, 1)});
        ChannelOffsets piece(channels, m_channels, done);
        m_onsetTracker->Process(piece.Get(), n);
        // Analysis runs before the new piece is stored. Dropping one hop then leaves about half a
        // window at most, so the piece fits the buffer. The rest moves to the front and
        // m_analysisOffset advances by the same hop, keeping the two in step.
        if (int64_t{m_collected} + n > limit) {
            AnalyseWindow(m_windowSamples, false);
            const int hop = std::min(m_hopSamples, m_collected);
            m_analysisOffset += hop;
            m_collected -= hop;
            std::memmove(m_audio.data(), m_audio.data() + hop, sizeof(float) * m_collected);
        }
        Collect(piece.Get(), n);
        done += n;
    }
    return kTactusNoError;
}

float CTactus3::InitialTempoFromBar(int beatsPerBar, int barLength, int sampleRate) {
    // Both values must be positive: a tempo of zero would keep the doubling loop below running for
    // ever, and an infinite one the halving loop. For example, 3 beats in 44100 samples at 44100
    // Hz give 180, halved to 90; 4 beats in 176400 give 60, doubled to 120.
    if (barLength <= 0 || beatsPerBar <= 0) return 0.0f;
    float tempo = beatsPerBar * (static_cast<float>(sampleRate) * 60.0f / barLength);
    while (tempo > 165.0f) tempo *= 0.5f;
    while (tempo < 65.0f) tempo *= 2.0f;
    return tempo;
}

int CTactus3::FinishPreAnalysis(bool estimateTempo) {
    // Analyses what is left when it exceeds one window, or when no window was completed during
    // feeding, as with a short song. Otherwise the remaining tail is not analysed.
    if (m_collected > m_windowSamples || m_analysisOffset == 0) {
        m_collected = std::min(m_collected, m_windowSamples);
        AnalyseWindow(m_collected, true);
    }
    // With three onsets or fewer the call succeeds but m_preAnalysisFinished is not set here, so
    // unless it was already set, Process does nothing and the results stay unavailable.
    if (m_onsets->GetNumOfMarks() <= 3) return kTactusNoError;
    m_startPosition = m_best.iDownbeatPosition;
    // Replaces the unfolded tempo that TakeDownbeatResult stored.
    m_initialTempo = estimateTempo
                         ? InitialTempoFromBar(m_best.iBeatsPerBar, m_best.iBarLength, m_sampleRate)
                         : 0.0f;
    m_onsetTracker->FinishProcessing();
    const int quickPass = RunQuickPass();
    if (quickPass != kTactusNoError) return quickPass;
    if (m_initialTempo > 180.0f) m_initialTempo *= 0.5f;
    m_tracker->SetUseEnergyRatio(0.05f);
    // Empties both stores after the quick pass, so that only marks from Process are reported.
    m_beats->Reset();
    m_static->Reset();
    return kTactusNoError;
}

float CTactus3::CalculateInitialBPMEstimate() {
    // Zero, negative, NaN and infinite tempos are caught first, because the folding loops below
    // would not end or would give no usable value for them. The folded tempo is written back and
    // so also becomes the tracker's starting tempo.
    if (!(m_initialTempo > 0.0f) || !std::isfinite(m_initialTempo)) {
        m_initialTempo = 0.0f;
        return 0.0f;
    }
    while (m_initialTempo > 180.0f) m_initialTempo *= 0.5f;
    while (m_initialTempo < 65.0f) m_initialTempo *= 2.0f;
    return m_initialTempo;
}

int CTactus3::GetPreAnalysisResult(stBeatInfoEntry*& onsets, int& onsetCount, stBeatGrid*& grid,
                                   int& gridCount, float& matchExponent, int* downbeat,
                                   int* barLength) {
    const int handed = HandOutPreAnalysis(m_onsetTracker->GetMarkBuffer(), onsets, onsetCount, grid,
                                          gridCount, matchExponent);
    if (handed != kTactusNoError) return handed;
    if (downbeat) *downbeat = m_best.iDownbeatPosition;
    if (barLength) *barLength = m_best.iBarLength;
    return kTactusNoError;
}

// Restores the downbeat and bar length that GetPreAnalysisResult gave out, so Process can anchor
// its passes and the signature can be derived without analysing the audio again. The grid count is
// ignored.
int CTactus3::SetPreAnalysisResult(const stBeatInfoEntry* onsets, int onsetCount,
                                   const stBeatGrid* grid, int, float matchExponent, int downbeat,
                                   int barLength) {
    const int taken = TakePreAnalysis(onsets, onsetCount, grid, matchExponent);
    if (taken != kTactusNoError) return taken;
    m_best.iDownbeatPosition = downbeat;
    m_best.iBarLength = barLength;
    m_startPosition = downbeat;
    return kTactusNoError;
}

int CTactus3::Process(float speed, int start, bool keepBackwardMarks, bool adaptTempo) {
    // Too few onsets or an unfinished pre-analysis is not an error; the call returns success
    // without tracking.
    if (!CanTrack()) return kTactusNoError;
    m_processed = true;
    // A start of 0 means "use the downbeat". The caller's flag is then overridden: backward marks
    // are kept unless the downbeat itself lies at 0, where nothing precedes it.
    if (start == 0) {
        start = m_best.iDownbeatPosition;
        keepBackwardMarks = start != 0;
    }
    m_startPosition = start;
    const int tracked = Track(speed, start, keepBackwardMarks, adaptTempo);
    if (tracked != kTactusNoError) return tracked;
    ComputeStaticBeatMarks();
    return kTactusNoError;
}

// Walks forward from `from` and stops at the first mark that is no closer, so it relies on
// positions in ascending order. On equal distance the earlier mark wins; an empty store gives -1.
int CTactus3::NearestMark(const CBeatMarksIf& store, int from, int64_t position) const {
    const int count = store.GetNumOfMarks();
    if (count <= 0) return -1;
    from = std::clamp(from, 0, count - 1);
    int64_t best = std::llabs(store.GetMark(from) - position);
    int index = from;
    for (int i = from + 1; i < count; ++i) {
        const int64_t d = std::llabs(store.GetMark(i) - position);
        if (d >= best) break;
        best = d;
        index = i;
    }
    return index;
}

// Fits a constant spacing and then an offset to the tracked marks, and writes the resulting grid
// to the static store. Spacing is measured over 32 marks at once, which divides any error in the
// lag by 32.
void CTactus3::ComputeStaticBeatMarks() {
    stBeatInfoEntry* marks = nullptr;
    m_beats->GetMarkBuffer(marks);
    const int count = m_beats->GetNumOfMarks();
    const float tempo = GetOverallTempo(kTempoModeTracked);
    // Without tracked marks or a tempo there is no grid to fit.
    if (count < 1 || !(tempo > 0.0f)) return;
    const float rate = static_cast<float>(m_sampleRate);
    // Spacing of neighbouring marks, two per beat: 11025 samples at 120 BPM and 44100 Hz.
    const double halfBeat = rate * (60.0f / tempo) * 0.5f;
    // The matching tolerance is 10 ms, 441 samples at 44100 Hz. The kernel falls linearly from 1
    // at an exact hit to 0 at that distance.
    const double u = rate * 0.01;
    auto kernel = [u](double d) {
        d = std::fabs(d);
        return d <= u ? 1.0 - d / u : 0.0;
    };
    double confidenceSum = 0.0;
    for (int i = 0; i < count; ++i) confidenceSum += marks[i].fMatchConfidence;
    const float threshold = 0.99f * static_cast<float>(confidenceSum / count);

    // Scores a lag by shifting the marks by it and summing how closely they land on other marks.
    // Only landing marks with at least 99 per cent of the mean confidence count.
    auto fit = [&](int lag) {
        double sum = 0.0;
        int cursor = 0;  // targets rise with j, so the nearest mark never moves back
        for (int j = 1; j < count; ++j) {
            const int64_t target = int64_t{marks[j].iPosition} + lag;
            int64_t best = std::llabs(marks[cursor].iPosition - target);
            while (cursor + 1 < count && std::llabs(marks[cursor + 1].iPosition - target) < best) {
                ++cursor;
                best = std::llabs(marks[cursor].iPosition - target);
            }
            if (marks[cursor].fMatchConfidence >= threshold && best <= u)
                sum += kernel(static_cast<double>(target - marks[cursor].iPosition));
        }
        return sum;
    };

    // Searches within 1 per cent of 32 mark spacings: at 120 BPM and 44100 Hz, roughly 349272 to
    // 356328 around 352800.
    int lower = static_cast<int>(0.99 * 32.0 * halfBeat);
    int upper = static_cast<int>(1.01 * 32.0 * halfBeat);
    int middle = (lower + upper) / 2;
    double fitLower = fit(lower), fitUpper = fit(upper), fitMiddle = fit(middle);
    int previousStep = middle - lower;
    for (int round = 0; round < 64; ++round) {
        const int step = static_cast<int>(std::floor(0.75 * previousStep + 0.5) + 0.1);
        previousStep = step;
        // A middle that beats both ends keeps its place while the bracket closes to three quarters
        // of the previous step. Otherwise the search moves into the half beside the better end,
        // and the lower one wins ties.
        if (fitMiddle > fitLower && fitMiddle > fitUpper) {
            lower = middle - step;
            upper = middle + step;
            fitLower = fit(lower);
            fitUpper = fit(upper);
        } else if (fitLower >= fitMiddle && fitLower >= fitUpper) {
            upper = middle;
            fitUpper = fitMiddle;
            middle = (lower + middle) / 2;
            fitMiddle = fit(middle);
        } else {
            lower = middle;
            fitLower = fitMiddle;
            middle = (middle + upper) / 2;
            fitMiddle = fit(middle);
        }
        if (step < 3 || middle - lower <= 2) break;
    }
    const double lag = middle;
    // One thirty-second of the lag is the mark spacing. A lag of 352800 gives 11025 samples, and
    // the factor 0.5 below turns two marks per beat into 120 BPM.
    const double period = lag * 0.03125;
    if (!(period >= 1.0)) return;
    m_staticTempo = static_cast<float>(rate * (60.0 / period) * 0.5);

    int nearest = 0;
    {
        int64_t best = std::llabs(int64_t{marks[0].iPosition} - m_startPosition);
        for (int i = 1; i < count; ++i) {
            const int64_t d = std::llabs(int64_t{marks[i].iPosition} - m_startPosition);
            if (d > best) break;
            best = d;
            nearest = i;
        }
    }
    const int a = 1 + nearest;
    // Number of grid steps before the start position. It pairs grid line `shift` with the mark
    // nearest the start, and the lines around it with that mark's neighbours.
    const int shift = static_cast<int>(m_startPosition / period);
    double phase = lag;
    double bestSum = 0.0;
    // Tries each whole-sample offset across one period and keeps the first with the highest kernel
    // sum.
    for (int offset = 0; offset < 1.0 + period; ++offset) {
        double sum = 0.0;
        for (int n = 1; n < count; ++n) {
            const int j = std::clamp(a - shift + n - 1, 0, count - 1);
            const int d = static_cast<int>(marks[j].iPosition - (period * n + offset) + 0.5);
            if (std::abs(d) <= u) sum += kernel(d);
        }
        if (sum > bestSum) {
            bestSum = sum;
            phase = offset;
        }
    }
    // Folds an offset found above to the earliest grid position that is not negative. With a
    // period of 11025, 500 goes to -21550 and comes back to 500, while 11025 becomes 0.
    double first = phase - 2.0 * period;
    while (first < 0.0) first += period;
    const int start = static_cast<int>(first + 0.5);
    const int last = marks[count - 1].iPosition;
    for (int i = 0;; ++i) {
        // Each position is computed from the index, not added to the previous one, so rounding
        // does not build up. The grid ends with the first mark at or after the last tracked one.
        const int position = static_cast<int>(i * period + start + 0.5);
        m_static->AddMark(position, 1.0f, m_staticTempo, 1.0f);
        if (position >= last) break;
    }
}

CBeatMarksIf* CTactus3::Store(eTempoModes_t mode) const {
    return mode == kTempoModeStatic ? m_static : m_beats;
}

int CTactus3::GetNumBeatMarks(eTempoModes_t mode) {
    return m_preAnalysisFinished && m_processed ? Store(mode)->GetNumOfMarks() : 0;
}

float CTactus3::GetOverallTempo(eTempoModes_t mode) {
    if (mode == kTempoModeStatic) return m_staticTempo;
    stBeatInfoEntry* marks = nullptr;
    m_beats->GetMarkBuffer(marks);
    return OverallTempo(marks, m_beats->GetNumOfMarks(), 10.0f);
}

int CTactus3::SignatureFromMarksPerBar(int b) {
    // Zero must leave here, since it is a multiple of 12 and the first loop would never end.
    // Examples: 12 gives 4, 24 gives 8, 16 gives 8, and 6 stays 6.
    if (b <= 0) return 0;
    while (b % 12 == 0) b /= 3;
    while (b >= 11 && b % 2 == 0) b /= 2;
    return b;
}

// Counts the marks from the one nearest the start position to the one nearest a bar length later.
// At 120 BPM and 44100 Hz a bar of 88200 samples spans 8 marks 11025 apart, giving 8.
int CTactus3::GetTimeSignatureIdx(eTempoModes_t mode) {
    if (!m_preAnalysisFinished) return 0;
    const CBeatMarksIf& store = *Store(mode);
    const int i = NearestMark(store, 0, m_startPosition);
    if (i < 0) return 0;
    const int j = NearestMark(store, i, int64_t{store.GetMark(i)} + m_best.iBarLength);
    return SignatureFromMarksPerBar(j - i);
}

int CTactus3::GetFirstDownBeatEstimate(int beatsPerBar, eTempoModes_t mode) {
    if (!m_preAnalysisFinished) return 0;
    if (beatsPerBar == 0) beatsPerBar = GetTimeSignatureIdx(mode);
    if (beatsPerBar <= 0) return 0;
    const int i = NearestMark(*Store(mode), 0, m_startPosition);
    // Steps back from the downbeat's mark by whole bars to the first mark with the same place in
    // the bar: index 19 with 8 marks per bar gives 3.
    return i < 0 ? 0 : i % beatsPerBar;
}

int CTactus3::GetBeatMark(stBeatInfo* info, int index, eTempoModes_t mode) {
    CBeatMarksIf* store = Store(mode);
    if (!info || !m_processed || index < 0 || index >= store->GetNumOfMarks())
        return kTactusInvalidArgument;
    stBeatInfoEntry* entries = nullptr;
    store->GetMarkBuffer(entries);
    const stBeatInfoEntry& entry = entries[index];
    *info = {entry.iPosition, entry.fTempo, entry.fMatchConfidence};
    return kTactusNoError;
}
