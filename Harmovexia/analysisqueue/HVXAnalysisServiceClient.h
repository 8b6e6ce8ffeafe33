#pragma once
/*
 * HVXAnalysisServiceClient: turns the local analysis features of one song into the analysis
 * service's JSON request, sends it (up to 3 attempts, a time-out only once, failing fast while
 * the server stays silent: HVXAnalysisServiceTries.h) and turns the answer into result objects.
 * Stateless but for the time-out; every call builds its own request and blocks the calling
 * thread until the exchange is over. Errors are in HVXAnalysisDomain (codes below) or,
 * for an answer that is not JSON, the JSON reader's own error.
 *
 * Keys of the answer are checked before they reach the store: "MainKey" must be a Keywheel code
 * ("1A" to "12B") or HVXNoKeyCode, and a non-null "SecondKey" a Keywheel code (else code 9); a
 * segment whose "Key" is neither is skipped; energy levels above 10 are read as 10. Each is
 * logged.
 */
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "analysis/HVXAnalysisCuePoint.h"
#include "analysis/HVXAnalysisSegment.h"
#include "analysis/HVXEnergySegment.h"
#include "platform/foundation/HVXError.h"

inline constexpr qint64 HVXAnalysisNoSegmentsError = 2;
inline constexpr qint64 HVXAnalysisTransportError = 3;
inline constexpr qint64 HVXAnalysisServerStatusError = 4;
inline constexpr qint64 HVXAnalysisNoDataError = 5;
inline constexpr qint64 HVXAnalysisInvalidRequestError = 6;
inline constexpr qint64 HVXAnalysisNoKeySummaryError = 9;
inline constexpr qint64 HVXAnalysisNoValidSegmentsError = 10;

inline const QString HVXAnalysisServicePath = QStringLiteral("/Services/Analysis/AnalyzeSong10");
inline const QString HVXAnalysisVersionsPath =
    QStringLiteral("/Services/Analysis/LatestAlgorithmVersions");

// The five entries of a successful answer.
struct HVXAnalysisServiceResult {
    // "KeySummary" as the service gave it; holds a valid "MainKey".
    QJsonObject keySummary;
    QList<std::shared_ptr<HVXAnalysisSegment>> segments;
    QList<std::shared_ptr<HVXEnergySegment>> energyLevelSegments;
    QList<std::shared_ptr<HVXAnalysisCuePoint>> cuePoints;
    float overallEnergy = 0.0f;
};

class HVXAnalysisServiceClient {
public:
    static std::unique_ptr<HVXAnalysisServiceClient> client();
    // The request's time-out, 60 s; a value of 0 or less restores it (tests shorten it).
    static void setTimeoutInterval(double seconds);

    // eliteInfo is the track information ("EliteData"), absent when not opted in.
    std::optional<HVXAnalysisServiceResult> analyzeTrack(
        const QList<std::shared_ptr<HVXAnalysisSegment>>& segments,
        const QList<std::shared_ptr<HVXEnergySegment>>& energy,
        const std::optional<QVariantMap>& eliteInfo, double tempo, double downbeatTime,
        qint64 cuePointStartBeat, const QList<double>& preAnalysisScores, HVXError* error);

    // The request document exactly as analyzeTrack sends it (pretty-printed UTF-8 JSON), or
    // empty with code 2 or 6.
    static QByteArray requestData(const QList<std::shared_ptr<HVXAnalysisSegment>>& segments,
                                  const QList<std::shared_ptr<HVXEnergySegment>>& energy,
                                  const std::optional<QVariantMap>& eliteInfo, double tempo,
                                  double downbeatTime, qint64 cuePointStartBeat,
                                  const QList<double>& preAnalysisScores, HVXError* error);
    // Reads an answer body; what analyzeTrack does after a status-200 exchange.
    static std::optional<HVXAnalysisServiceResult> resultFromData(const QByteArray& data,
                                                                  HVXError* error);
};

// Base64 of L, T (leading and trailing zero scores left out, each at most 255) and the
// remaining scores as little-endian 32-bit floats; "" for no scores.
QString HVXCuePointDataFromScores(const QList<double>& scores);

// Documents/Harmovexia/AnalysisRequests; with create, made when missing, and null when it cannot
// be made or something other than a folder is there.
QString HVXAnalysisRequestsFolderPath(bool create);

// The request log's file name for a song title: one path component of at most 120 characters,
// with "/" and NUL replaced and leading dots removed; "Unknown Song <date>" for an empty title.
QString HVXAnalysisRequestLogFileName(const QString& songName);
