#include <gtest/gtest.h>

#include <QDateTime>
#include <QVariant>
#include <cmath>
#include <limits>

#include "platform/arraycontroller/HVXSortValue.h"

namespace {

bool isNil(const QVariant& value) { return !value.isValid() || value.isNull(); }

int sign(int value) { return (value > 0) - (value < 0); }

// Where a value stands among values Qt cannot order it with.
int placeOfType(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return 0;
    if (value.typeId() == QMetaType::QDateTime) return 2;
    const QVariant numbers[] = {true, 'a', 1, 1u, qint64(1), quint64(1), 1.0f, 1.0};
    for (const QVariant& number : numbers)
        if (value.typeId() == number.typeId()) return 1;
    return 3;
}

// The order of two values as read at every comparison: nil first, texts case-insensitively,
// anything else as Qt orders it, else texts, numbers, instants and the rest in turn.
int orderOfValues(const QVariant& left, const QVariant& right) {
    if (isNil(left) || isNil(right)) return int(isNil(right)) - int(isNil(left));
    if (left.typeId() == QMetaType::QString && right.typeId() == QMetaType::QString) {
        return sign(left.toString().compare(right.toString(), Qt::CaseInsensitive));
    }
    const QPartialOrdering order = QVariant::compare(left, right);
    if (order == QPartialOrdering::Less) return -1;
    if (order == QPartialOrdering::Greater) return 1;
    if (order == QPartialOrdering::Equivalent) return 0;
    return sign(placeOfType(left) - placeOfType(right));
}

}  // namespace

// Prepared values order every pair as the values themselves do: texts in any case, with
// diacritics, beyond the basic plane or ill-formed, numbers of several types, NaN, whole numbers
// too large for a double, instants and invalid ones, and values of different types.
TEST(HVXSortValue, OrdersEveryPairAsTheValuesThemselves) {
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const QVariant values[] = {
        QVariant(),
        QString(),
        QString(""),
        QString("deep"),
        QString("Deep"),
        QString("DEEPER"),
        QString("Été"),
        QString("ete"),
        QString("straße"),
        QString("STRASSE"),
        QString("\U0001F3B5 song"),
        QString("\uFF21 wide"),
        QString("\uE000 private"),
        QString(QChar(0xD83C)) + "lone",
        QString(1000, QLatin1Char('a')),
        0,
        -3,
        7u,
        128.5,
        128.5f,
        std::numeric_limits<double>::quiet_NaN(),
        qint64(1) << 60,
        (qint64(1) << 60) + 1,
        qint64(-42),
        true,
        noon,
        noon.addMSecs(1),
        noon.toOffsetFromUtc(3600),
        QDateTime(),
    };
    for (const QVariant& left : values) {
        for (const QVariant& right : values) {
            EXPECT_EQ(sign(HVXSortValue(left).compare(HVXSortValue(right))),
                      orderOfValues(left, right))
                << left.toString().toStdString() << " / " << right.toString().toStdString();
        }
    }
}
