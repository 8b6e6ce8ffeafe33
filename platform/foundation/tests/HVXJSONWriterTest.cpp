/*
 * Compares the JSON writer's indented output, byte for byte, with what QJsonDocument produces for
 * the same map. Hand-picked rows cover each kind of value, and generated input covers the UTF-16
 * code units and numbers over a wide range of magnitudes. The one intended difference is numbers
 * that are not finite, which the writer refuses by returning no data.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "platform/foundation/HVXJSONWriter.h"

namespace {

// A refusal becomes text that is no JSON document, so it can never equal Qt's output and shows up
// readably in a failed comparison.
QByteArray ourText(const QVariantMap& map) {
    return HVXJSONWriter::indentedData(map).value_or("(refused)");
}

QByteArray qtText(const QVariantMap& map) {
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
}

// Builds a string from raw UTF-16 units, which allows unpaired surrogates that a string literal
// could not spell. The units are copied, so the result outlives the initializer list.
QString fromUnits(std::initializer_list<char16_t> units) {
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

TEST(HVXJSONWriter, WritesEachKindOfValueAsQtDoes) {
    struct Row {
        const char* name;
        QVariant value;
    };
    // Above 2^53 a double no longer holds every integer: the next one after 9007199254740992 is
    // 9007199254740994. The rows take values on both sides of this border.
    constexpr double kTwoTo53 = 9007199254740992.0;
    const std::vector<Row> rows = {
        {"zero", 0.0},
        {"negative zero", -0.0},
        {"negative zero float", QVariant(-0.0f)},
        {"small integers", QVariantList{0, 1, -1, 94, qint64(-5), uint(4000000000u)}},
        {"int64 limits",
         QVariantList{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}},
        {"uint64", QVariantList{quint64(1) << 60, std::numeric_limits<quint64>::max()}},
        {"integral doubles around 2^53",
         QVariantList{kTwoTo53 - 1, kTwoTo53, kTwoTo53 + 2, -kTwoTo53, 9e15, 9.1e15, -9.1e15, 1e15,
                      1e16, 12300000.0}},
        {"large doubles", QVariantList{1e21, 1e20, 1.23e20, 1e22, 123456789012345678.0,
                                       9.223372036854775807e18, 1.7976931348623157e308, 1e300}},
        {"tiny doubles", QVariantList{1e-4, 1e-5, 1.5e-7, 0.000123, 0.0025, 4.9e-324,
                                      2.2250738585072014e-308, -1e-300}},
        {"fractions", QVariantList{0.1, -0.5, 0.30000000000000004, 1234.5678, 12345678.9, 1.5}},
        {"floats", QVariantList{QVariant(0.3f), QVariant(1e10f), QVariant(-2.5e-8f),
                                QVariant(std::numeric_limits<float>::max())}},
        {"booleans and nulls", QVariantList{true, false, QVariant::fromValue(nullptr), QVariant()}},
        {"quotes and backslashes", QStringLiteral("say \"hi\" C:\\dir\\ /slash/")},
        {"control characters",
         QStringLiteral("\b\f\n\r\t") + QChar(1) + QChar(0x1f) + QChar(0x7f) + QChar(0)},
        {"non-ASCII", QStringLiteral("é ÿ Ā € 日本 \U0001F600 ") + QChar(0xFFFF)},
        {"unpaired surrogates",
         fromUnits({0xD800, u'x', 0xDC00, 0xDBFF, 0xDFFF, 0xDC00, 0xD800, u'y', 0xD83D})},
        {"empty string", QString()},
        {"empty containers", QVariantList{QVariant(QVariantList()), QVariant(QVariantMap())}},
        {"nested", QVariantMap{{"z", 1},
                               {"y", QVariantList{QVariant(QVariantList{QVariantList{}}),
                                                  QVariantMap{{"k", QVariantMap{}}}}}}},
        {"other types through Qt's conversion",
         QVariantList{QByteArray("ab\x01"), QStringList{"x", "y"}, QVariant(QChar('c')),
                      QVariant(short(-3)), QUrl("https://example.org/a b"),
                      QVariantHash{{"b", 1.5}, {"a", QVariantList{9e15}}, {"infinite", HUGE_VAL}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The writer takes a map as its root, so each value is wrapped under one key.
        const QVariantMap map{{QStringLiteral("value"), row.value}};
        EXPECT_EQ(ourText(map), qtText(map));
    }
}

// Qt would write null; a value Qt converts itself (a hash) still gets its null.
TEST(HVXJSONWriter, RefusesNumbersThatAreNotFinite) {
    // The last row buries a NaN in a map inside a list: one such number anywhere in these
    // containers refuses the whole document, not just its entry.
    const std::pair<const char*, QVariant> rows[] = {
        {"NaN", std::nan("")},
        {"infinity", HUGE_VAL},
        {"minus infinity", -HUGE_VAL},
        {"float NaN", std::nanf("")},
        {"float infinity", std::numeric_limits<float>::infinity()},
        {"deep inside", QVariantList{1, QVariantMap{{"deep", std::nan("")}}}},
    };
    for (const auto& [name, value] : rows) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(HVXJSONWriter::indentedData({{"value", value}}));
    }
}

// QVariantMap sorts its keys by UTF-16 code unit, not by code point. U+1F600 starts with the unit
// D83D and so comes before U+FFFF, although its code point is larger. The empty key and a lone low
// surrogate are among the keys too.
TEST(HVXJSONWriter, KeysKeepTheMapsOrderAndAreEscaped) {
    QVariantMap map;
    for (const QString& key :
         {QString(), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("z"),
          QStringLiteral("é"), QStringLiteral("ÿ"), QStringLiteral("Ā"),
          QStringLiteral("\U0001F600"), QString(QChar(0xFFFF)),
          QStringLiteral("quote\"back\\slash\n"), fromUnits({0xDC00})}) {
        // The length serves as a value that differs between some keys: 0 for the empty key, 1 for
        // "B", 2 for U+1F600.
        map.insert(key, key.size());
    }
    EXPECT_EQ(ourText(map), qtText(map));
    EXPECT_EQ(ourText(QVariantMap()), qtText(QVariantMap()));
}

TEST(HVXJSONWriter, EveryUTF16CodeUnit) {
    // In sequence, so high surrogates meet low ones only at the D800-DBFF / DC00 border.
    QString every(0x10000, Qt::Uninitialized);
    // The counter is an int because a char16_t would wrap from FFFF to 0 and the loop would not
    // end.
    for (int unit = 0; unit < 0x10000; ++unit) every[unit] = QChar(char16_t(unit));
    // A fixed seed gives the same string in each run, so a failure can be repeated.
    std::mt19937 random(5);
    QString mixed;
    // The remainder runs from 0 to 81F, which gives units from D7F0 to E00F: all surrogates, and
    // 16 ordinary units on either side. Pairs, reversed pairs and lone halves thus meet in random
    // order.
    for (int i = 0; i < 20000; ++i) mixed += QChar(char16_t(0xD7F0 + random() % 0x820));
    const QVariantMap map{{"every", every}, {"surrogate mix", mixed}};
    EXPECT_EQ(ourText(map), qtText(map));
}

TEST(HVXJSONWriter, RandomNumbersOfEveryMagnitude) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Three sources of numbers: doubles from random bits, floats from random bits, and decimal
    // values of moderate size.
    QVariantList bitPatterns;
    QVariantList floats;
    QVariantList scaled;
    for (int i = 0; i < 100000; ++i) {
        const quint64 bits = random();
        double fromBits;
        // Copying the bytes reads the random bits as a double without breaking the aliasing rules.
        // Since the exponent bits are random as well, the values spread over the full range of
        // magnitudes.
        std::memcpy(&fromBits, &bits, sizeof fromBits);
        // Infinities and NaNs must be left out, as a single one would make the writer refuse the
        // whole map.
        if (std::isfinite(fromBits)) bitPatterns.append(fromBits);
        // Takes bits 16 to 47 of the same random number.
        const quint32 floatBits = quint32(bits >> 16);
        float fromFloatBits;
        std::memcpy(&fromFloatBits, &floatBits, sizeof fromFloatBits);
        if (std::isfinite(fromFloatBits)) floats.append(QVariant(fromFloatBits));
        // The power of ten runs from -22 to 21, because the remainder is 0 to 43.
        const double value = unit(random) * std::pow(10.0, int(random() % 44) - 22);
        scaled.append(value);
        // Rounding to three decimals adds numbers with short fractions: 0.0012345 becomes 1.2345,
        // then 1, then 0.001.
        scaled.append(std::round(value * 1000.0) / 1000.0);
    }
    const QVariantMap map{{"bit patterns", bitPatterns}, {"floats", floats}, {"scaled", scaled}};
    EXPECT_EQ(ourText(map), qtText(map));
}

}  // namespace
