/*
 * Answers song analysis requests locally, taking and returning JSON. answer() picks the handler by
 * path and method; analyzeSong() checks the request, collects key and energy inputs per segment,
 * and passes them to the HVXService functions that decide keys, energy levels and cue points. The
 * energy levels are worked out before the cue points, because each cue point reports the level at
 * its time. Bad input ends with status 400 and a JSON object giving the reason. No state is kept
 * between requests.
 */
#include "HVXLocalAnalysisService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "HVXServiceCuePoints.h"
#include "HVXServiceEnergy.h"
#include "HVXServiceKeyDetector.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"

namespace HVXLocalAnalysisService {

namespace {

// Upper bounds on what one request may hold: 1048576 features per segment, and 100000 entries in
// each of the two segment lists.
constexpr size_t kMaxFeatures = 1 << 20;
constexpr size_t kMaxSegments = 100000;
// The least length a stretch counts with when confidences are averaged. Two stretches of zero
// length then weigh the same instead of dividing by zero.
constexpr double kMinimumWeight = 1e-3;

using KeyInput = HVXService::TimedKeyEvidence;

// The least spread (standard deviation over mean) of a stretch's pitch-class profile that counts
// as key evidence. Noise spreads its salience over all twelve pitch classes (white noise: 0.12 to
// 0.15); music puts it on its scale (0.67 and more over generated songs and folk tunes in three
// SoundFonts); silence has none.
constexpr double kMinimumTonalSpread = 0.3;

// A run of neighbouring stretches with the same main key, in the form in which it goes into the
// answer.
struct KeySegment {
    double startTime = 0.0;
    double endTime = 0.0;
    HVXService::KeyDecision decision;
};

// Reads the request; every failure names its reason.
class RequestReader {
public:
    // Set by the latest failure and not cleared by a success, so it has meaning only right after a
    // method returned false.
    QString reason;

    bool number(const QJsonObject& object, const QString& key, double fallback, double* out) {
        const QJsonValue value = object.value(key);
        // Missing and null both mean the fallback. A value of another type is an error, so the
        // string "120" is not taken as a number.
        if (value.isUndefined() || value.isNull()) {
            *out = fallback;
            return true;
        }
        if (!value.isDouble()) return fail(QStringLiteral("\"%1\" is not a number").arg(key));
        *out = value.toDouble();
        return true;
    }

    bool numbers(const QJsonObject& object, const QString& key, size_t limit,
                 std::vector<double>* out) {
        const QJsonValue value = object.value(key);
        // Cleared first, so a vector reused for the next segment keeps nothing of the last one,
        // even when the key is missing. After a failure it may hold the first few numbers, so the
        // caller must discard it.
        out->clear();
        if (value.isUndefined() || value.isNull()) return true;
        if (!value.isArray()) return fail(QStringLiteral("\"%1\" is not an array").arg(key));
        const QJsonArray array = value.toArray();
        if (size_t(array.size()) > limit) {
            return fail(QStringLiteral("\"%1\" has more than %2 entries").arg(key).arg(limit));
        }
        out->reserve(size_t(array.size()));
        for (const QJsonValue& entry : array) {
            if (!entry.isDouble()) {
                return fail(QStringLiteral("\"%1\" holds something other than numbers").arg(key));
            }
            out->push_back(entry.toDouble());
        }
        return true;
    }

    // EndTime falls back to the StartTime read just before it, so the order of the two calls
    // matters. A segment with only StartTime 5 runs from 5 to 5; equal times are accepted, an
    // earlier end is not.
    bool times(const QJsonObject& object, double* start, double* end) {
        if (!number(object, QStringLiteral("StartTime"), 0.0, start) ||
            !number(object, QStringLiteral("EndTime"), *start, end)) {
            return false;
        }
        if (*end < *start) return fail(QStringLiteral("\"EndTime\" before \"StartTime\""));
        return true;
    }

