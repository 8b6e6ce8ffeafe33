#pragma once
// Typed accessors for the stored attributes of the library's entity classes. A null string,
// null data or an invalid date is stored as nil, and nil reads back as the type's empty value.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

template <class T>
QVariant HVXAttributeValue(const T& value) {
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>) {
        if (value.isNull()) return QVariant();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        if (!value.isValid()) return QVariant();
    }
    return QVariant::fromValue(value);
}

#define HVX_ATTRIBUTE(Type, getter, Setter)                                      \
    Type getter() const { return value(QStringLiteral(#getter)).value<Type>(); } \
    void set##Setter(const Type& newValue) {                                     \
        setValue(QStringLiteral(#getter), HVXAttributeValue<Type>(newValue));    \
    }
