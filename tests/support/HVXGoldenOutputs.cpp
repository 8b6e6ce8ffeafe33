/*
 * Compares two JSON values by walking them together and stops at the first difference, which is
 * reported with its path and both values. The file check either writes the value to its file or
 * reads the stored document and passes both to that comparison. Success is an empty string
 * throughout, so a caller can test the result and print it as the reason when it is not empty.
 */
#include "HVXGoldenOutputs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace {

// The tolerance scales with the larger magnitude: at 1e-5, 100 and 100.0005 match, as 0.0005 is
// below about 0.001. With a tolerance below 1, zero matches only zero, since the difference then
// equals the scale.
bool numbersMatch(double expected, double actual, double relativeTolerance) {
    if (expected == actual) return true;
    const double scale = std::max(std::fabs(expected), std::fabs(actual));
    return std::fabs(expected - actual) <= relativeTolerance * scale;
}

QString shown(const QJsonValue& value) {
    if (value.isArray() || value.isObject()) {
        return value.isArray() ? QStringLiteral("[array]") : QStringLiteral("{object}");
    }
    // A document needs an array or an object as its root, so a plain value is wrapped and 3 shows
    // as [3].
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

QString differenceAt(const QString& where, const QJsonValue& expected, const QJsonValue& actual,
                     double tolerance) {
    const auto mismatch = [&](const QString& what) {
        return QStringLiteral("%1: %2 (expected %3, got %4)")
            .arg(where.isEmpty() ? QStringLiteral("/") : where, what, shown(expected),
                 shown(actual));
    };
    // Past this test both values have one type, so the conversions of actual below are valid.
    if (expected.type() != actual.type()) return mismatch(QStringLiteral("type differs"));
    if (expected.isDouble()) {
        return numbersMatch(expected.toDouble(), actual.toDouble(), tolerance)
                   ? QString()
                   : mismatch(QStringLiteral("number differs"));
    }
    if (expected.isArray()) {
        const QJsonArray a = expected.toArray();
        const QJsonArray b = actual.toArray();
        if (a.size() != b.size()) {
            return mismatch(QStringLiteral("length %1 instead of %2").arg(b.size()).arg(a.size()));
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QString found =
                differenceAt(QStringLiteral("%1[%2]").arg(where).arg(i), a[i], b[i], tolerance);
            if (!found.isEmpty()) return found;
        }
        return {};
    }
    if (expected.isObject()) {
        const QJsonObject a = expected.toObject();
        const QJsonObject b = actual.toObject();
        // keys() is sorted, so the order of members plays no part, and once the lists are equal b
        // has each key of a.
        if (a.keys() != b.keys()) return mismatch(QStringLiteral("keys differ"));
        for (auto it = a.begin(); it != a.end(); ++it) {
            const QString found = differenceAt(where + QLatin1Char('/') + it.key(), it.value(),
                                               b.value(it.key()), tolerance);
            if (!found.isEmpty()) return found;
        }
        return {};
    }
    return expected == actual ? QString() : mismatch(QStringLiteral("value differs"));
}

}  // namespace

QString HVXGoldenDifference(const QJsonValue& expected, const QJsonValue& actual,
                            double relativeTolerance) {
    return differenceAt(QString(), expected, actual, relativeTolerance);
}

QString HVXCheckGolden(const QString& path, const QJsonValue& actual, double relativeTolerance) {
    const QJsonDocument document =
        actual.isArray() ? QJsonDocument(actual.toArray()) : QJsonDocument(actual.toObject());
    if (qEnvironmentVariable("HVX_RECORD_GOLDEN") == QLatin1String("1")) {
        // QSaveFile replaces the target only at commit(), so a failed recording leaves the earlier
        // golden file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(document.toJson()) < 0 ||
            !file.commit()) {
            return QStringLiteral("cannot record %1").arg(path);
        }
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("no golden file %1").arg(path);
    QJsonParseError error{};
    const QJsonDocument expected = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("unreadable golden file %1: %2").arg(path, error.errorString());
    }
    const QString difference = HVXGoldenDifference(
        expected.isArray() ? QJsonValue(expected.array()) : QJsonValue(expected.object()), actual,
        relativeTolerance);
    return difference.isEmpty() ? QString() : path + QStringLiteral(": ") + difference;
}
