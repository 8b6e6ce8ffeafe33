#pragma once
/*
 * Golden outputs: a JSON document of what a computation produced, kept in a file and compared
 * with later runs. Numbers match within a relative tolerance (rounding of an equivalent formula);
 * everything else must be equal. Setting HVX_RECORD_GOLDEN=1 writes the document instead.
 */
#include <QJsonValue>
#include <QString>

inline constexpr double kHVXGoldenRelativeTolerance = 1e-5;

// Empty when actual matches expected; otherwise the JSON path of the first difference and both
// values.
QString HVXGoldenDifference(const QJsonValue& expected, const QJsonValue& actual,
                            double relativeTolerance = kHVXGoldenRelativeTolerance);

// Compares actual with the document at path (or records it there); empty when they match,
// otherwise why not. A tolerance of 0 asks for the same numbers bit for bit.
QString HVXCheckGolden(const QString& path, const QJsonValue& actual,
                       double relativeTolerance = kHVXGoldenRelativeTolerance);
