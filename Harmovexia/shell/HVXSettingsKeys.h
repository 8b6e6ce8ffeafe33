#pragma once
/*
 * Names of the user settings, one constant per key, read from the standard user defaults at the
 * moment of use.
 */
#include <QString>

inline const QString HVXAdjustTempoKey = QStringLiteral("adjust tempo");
inline const QString HVXTempoMinimumKey = QStringLiteral("tempo minimum");
inline const QString HVXTempoMaximumKey = QStringLiteral("tempo maximum");
inline const QString HVXEliteKey = QStringLiteral("elite");
inline const QString HVXLogJSONRequestsKey = QStringLiteral("log JSON requests");
// Address of the analysis server ("http://127.0.0.1:8080", "https://host"); empty (the default)
// answers every request in-process.
inline const QString HVXAnalysisServerKey = QStringLiteral("analysis server");
