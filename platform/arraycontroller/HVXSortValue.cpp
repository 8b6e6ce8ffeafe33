#include "HVXSortValue.h"

#include <QDateTime>

namespace {

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

// Whole numbers a double holds exactly.
constexpr qint64 kExactInDouble = qint64(1) << 53;

template <class T>
int threeWay(T left, T right) {
    return int(left > right) - int(left < right);
}

// Where values Qt cannot order with one another stand: texts, numbers, instants, then the rest.
int placeOfType(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return 0;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            return 1;
        case QMetaType::QDateTime:
            return 2;
        default:
            return 3;
    }
}

}  // namespace

HVXSortValue::HVXSortValue(const QVariant& value) : m_value(value) {
    if (isNil(value)) return;
    switch (value.typeId()) {
        case QMetaType::QString:
            m_kind = Kind::Text;
            m_folded = value.toString().toCaseFolded();
            // Case-insensitive comparing orders a lone surrogate otherwise than its folded form
            // does.
            m_foldedOrders = m_folded.isValidUtf16();
            return;
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Float:
        case QMetaType::Double:
            m_kind = Kind::Number;
            m_number = value.toDouble();
            return;
        case QMetaType::LongLong:
            if (qAbs(value.toLongLong()) <= kExactInDouble) {
                m_kind = Kind::Number;
                m_number = double(value.toLongLong());
                return;
            }
            break;
        case QMetaType::QDateTime:
            if (value.toDateTime().isValid()) {
                m_kind = Kind::Instant;
                m_instant = value.toDateTime().toMSecsSinceEpoch();
                return;
            }
            break;
        default:
            break;
    }
    m_kind = Kind::Other;
}

int HVXSortValue::compare(const HVXSortValue& other) const {
    const bool nil = m_kind == Kind::Nil;
    const bool otherNil = other.m_kind == Kind::Nil;
    if (nil || otherNil) return int(otherNil) - int(nil);
    if (m_kind == Kind::Text && other.m_kind == Kind::Text) {
        if (m_foldedOrders && other.m_foldedOrders) return m_folded.compare(other.m_folded);
        return m_value.toString().compare(other.m_value.toString(), Qt::CaseInsensitive);
    }
    // Values of one type compare as their prepared numbers; Qt orders anything else.
    if (m_kind == other.m_kind && m_value.typeId() == other.m_value.typeId()) {
        if (m_kind == Kind::Number) return threeWay(m_number, other.m_number);
        if (m_kind == Kind::Instant) return threeWay(m_instant, other.m_instant);
    }
    const QPartialOrdering order = QVariant::compare(m_value, other.m_value);
    if (order == QPartialOrdering::Less) return -1;
    if (order == QPartialOrdering::Greater) return 1;
    if (order == QPartialOrdering::Equivalent) return 0;
    // Values Qt cannot order (a text and a number) go by their types, so that every value has one
    // place among the others and a sort is well-defined.
    return threeWay(placeOfType(m_value), placeOfType(other.m_value));
}

const QString* HVXSortValue::orderingText() const {
    return m_kind == Kind::Text && m_foldedOrders ? &m_folded : nullptr;
}
