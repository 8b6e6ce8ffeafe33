#include "HVXLocalAnalysisService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <vector>

#include "HVXServiceCuePoints.h"
#include "HVXServiceEnergy.h"
#include "HVXServiceKeyDetector.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"

namespace HVXLocalAnalysisService {

namespace {

constexpr size_t kMaxFeatures = 1 << 20;
constexpr size_t kMaxSegments = 100000;
constexpr double kMinimumWeight = 1e-3;

using KeyInput = HVXService::TimedKeyEvidence;

struct KeySegment {
    double startTime = 0.0;
    double endTime = 0.0;
    HVXService::KeyDecision decision;
};

// Reads the request; every failure names its reason.
class RequestReader {
public:
    QString reason;

    bool number(const QJsonObject& object, const QString& key, double fallback, double* out) {
        const QJsonValue value = object.value(key);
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

QByteArray badRequest(const QString& reason, int* status) {
    *status = 400;
    return QJsonDocument(QJsonObject{{QStringLiteral("Error"), reason}})
        .toJson(QJsonDocument::Compact);
}

QJsonValue keyCode(int row) {
    if (row < 0) return QJsonValue(QJsonValue::Null);
    return HVXKeyString(row, HVXKeyNotationKeywheel);
}

std::vector<KeySegment> keySegments(const std::vector<KeyInput>& inputs,
                                    const HVXService::KeyDecision& songKey) {
    std::vector<KeySegment> merged;
    for (const KeyInput& input : inputs) {
        const HVXService::KeyDecision decision = HVXService::segmentKey(input.evidence, songKey);
        if (!merged.empty() && merged.back().decision.mainKey == decision.mainKey) {
            KeySegment& last = merged.back();
            const double lengthA = std::max(last.endTime - last.startTime, kMinimumWeight);
            const double lengthB = std::max(input.endTime - input.startTime, kMinimumWeight);
            last.decision.confidence =
                (last.decision.confidence * lengthA + decision.confidence * lengthB) /
                (lengthA + lengthB);
            last.decision.singleNote = last.decision.singleNote && decision.singleNote;
            last.endTime = std::max(last.endTime, input.endTime);
            continue;
        }
        merged.push_back({input.startTime, input.endTime, decision});
    }
    return merged;
}

}  // namespace

QByteArray analyzeSong(const QByteArray& request, int* status) {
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
    if (!segmentsValue.isArray() || segmentsValue.toArray().isEmpty()) {
        return badRequest(QStringLiteral("no \"Segments\""), status);
    }
    const QJsonArray segmentArray = segmentsValue.toArray();
    if (size_t(segmentArray.size()) > kMaxSegments) {
        return badRequest(QStringLiteral("too many \"Segments\""), status);
    }
    std::vector<KeyInput> keyInputs;
    std::vector<double> pitch, features;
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
    }
    std::stable_sort(keyInputs.begin(), keyInputs.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });

    std::vector<HVXService::EnergyInput> energyInputs;
    const QJsonValue energyValue = object.value(QStringLiteral("EnergySegmentData"));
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
        if (!reader.times(segment, &input.startTime, &input.endTime) ||
            !reader.number(segment, QStringLiteral("VolumeRmsDb"), HVXService::kQuietDb,
                           &input.volumeDb) ||
            !reader.numbers(segment, QStringLiteral("Features"), kMaxFeatures, &input.features)) {
            return badRequest(reader.reason, status);
        }
        energyInputs.push_back(std::move(input));
    }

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
    if (!scores) return badRequest(QStringLiteral("\"CuePointData\" is malformed"), status);

    const HVXService::KeyDecision songKey = HVXService::decideSongKey(keyInputs);
    // Without any tonal evidence (silence) the song and its segments get no key.
    const bool heard = std::any_of(keyInputs.begin(), keyInputs.end(),
                                   [](const KeyInput& input) { return !input.evidence.isEmpty(); });
    const auto heardKeyCode = [heard](int row) {
        return heard ? keyCode(row) : QJsonValue(HVXNoKeyCode);
    };
    QJsonArray segmentsOut;
    for (const KeySegment& segment : keySegments(keyInputs, songKey)) {
        segmentsOut.append(QJsonObject{
            {QStringLiteral("StartTime"), segment.startTime},
            {QStringLiteral("EndTime"), segment.endTime},
            {QStringLiteral("Key"), heardKeyCode(segment.decision.mainKey)},
            {QStringLiteral("KeyConfidence"), segment.decision.confidence},
            {QStringLiteral("IsSingleNote"), segment.decision.singleNote},
        });
    }
    const std::vector<HVXService::EnergyLevel> levels = HVXService::energyLevels(energyInputs);
    QJsonArray energyOut;
    for (const auto& level : levels) {
        energyOut.append(QJsonObject{{QStringLiteral("StartTime"), level.startTime},
                                     {QStringLiteral("EndTime"), level.endTime},
                                     {QStringLiteral("EnergyLevel"), level.level}});
    }
    const double clampedStart = std::isfinite(startBeat) ? std::clamp(startBeat, -1e12, 1e12) : 0.0;
    QJsonArray cuesOut;
    for (double time :
         HVXService::cuePointTimes(*scores, (long long)(clampedStart), tempo, downbeat, duration)) {
        cuesOut.append(
            QJsonObject{{QStringLiteral("Time"), time},
                        {QStringLiteral("EnergyLevel"), HVXService::energyLevelAt(levels, time)}});
    }
    const QJsonObject answer{
        {QStringLiteral("KeySummary"),
         QJsonObject{{QStringLiteral("MainKey"), heardKeyCode(songKey.mainKey)},
                     {QStringLiteral("SecondKey"), keyCode(songKey.secondKey)},
                     {QStringLiteral("KeyConfidence"), songKey.confidence},
                     {QStringLiteral("IsSingleNote"), songKey.singleNote}}},
        {QStringLiteral("Segments"), segmentsOut},
        {QStringLiteral("EnergyLevelSegments"), energyOut},
        {QStringLiteral("CuePoints"), cuesOut},
        {QStringLiteral("OverallEnergy"), HVXService::overallEnergy(levels)},
    };
    *status = 200;
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray algorithmVersions() {
    const QJsonObject versions{{QStringLiteral("Key"), HVXNewKeyAnalyzer::algorithmVersion()},
                               {QStringLiteral("Energy"), 2},
                               {QStringLiteral("BeatGrid"), kBeatGridAlgorithmVersion},
                               {QStringLiteral("CuePoints"), 3}};
    return QJsonDocument(versions).toJson(QJsonDocument::Compact);
}

QByteArray answer(const QByteArray& method, const QString& path, const QByteArray& body,
                  int* status) {
    if (path == QLatin1String("/Services/Analysis/AnalyzeSong10") && method == "POST") {
        return analyzeSong(body, status);
    }
    if (path == QLatin1String("/Services/Analysis/LatestAlgorithmVersions") && method == "GET") {
        *status = 200;
        return algorithmVersions();
    }
    *status = 404;
    return QJsonDocument(QJsonObject{{QStringLiteral("Error"), QStringLiteral("not found")}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace HVXLocalAnalysisService
