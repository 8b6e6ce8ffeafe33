#pragma once
/*
 * HVXLocalAnalysisService: the analysis service of this machine. It answers the analysis request
 * (POST "/Services/Analysis/AnalyzeSong10") with the key summary, key segments, energy levels,
 * cue points and overall energy, and the versions request (GET
 * "/Services/Analysis/LatestAlgorithmVersions"). The same bytes give the same answer every time.
 * A song none of whose segments carries key evidence (silence, or noise: pitch classes heard
 * about alike) gets HVXNoKeyCode as its main key and its segments' key.
 *
 * Requests are checked before use: a body over kMaxRequestBytes, text that is not a JSON object,
 * no usable "Segments", a number field holding something else, bad "CuePointData" or an end
 * before a start give status 400 with a one-line JSON error. Unknown paths give 404. Stateless
 * and callable from any thread.
 */
#include <QByteArray>
#include <QString>

namespace HVXLocalAnalysisService {

inline constexpr qsizetype kMaxRequestBytes = 32 * 1024 * 1024;
inline constexpr int kBeatGridAlgorithmVersion = 1;

// Answers one request; sets the HTTP status.
QByteArray answer(const QByteArray& method, const QString& path, const QByteArray& body,
                  int* status);

// The analysis answer for a request document.
QByteArray analyzeSong(const QByteArray& request, int* status);
QByteArray algorithmVersions();

}  // namespace HVXLocalAnalysisService
