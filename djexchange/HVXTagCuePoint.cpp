/*
 * Compares, hashes and prints cue points, and compares shared lists of them by content.
 */
#include "HVXTagCuePoint.h"

#include <QHash>
#include <QLocale>
#include <cmath>

bool HVXTagCuePoint::operator==(const HVXTagCuePoint& other) const {
    if (this == &other) {
        return true;
    }
    // The negated less-than also makes a NaN time count as different.
    if (!(std::fabs(m_time - other.m_time) < 0.001)) {
        return false;
    }
    if (m_name.isNull() || other.m_name.isNull()) {
        return m_name.isNull() && other.m_name.isNull();
    }
    return m_name == other.m_name;
}

size_t HVXTagCuePoint::hash() const {
    const QString name = m_name.isNull() ? QStringLiteral("(null)") : m_name;
    return qHash(name + QLatin1Char('-') + QString::number(m_time, 'f', 3));
}

QString HVXTagCuePoint::description() const {
    const QString name = m_name.isNull() ? QStringLiteral("\"<null>\"") : m_name;
    return QStringLiteral("<HVXTagCuePoint: 0x%1>{\n    name = %2;\n    time = %3;\n}")
        .arg(quintptr(this), 0, 16)
        .arg(name, QString::number(m_time, 'g', QLocale::FloatingPointShortest));
}

bool HVXTagCuePointListsEqual(const HVXTagCuePointList& a, const HVXTagCuePointList& b) {
    // Equal pointers cover the same list object and two null lists, so the next check is left with
    // exactly one null, which is unequal.
    if (a == b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    return *a == *b;
}
