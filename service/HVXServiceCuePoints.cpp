/*
 * Turns the request's packed score text into one score per granule, then picks cue times from
 * those scores. The vector from decodeCuePointData is indexed by absolute granule number, and
 * cuePointTimes relies on that when it looks up phrase starts. Both functions keep no state; bad
 * text gives nullopt, while an unusable tempo or downbeat gives an empty list.
 */
#include "HVXServiceCuePoints.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace HVXService {

namespace {

// Far beyond any song, small enough that granule arithmetic cannot overflow.
constexpr long long kGranuleBound = 1LL << 40;

}  // namespace

std::optional<std::vector<float>> decodeCuePointData(const QByteArray& base64) {
    if (base64.isEmpty()) return std::vector<float>();
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& bytes = *decoded;
    if (bytes.size() < 2 || (bytes.size() - 2) % 4 != 0) return std::nullopt;
    const int leading = quint8(bytes[0]);
    const int trailing = quint8(bytes[1]);
    const qsizetype middle = (bytes.size() - 2) / 4;
    // The two header bytes count zero scores before and after the stored floats: 3 and 1 around 8
    // bytes of floats give 3 + 2 + 1 = 6 scores.
    std::vector<float> scores(size_t(leading), 0.0f);
    scores.reserve(size_t(leading + middle + trailing));
    for (qsizetype i = 0; i < middle; ++i) {
        const float value = qFromLittleEndian<float>(bytes.constData() + 2 + 4 * i);
        // A non-finite score becomes 0 instead of being skipped, so later scores keep their
        // granule numbers.
        scores.push_back(std::isfinite(value) ? value : 0.0f);
    }
    scores.resize(scores.size() + size_t(trailing), 0.0f);
    return scores;
}

std::vector<double> cuePointTimes(const std::vector<float>& scores, long long startGranule,
                                  double tempo, double downbeatTime, double duration) {
    if (!std::isfinite(tempo) || tempo <= 0.0 || !std::isfinite(downbeatTime)) return {};
    startGranule = std::clamp(startGranule, -kGranuleBound, kGranuleBound);
    const bool halfBeats = tempo < 100.0;
    const double granule = 60.0 / tempo * (halfBeats ? 0.5 : 1.0);
    const long long phrase = kPhraseBeats * (halfBeats ? 2 : 1);
    const auto timeOf = [&](long long g) {
        return downbeatTime + double(g - kDownbeatGranule) * granule;
    };
    const auto inSong = [&](double time) {
        // A duration of 0 or less means unknown and sets no upper limit.
        return time >= 0.0 && (duration <= 0.0 || time <= duration);
    };

    std::vector<long long> candidates;
    const long long count = static_cast<long long>(scores.size());
    long long first = startGranule + 1;
    // The second modulo keeps the remainder non-negative before the downbeat: start 0 at 120 BPM
    // gives first 1, remainder 1, and first moves up to 8.
    const long long remainder = ((first - kDownbeatGranule) % phrase + phrase) % phrase;
    if (remainder != 0) first += phrase - remainder;
    for (long long g = std::max(first, 0LL); g < count; g += phrase) {
        if (scores[size_t(g)] > 0.0f && inSong(timeOf(g))) candidates.push_back(g);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](long long a, long long b) {
        return scores[size_t(a)] > scores[size_t(b)];
    });

    std::vector<double> times;
    // The start cue needs no positive score and takes its slot before the candidates, so at most
    // seven of them follow it.
    if (inSong(timeOf(startGranule))) times.push_back(timeOf(startGranule));
    for (long long g : candidates) {
        if (int(times.size()) >= kMaxCuePoints) break;
        times.push_back(timeOf(g));
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace HVXService
