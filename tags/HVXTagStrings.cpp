#include "HVXTagStrings.h"

#include <QStringDecoder>
#include <charconv>

#include "platform/foundation/HVXValueAccessors.h"

QString HVXStringWithTagLibString(const TagLib::String& string) {
    if (HVXTagLibStringIsNull(string)) {
        return QString();
    }
    if (string.isEmpty()) {
        return QStringLiteral("");
    }
    return HVXStringWithUTF8(QByteArray(string.toCString(true)));
}

QString HVXStringWithUTF8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QString();
    }
    if (text.isNull()) {
        return QStringLiteral("");
    }
    return text;
}

TagLib::String HVXTagLibString(const QString& string) {
    if (string.isNull()) {
        return HVXTagLibNullString();
    }
    return TagLib::String(string.toUtf8().toStdString(), TagLib::String::UTF8);
}

// TagLib 1.13 deprecates its null string but still hands it out from its getters; the readers
// must tell it apart from an empty value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TagLib::String HVXTagLibNullString() { return TagLib::String::null; }

bool HVXTagLibStringIsNull(const TagLib::String& string) { return string.isNull(); }
#pragma GCC diagnostic pop

qint64 HVXTagIntegerValue(const QString& text) { return HVXIntegerValue(text); }

QByteArray HVXTagDecimalText(qint64 value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, result.ptr - buffer);
}
