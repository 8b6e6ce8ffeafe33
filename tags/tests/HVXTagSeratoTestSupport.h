#pragma once
// Helpers of the Serato payload tests.
#include <QByteArray>
#include <initializer_list>

// The bytes of the given values, written byte by byte as the layouts describe them.
inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values) {
        result.append(char(value));
    }
    return result;
}