    bool fail(const QString& text) {
        reason = text;
        return false;
    }
};

// Sets the status as well as building the body, so a caller can return its result directly.
QByteArray badRequest(const QString& reason, int* status) {
    *status = 400;
    return QJsonDocument(QJsonObject{{QStringLiteral("Error"), reason}})
        .toJson(QJsonDocument::Compact);
}

// Compares the standard deviation of the twelve pitch classes with their mean. Eleven classes at 1
// and one at 2 give a mean of 1.083 and a deviation of 0.276; the threshold is 0.3 times the mean,
// or 0.325, so this profile is too flat to count.
bool holdsKeyEvidence(const HVXService::KeyEvidence& evidence) {
    const HVXService::PitchProfile& profile = evidence.whole;
    const double mean = std::accumulate(profile.begin(), profile.end(), 0.0) / 12.0;
    // Written as a negation so that a NaN mean is turned away along with zero.
    if (!(mean > 0.0)) return false;
    double variance = 0.0;
    for (double value : profile) variance += (value - mean) * (value - mean) / 12.0;
    return std::sqrt(variance) >= kMinimumTonalSpread * mean;
}

// A negative row stands for no decision and becomes JSON null.
QJsonValue keyCode(int row) {
    if (row < 0) return QJsonValue(QJsonValue::Null);
    return HVXKeyString(row, HVXKeyNotationKeywheel);
}

// A decision as the answer gives it; without key evidence, no key.
struct AnsweredKey {
    QJsonValue key;
    double confidence = 0.0;
    bool singleNote = false;
};

AnsweredKey answeredKey(const HVXService::KeyDecision& decision, bool hasKeyEvidence) {
    // The remaining fields take their defaults, confidence 0 and no single note. The key is
    // HVXNoKeyCode here, which differs from the null that keyCode() gives for an undecided row.
    if (!hasKeyEvidence) return {QJsonValue(HVXNoKeyCode)};
    return {keyCode(decision.mainKey), decision.confidence, decision.singleNote};
}

// Neighbouring stretches of one key merge, their confidences weighed by length.
std::vector<KeySegment> keySegments(const std::vector<KeyInput>& inputs,
                                    const HVXService::SongKeyDecision& songKey) {
    // Relies on two things from the caller: the inputs are sorted by start time, and stretches[i]
    // is the decision for inputs[i].
    std::vector<KeySegment> merged;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const KeyInput& input = inputs[i];
        const HVXService::KeyDecision& decision = songKey.stretches[i];
        // Only the main key is compared, so neighbours that differ in second key or confidence
        // still merge. The merged segment keeps the rest of the first one's decision.
        if (!merged.empty() && merged.back().decision.mainKey == decision.mainKey) {
            KeySegment& last = merged.back();
            // The earlier part weighs with the full span merged so far. A stretch from 0 to 30 at
            // 0.9 followed by one from 30 to 40 at 0.5 gives (27 + 5) / 40 = 0.8.
            const double lengthA = std::max(last.endTime - last.startTime, kMinimumWeight);
            const double lengthB = std::max(input.endTime - input.startTime, kMinimumWeight);
            last.decision.confidence =
                (last.decision.confidence * lengthA + decision.confidence * lengthB) /
                (lengthA + lengthB);
            // The merged segment is a single note only if each of its parts was.
            last.decision.singleNote = last.decision.singleNote && decision.singleNote;
            // Segments may overlap, and one that ends inside its predecessor must not shorten the
            // result.
            last.endTime = std::max(last.endTime, input.endTime);
            continue;
        }
        merged.push_back({input.startTime, input.endTime, decision});
    }
    return merged;
}

}  // namespace

