#pragma once
/*
 * Number and boolean readings of loosely typed values (entries of a JSON answer as a QVariant),
 * with the platform's accessor rules: a number reads as itself, a string reads its leading
 * number ("7" and "7 word" as 7, "word" as 0; leading white space skipped, C locale), a boolean
 * as 1 or 0. Anything else (missing, null, arrays, maps) reads as 0 or false. Integer readings
 * truncate toward zero; the unsigned reading wraps negative values as the platform does (-1
 * reads as 2^64 - 1), so callers that need a range check it on HVXDoubleValue first. Non-finite
 * and out-of-range numbers never reach an undefined conversion: NaN reads as 0 and the integer
 * readings saturate.
 */
#include <QVariant>
#include <QtGlobal>

double HVXDoubleValue(const QVariant& value);
float HVXFloatValue(const QVariant& value);
qint64 HVXIntegerValue(const QVariant& value);
quint64 HVXUnsignedIntegerValue(const QVariant& value);
// Numbers are true when not 0; strings when their first character after white space, a sign
// and leading zeros is one of "YyTt" or a digit 1 to 9 ("true", "YES", "1").
bool HVXBoolValue(const QVariant& value);
