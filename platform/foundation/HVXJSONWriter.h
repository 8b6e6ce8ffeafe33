#pragma once
/*
 * HVXJSONWriter: the pretty-printed JSON text of a variant map, byte for byte what
 * QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented) gives, written
 * straight from the variants without building the JSON document (several times faster for
 * large number arrays).
 *
 * A NaN or an infinity among the numbers gives nothing, as the platform's JSON writer refuses
 * one (Qt would write null; inside values that Qt converts itself, its null stays).
 *
 * The text follows Qt's writer: members in the map's key order, four spaces per level, empty
 * containers as "{" or "[", a line break and the closing bracket; UTF-8 with '"', '\', the
 * control characters and unpaired surrogates escaped. Integral doubles of magnitude up to 2^53
 * are written as integers (so -0 as 0), other doubles as their shortest round-trip digits in the
 * shorter of decimal and exponent form ("1e-05", "1e+16"; decimal on a tie). Variant types other
 * than numbers, booleans, strings, null, lists and maps go through QJsonValue::fromVariant, as Qt's
 * conversion takes them.
 */
#include <QByteArray>
#include <QVariantMap>
#include <optional>

class HVXJSONWriter {
public:
    static std::optional<QByteArray> indentedData(const QVariantMap& object);
};
