/*
 * Packs the values of many rows into one typed list per attribute and builds QVariants from them
 * again on request. The appenders go through take(), which moves a cursor over the columns, so the
 * place of a value follows from the order of calls alone and no row number is passed. A nil puts a
 * filler in its column's list, which keeps that list in step with the rows, and the presence bits
 * tell the filler from a real value. Reading looks at the bit first and then turns the slot back
 * into the attribute's type.
 */
#include "HVXStoreValues.h"

#include <QDateTime>

HVXStoreValues::HVXStoreValues(const QList<HVXAttributeDescription>& attributes,
                               qsizetype expectedRows) {
    m_columns.reserve(size_t(attributes.size()));
    const auto rows = size_t(expectedRows);
    for (const HVXAttributeDescription& attribute : attributes) {
        Column& column = m_columns.emplace_back(Column{attribute.type, {}, {}, {}, {}});
        switch (attribute.type) {
            case HVXAttributeType::String:
                column.texts.reserve(rows);
                break;
            case HVXAttributeType::Binary:
            case HVXAttributeType::Transformable:
                column.bytes.reserve(rows);
                break;
            case HVXAttributeType::Float:
            case HVXAttributeType::Double:
                column.reals.reserve(rows);
                break;
            default:
                column.integers.reserve(rows);
        }
    }
    // One bit for each attribute of each row: 100 rows of 12 attributes take 1200 bits.
    m_present.reserve(rows * m_columns.size());
}

HVXStoreValues::Column& HVXStoreValues::take(bool present) {
    Column& column = m_columns[m_next];
    // After the last column the cursor goes back to the first, which is what begins a new row:
    // with three attributes it runs 0, 1, 2, 0.
    m_next = m_next + 1 == m_columns.size() ? 0 : m_next + 1;
    m_present.push_back(present);
    return column;
}

// nextType() only looks at the cursor and the appender chosen by it moves on, so each value
// advances it once. An invalid QVariant becomes nil; an empty but valid text is stored as present.
void HVXStoreValues::append(const QVariant& value) {
    if (!value.isValid()) return appendNil();
    switch (nextType()) {
        case HVXAttributeType::String:
            return appendText(value.toString());
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            return appendBytes(value.toByteArray());
        case HVXAttributeType::Float:
        case HVXAttributeType::Double:
            return appendReal(value.toDouble());
        case HVXAttributeType::Date:
            return appendDate(value.toDateTime().toMSecsSinceEpoch());
        default:
            return appendInteger(value.toLongLong());
    }
}

void HVXStoreValues::appendNil() {
    Column& column = take(false);
    switch (column.type) {
        case HVXAttributeType::String:
            // Without this filler the text of the next row would land in this row's slot.
            column.texts.emplace_back();
            break;
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            column.bytes.emplace_back();
            break;
        case HVXAttributeType::Float:
        case HVXAttributeType::Double:
            column.reals.push_back(0);
            break;
        default:
            column.integers.push_back(0);
    }
}

void HVXStoreValues::appendText(QString text) { take(true).texts.push_back(std::move(text)); }

void HVXStoreValues::appendBytes(QByteArray bytes) { take(true).bytes.push_back(std::move(bytes)); }

void HVXStoreValues::appendInteger(qint64 value) { take(true).integers.push_back(value); }

void HVXStoreValues::appendReal(double value) { take(true).reals.push_back(value); }

void HVXStoreValues::appendDate(qint64 msecsSinceEpoch) {
    take(true).integers.push_back(msecsSinceEpoch);
}

QVariant HVXStoreValues::value(qsizetype row, qsizetype attribute) const {
    // The bits lie row after row: with 5 attributes, row 2 and attribute 3 is bit 2 * 5 + 3 = 13.
    if (!m_present[size_t(row) * m_columns.size() + size_t(attribute)]) return QVariant();
    const Column& column = m_columns[size_t(attribute)];
    const auto at = size_t(row);
    switch (column.type) {
        case HVXAttributeType::String:
            return column.texts[at];
        case HVXAttributeType::Integer16:
        case HVXAttributeType::Integer32:
            // Narrowed so that the QVariant holds an int, not the eight-byte type of the list.
            return int(column.integers[at]);
        case HVXAttributeType::Integer64:
            return qlonglong(column.integers[at]);
        case HVXAttributeType::Float:
            return float(column.reals[at]);
        case HVXAttributeType::Double:
            return column.reals[at];
        case HVXAttributeType::Boolean:
            return column.integers[at] != 0;
        case HVXAttributeType::Date:
            return QDateTime::fromMSecsSinceEpoch(column.integers[at], Qt::UTC);
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            return column.bytes[at];
    }
    return QVariant();
}

QList<QVariant> HVXStoreValues::row(qsizetype row) const {
    QList<QVariant> values;
    values.reserve(qsizetype(m_columns.size()));
    for (qsizetype attribute = 0; attribute < qsizetype(m_columns.size()); ++attribute) {
        values.append(value(row, attribute));
    }
    return values;
}
