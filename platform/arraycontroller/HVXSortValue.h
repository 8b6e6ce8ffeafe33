#pragma once
/*
 * A value as a list sorts by it, read once per row so that a sort compares prepared keys:
 * texts case-folded, numbers and instants as plain numbers. The order is the one of the values
 * themselves: nil first, texts case-insensitively, anything else as Qt orders the two values;
 * values Qt cannot order go by type, texts before numbers, instants and the rest. Any thread.
 */
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

class HVXSortValue {
public:
    HVXSortValue() = default;
    explicit HVXSortValue(const QVariant& value);

    // Below zero, zero or above zero as this value sorts before, with or after the other.
    int compare(const HVXSortValue& other) const;
    // The text a text value sorts by, compared code unit by code unit with another's; null for
    // other values and for texts compared otherwise.
    const QString* orderingText() const;

private:
    enum class Kind : quint8 { Nil, Text, Number, Instant, Other };

    Kind m_kind = Kind::Nil;
    // A text that is not well-formed UTF-16 is compared as the value itself.
    bool m_foldedOrders = true;
    double m_number = 0;
    qint64 m_instant = 0;
    QString m_folded;
    QVariant m_value;
};

// One value per sort descriptor; most lists sort by one.
using HVXSortKey = QVarLengthArray<HVXSortValue, 1>;
