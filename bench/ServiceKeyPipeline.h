#pragma once
// The key summary the program stores for an audio file: the local analysis as the analysis
// operation runs it (beat-grid correction, the key stretches of the program's request, cue scores),
// the request, and the local service's answer.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "Harmovexia/analysisqueue/HVXFileAnalyzer.h"
#include "Harmovexia/analysisqueue/HVXServiceInputs.h"
#include "engine/beatgrid/HVXEnergeticEngineUtils.h"
#include "service/HVXLocalAnalysisService.h"

// The request the analysis operation sends for the file; empty when the local analysis fails.
inline QByteArray HVXServiceRequestForFile(const std::string& path) {
    HVXFileAnalyzer analyzer;
    analyzer.setAnalyzesKey(true);
    analyzer.setAnalyzesTempo(true);
    analyzer.setAnalyzesVolume(true);
    analyzer.setAnalyzesEnergy(true);
    analyzer.setAnalyzesNewWaveform(true);
    analyzer.setWholeFileKeyAnalysis(true);
    std::shared_ptr<HVXAnalysisSegment> segment = HVXAnalysisSegment::segment();
    analyzer.setSegments({segment});
    if (!analyzer.analyzeFile(QString::fromStdString(path))) return {};
    const double duration = analyzer.duration();
    std::shared_ptr<HVXBeats> beats = analyzer.beats();
    if (!beats) beats = std::make_shared<HVXBeats>();
    const QList<double>& localBeats = beats->beatTimes();
    const std::vector<double> beatTimes(localBeats.begin(), localBeats.end());
    double tempo = beats->tempo();
    double downbeat = 0.0;
    std::vector<double> grid = beatTimes;
    if (!HVXEnergeticAdjustBeatmarks(beatTimes, &grid, &tempo, &downbeat,
                                     analyzer.waveformNew().get(), duration)) {
        grid = beatTimes;
    }
    segment->setLength(duration);
    QList<std::shared_ptr<HVXAnalysisSegment>> keySegments = {segment};
    const std::shared_ptr<HVXNewKeyAnalyzer>& keyAnalyzer = analyzer.wholeFileKeyAnalyzer();
    if (keyAnalyzer && keyAnalyzer->finishAnalysis()) {
        keySegments = HVXKeyStretchSegments(*segment, *keyAnalyzer, grid, downbeat);
    }
    const std::optional<HVXDetectedCuePointInfo> cues =
        HVXDetectCuePointInfo(HVXCuePointEnergyPairs(analyzer.energySegments()),
                              analyzer.waveformNew().get(), grid, 8, tempo, downbeat, duration);
    QList<double> scores;
    if (cues)
        scores = QList<double>(cues->preAnalysisScores().begin(), cues->preAnalysisScores().end());
    HVXError error;
    return HVXAnalysisServiceClient::requestData(
        keySegments, analyzer.energySegments(), std::nullopt, tempo, downbeat,
        cues ? qint64(cues->startBeat()) : 0, scores, &error);
}

// The answer's key summary ("MainKey", "SecondKey", ...); empty when any step fails.
inline QJsonObject HVXServiceKeySummaryOf(const QByteArray& request) {
    if (request.isEmpty()) return {};
    int status = 0;
    const QByteArray answer = HVXLocalAnalysisService::analyzeSong(request, &status);
    if (status != 200) return {};
    HVXError error;
    const auto result = HVXAnalysisServiceClient::resultFromData(answer, &error);
    return result ? result->keySummary : QJsonObject();
}
