/*
 * Folds a tempo into the configured range by doubling and halving, then rounds and prints it. A
 * zero tempo returns before the precision is read, so empty cells never log a bad setting. The set
 * of precisions already logged is the only changing state kept here, and a mutex guards it.
 */
#include "HVXTempoFormatter.h"

#include <QSet>
#include <charconv>
#include <cmath>
#include <mutex>

#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/HVXValueAccessors.h"

namespace {

constexpr float kPrecisionFactors[] = {1.0f, 10.0f, 100.0f};

// A bad precision would otherwise log once for every tempo cell at every redraw.
void logUnknownPrecisionOnce(qint64 precision) {
    static std::mutex lock;
    static QSet<qint64> logged;
    std::lock_guard<std::mutex> guard(lock);
    if (logged.contains(precision)) return;
    logged.insert(precision);
    HVXLog(QStringLiteral("unknown precision: %1").arg(precision));
}

template <typename Number>
QString shortestText(Number number) {
    // Without a precision, to_chars writes the fewest digits that read back as the same Number: a
    // float 127.4 gives "127.4", not the longer digits of its double value. The buffer is ample
    // for that form.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, number);
    return QString::fromLatin1(text, int(result.ptr - text));
}

}  // namespace

HVXTempoFormatter& HVXTempoFormatter::sharedFormatter() {
    static HVXTempoFormatter formatter;
    return formatter;
}

float HVXTempoFormatter::displayedValueForTempo(float tempo) const {
    if (tempo == 0.0f) return 0.0f;
    const HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(HVXAdjustTempoKey)) return tempo;
    const float minimum = float(defaults.integerForKey(HVXTempoMinimumKey));
    const float maximum = float(defaults.integerForKey(HVXTempoMaximumKey));
    // Doubling a negative tempo never reaches the minimum, and halving infinity never gets below
    // the maximum.
    if (!std::isfinite(tempo) || tempo < 0.0f) return tempo;
    if (minimum > 0.0f) {
        while (minimum > tempo) tempo *= 2.0f;
    }
    // Runs second, so the maximum wins where the range is narrower than a doubling: with 100 to
    // 150, 80 goes to 160 and back to 80.
    if (maximum >= 1.0f) {
        while (tempo > maximum) tempo *= 0.5f;
    }
    return tempo;
}

QString HVXTempoFormatter::stringForObjectValue(const QVariant& value) const {
    const float tempo = displayedValueForTempo(HVXFloatValue(value));
    if (tempo == 0.0f) return QString();
    const std::optional<int> precision = tempoPrecision();
    // Passes on the original value, so this text shows the tempo unfolded.
    if (!precision) return plainStringValue(value);
    // Rounding in single precision first is part of the result: 127.45 is stored as
    // 127.4499969 and must print as 127.5 at one decimal.
    const float factor = kPrecisionFactors[*precision];
    // The float product of 127.4499969 and 10 is 1274.5, which rounds to 1275; a double product
    // would stay below the half and give 127.4.
    const float rounded = std::roundf(tempo * factor) / factor;
    return QString::number(double(rounded), 'f', *precision);
}

std::optional<int> HVXTempoFormatter::tempoPrecision() {
    const qint64 precision =
        HVXUserDefaults::standardUserDefaults().integerForKey(HVXTempoPrecisionKey);
    if (precision >= 0 && precision <= 2) return int(precision);
    logUnknownPrecisionOnce(precision);
    return std::nullopt;
}

QString HVXTempoFormatter::plainStringValue(const QVariant& value) {
    switch (value.typeId()) {
        // QVariant would print a bool as "true" or "false" instead of a number.
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Float:
            return shortestText(value.toFloat());
        case QMetaType::Double:
            return shortestText(value.toDouble());
        default:
            return value.toString();
    }
}
