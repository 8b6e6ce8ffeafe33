#pragma once
/*
 * The attribute values of rows read together from the store, held by attribute: text and bytes as
 * themselves, numbers, truth values and dates in eight bytes each, and a bit a value for nil. A
 * number takes a quarter of a QVariant, and a large read makes a few blocks rather than a list
 * per row.
 *
 * Values are appended in the order of the attributes, row after row.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

#include "HVXManagedObjectModel.h"

class HVXStoreValues {
public:
    // Room for expectedRows is made at once.
    HVXStoreValues(const QList<HVXAttributeDescription>& attributes, qsizetype expectedRows);

    // The type of the attribute the next value is of.
    HVXAttributeType nextType() const { return m_columns[m_next].type; }
    // A QVariant of the attribute's type, or nil.
    void append(const QVariant& value);
    void appendNil();
    void appendText(QString text);
    void appendBytes(QByteArray bytes);
    // Of an integer or truth value.
    void appendInteger(qint64 value);
    // Of a float or double.
    void appendReal(double value);
    // Of a date.
    void appendDate(qint64 msecsSinceEpoch);

    QVariant value(qsizetype row, qsizetype attribute) const;
    // The values of the row, in the order of the attributes.
    QList<QVariant> row(qsizetype row) const;

private:
    // One of the lists is used, by the attribute's type.
    struct Column {
        HVXAttributeType type;
        std::vector<QString> texts;
        std::vector<QByteArray> bytes;
        std::vector<qint64> integers;  // integers, truth values, dates in ms since the epoch
        std::vector<double> reals;
    };
    // The next value's column, as present or nil; the attribute after it is next.
    Column& take(bool present);

    size_t m_next = 0;
    std::vector<Column> m_columns;
    std::vector<bool> m_present;  // by row, then attribute
};