// Reads and checks the request completely before it decides keys, levels or cue points, so a bad
// field near the end costs none of that work. *status is set on each way out.
QByteArray analyzeSong(const QByteArray& request, int* status) {
    // Checked before parsing, so an oversized request costs no JSON work.
    if (request.size() > kMaxRequestBytes) {
        return badRequest(QStringLiteral("request larger than %1 bytes").arg(kMaxRequestBytes),
                          status);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return badRequest(QStringLiteral("the request is not a JSON object"), status);
    }
    const QJsonObject object = document.object();
    RequestReader reader;

    const QJsonValue segmentsValue = object.value(QStringLiteral("Segments"));
    // Segments is the one list a request must have, and it may not be empty; the energy segments
    // further down are optional.
    if (!segmentsValue.isArray() || segmentsValue.toArray().isEmpty()) {
        return badRequest(QStringLiteral("no \"Segments\""), status);
    }
    const QJsonArray segmentArray = segmentsValue.toArray();
    if (size_t(segmentArray.size()) > kMaxSegments) {
        return badRequest(QStringLiteral("too many \"Segments\""), status);
    }
    std::vector<KeyInput> keyInputs;
    // pitch and features are refilled for each segment, while songPitch and songFeatures gather
    // the values of the whole song.
    std::vector<double> pitch, features, songPitch, songFeatures;
    for (const QJsonValue& entry : segmentArray) {
        if (!entry.isObject())
            return badRequest(QStringLiteral("a segment is not an object"), status);
        const QJsonObject segment = entry.toObject();
        KeyInput input;
        if (!reader.times(segment, &input.startTime, &input.endTime) ||
            !reader.numbers(segment, QStringLiteral("PitchProbabilities"), 12, &pitch) ||
            !reader.numbers(segment, QStringLiteral("Features"), kMaxFeatures, &features)) {
            return badRequest(reader.reason, status);
        }
        input.evidence = HVXService::keyEvidence(pitch, features);
        keyInputs.push_back(input);
        // The raw values are gathered, not the finished evidence, so the song's evidence is worked
        // out below in the same way as a segment's.
        HVXService::addKeyValues(songPitch, pitch);
        HVXService::addKeyValues(songFeatures, features);
    }
    // Segments may arrive in any order, but merging looks only at neighbours. The sort has to come
    // before decideSongKey(), whose stretches are matched to the inputs by index. Being stable, it
    // keeps the request's order for equal start times.
    std::stable_sort(keyInputs.begin(), keyInputs.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });

    std::vector<HVXService::EnergyInput> energyInputs;
    const QJsonValue energyValue = object.value(QStringLiteral("EnergySegmentData"));
    // Missing and null are let through: toArray() then gives an empty array, and the loop below
    // adds nothing.
    if (!energyValue.isUndefined() && !energyValue.isNull() && !energyValue.isArray()) {
        return badRequest(QStringLiteral("\"EnergySegmentData\" is not an array"), status);
    }
    const QJsonArray energyArray = energyValue.toArray();
    if (size_t(energyArray.size()) > kMaxSegments) {
        return badRequest(QStringLiteral("too many energy segments"), status);
    }
    for (const QJsonValue& entry : energyArray) {
        if (!entry.isObject()) {
            return badRequest(QStringLiteral("an energy segment is not an object"), status);
        }
        const QJsonObject segment = entry.toObject();
        HVXService::EnergyInput input;
        // Only the times, volume and features are read. A segment without VolumeRmsDb counts as
        // kQuietDb rather than as an error.
        if (!reader.times(segment, &input.startTime, &input.endTime) ||
            !reader.number(segment, QStringLiteral("VolumeRmsDb"), HVXService::kQuietDb,
                           &input.volumeDb) ||
            !reader.numbers(segment, QStringLiteral("Features"), kMaxFeatures, &input.features)) {
            return badRequest(reader.reason, status);
        }
        // Moved because the features can be a long vector; input is made anew in each round and
        // not used again.
        energyInputs.push_back(std::move(input));
    }

    // All four are optional and default to 0, but a value of the wrong type fails the request.
    double tempo = 0.0, downbeat = 0.0, duration = 0.0, startBeat = 0.0;
    if (!reader.number(object, QStringLiteral("Tempo"), 0.0, &tempo) ||
        !reader.number(object, QStringLiteral("DownbeatTime"), 0.0, &downbeat) ||
        !reader.number(object, QStringLiteral("DurationInSeconds"), 0.0, &duration) ||
        !reader.number(object, QStringLiteral("CuePointStartBeat"), 0.0, &startBeat)) {
        return badRequest(reader.reason, status);
    }
    const QJsonValue cueData = object.value(QStringLiteral("CuePointData"));
    if (!cueData.isUndefined() && !cueData.isNull() && !cueData.isString()) {
        return badRequest(QStringLiteral("\"CuePointData\" is not a string"), status);
    }
    const auto scores = HVXService::decodeCuePointData(cueData.toString().toLatin1());
    // The decoder returns nothing for text it cannot read. From here on the request is accepted
    // and no later step answers 400.
    if (!scores) return badRequest(QStringLiteral("\"CuePointData\" is malformed"), status);

    const HVXService::KeyEvidence songEvidence = HVXService::keyEvidence(songPitch, songFeatures);
    // The song's key and those of the stretches are decided together in one call, from the whole
    // song's evidence and the sorted inputs.
    const HVXService::SongKeyDecision songKeys = HVXService::decideSongKey(songEvidence, keyInputs);
    const HVXService::KeyDecision& songKey = songKeys.song;
    // Without any key evidence (silence, noise) the song and its segments get no key.
    const bool hasKeyEvidence = holdsKeyEvidence(songEvidence);
    QJsonArray segmentsOut;
    // Merging goes by the decisions, before missing evidence is considered, so a song without key
    // evidence may still list several segments, each with the no-key code.
    for (const KeySegment& segment : keySegments(keyInputs, songKeys)) {
        // The flag is the whole song's: a noisy segment in a song with clear keys still shows its
        // own decision.
        const AnsweredKey key = answeredKey(segment.decision, hasKeyEvidence);
        segmentsOut.append(QJsonObject{
            {QStringLiteral("StartTime"), segment.startTime},
            {QStringLiteral("EndTime"), segment.endTime},
            {QStringLiteral("Key"), key.key},
            {QStringLiteral("KeyConfidence"), key.confidence},
            {QStringLiteral("IsSingleNote"), key.singleNote},
        });
    }
    const std::vector<HVXService::EnergyLevel> levels = HVXService::energyLevels(energyInputs);
    QJsonArray energyOut;
    for (const auto& level : levels) {
        energyOut.append(QJsonObject{{QStringLiteral("StartTime"), level.startTime},
                                     {QStringLiteral("EndTime"), level.endTime},
                                     {QStringLiteral("EnergyLevel"), level.level}});
    }
    // Converting a double that long long cannot hold is undefined behaviour, so the value is first
    // limited to a range that fits, and one that is not finite becomes 0. The cast then drops the
    // fraction: 2.7 starts at beat 2.
    const double clampedStart = std::isfinite(startBeat) ? std::clamp(startBeat, -1e12, 1e12) : 0.0;
    QJsonArray cuesOut;
    for (double time :
         HVXService::cuePointTimes(*scores, (long long)(clampedStart), tempo, downbeat, duration)) {
        cuesOut.append(
            QJsonObject{{QStringLiteral("Time"), time},
                        {QStringLiteral("EnergyLevel"), HVXService::energyLevelAt(levels, time)}});
    }
    // The summary follows the same rule as the segments. Without evidence MainKey carries the
    // no-key code, while SecondKey is null.
    const AnsweredKey mainKey = answeredKey(songKey, hasKeyEvidence);
    const QJsonObject answer{
        {QStringLiteral("KeySummary"),
         QJsonObject{{QStringLiteral("MainKey"), mainKey.key},
                     {QStringLiteral("SecondKey"),
                      hasKeyEvidence ? keyCode(songKey.secondKey) : QJsonValue()},
                     {QStringLiteral("KeyConfidence"), mainKey.confidence},
                     {QStringLiteral("IsSingleNote"), mainKey.singleNote}}},
        {QStringLiteral("Segments"), segmentsOut},
        {QStringLiteral("EnergyLevelSegments"), energyOut},
        {QStringLiteral("CuePoints"), cuesOut},
        {QStringLiteral("OverallEnergy"), HVXService::overallEnergy(levels)},
    };
    *status = 200;
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The numbers for Energy and CuePoints are written out here and change only by editing them, while
// those for Key and BeatGrid come from their own definitions.
QByteArray algorithmVersions() {
    const QJsonObject versions{{QStringLiteral("Key"), HVXNewKeyAnalyzer::algorithmVersion()},
                               {QStringLiteral("Energy"), 2},
                               {QStringLiteral("BeatGrid"), kBeatGridAlgorithmVersion},
                               {QStringLiteral("CuePoints"), 3}};
    return QJsonDocument(versions).toJson(QJsonDocument::Compact);
}

QByteArray answer(const QByteArray& method, const QString& path, const QByteArray& body,
                  int* status) {
    // Path and method must both match exactly. A known path with the wrong method ends in the same
    // 404 as an unknown one.
    if (path == QLatin1String("/Services/Analysis/AnalyzeSong10") && method == "POST") {
        return analyzeSong(body, status);
    }
    if (path == QLatin1String("/Services/Analysis/LatestAlgorithmVersions") && method == "GET") {
        *status = 200;
        // The request body is ignored for this path.
        return algorithmVersions();
    }
    *status = 404;
    return QJsonDocument(QJsonObject{{QStringLiteral("Error"), QStringLiteral("not found")}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace HVXLocalAnalysisService
