#include "HVXBundleInfo.h"

#include <QFile>
#include <QRegularExpression>

#include "platform/foundation/HVXUserDefaults.h"

HVXBundleInfo::HVXBundleInfo(QVariantMap info) : m_info(std::move(info)) {}

const HVXBundleInfo& HVXBundleInfo::mainBundle() {
    static const HVXBundleInfo bundle([] {
        QFile file(kResource);
        // If the list cannot be opened the map stays empty: each text entry reads as an empty
        // string and the build number as 0.
        return file.open(QIODevice::ReadOnly)
                   ? HVXUserDefaults::defaultsFromPropertyList(file.readAll())
                   : QVariantMap();
    }());
    return bundle;
}

qint32 HVXBundleInfo::buildNumber() const {
    // Leading digits, as an integer reading of the text would take them.
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = leadingNumber.match(buildVersion());
    // "12b3" gives 12 and "b12" gives 0, since the digits must come first, after optional spaces
    // and a sign.
    return match.hasMatch() ? qint32(match.captured(1).toLongLong()) : 0;
}

QString HVXBundleInfo::paddedBuild(bool hexadecimal, int digits) const {
    const qint32 number = buildNumber();
    // Hexadecimal shows a negative number's 32-bit pattern, so -1 becomes FFFFFFFF. Decimal pads
    // the digits before adding the sign: -42 with 5 digits becomes -00042. Widening to 64 bits
    // keeps qAbs from overflowing on the smallest 32-bit value.
    const QString text = hexadecimal ? QString::number(quint32(number), 16).toUpper()
                                     : QString::number(qAbs(qint64(number)));
    const QString padded = text.rightJustified(qMax(digits, 0), QLatin1Char('0'));
    return (!hexadecimal && number < 0) ? QLatin1Char('-') + padded : padded;
}

QString HVXBundleInfo::buildVersionWithPadding(int digits) const {
    return paddedBuild(false, digits);
}

QString HVXBundleInfo::buildVersionAsHexadecimal(int digits) const {
    return paddedBuild(true, digits);
}

QString HVXBundleInfo::versionWithBuild(bool hexadecimal, int digits) const {
    return QStringLiteral("%1.%2").arg(version(), paddedBuild(hexadecimal, digits));
}

QString HVXBundleInfo::verboseVersion(bool hexadecimal, int digits) const {
    return QStringLiteral("%1 (Build %2)").arg(version(), paddedBuild(hexadecimal, digits));
}

QString HVXBundleInfo::description(bool hexadecimal, int digits) const {
    return QStringLiteral("%1 %2 - %3")
        .arg(name(), verboseVersion(hexadecimal, digits), copyright());
}

QString HVXBundleInfo::majorVersion() const { return version().section(QLatin1Char('.'), 0, 0); }

QString HVXBundleInfo::minorVersion() const {
    const QString text = version();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // "2.1.3" gives "1.3", all that follows the first dot; a version without a dot has no minor
    // part.
    return dot < 0 ? QString() : text.mid(dot + 1);
}

QStringList HVXBundleInfo::copyrightSentences() const {
    return copyright().split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

QString HVXBundleInfo::copyrightWithOwner() const {
    const QStringList sentences = copyrightSentences();
    return sentences.isEmpty() ? QString() : sentences.first() + QLatin1Char('.');
}

QStringList HVXBundleInfo::copyrightParts() const {
    QStringList parts;
    QString part;
    for (const QChar character : copyright()) {
        if (character.isSpace() || character.isPunct()) {
            if (!part.isEmpty()) parts.append(part);
            part.clear();
        } else {
            part.append(character);
        }
    }
    if (!part.isEmpty()) parts.append(part);
    return parts;
}

QString HVXBundleInfo::copyrightPeriod() const {
    const QStringList parts = copyrightParts();
    for (qsizetype index = 0; index < parts.size(); ++index) {
        // toInt gives 0 for words, which skips them. "© 2009-2014 Name" has the parts ©, 2009,
        // 2014 and Name, and yields 2009–2014.
        if (parts[index].toInt() <= 0) continue;
        const bool rangeFollows = index + 1 < parts.size() && parts[index + 1].toInt() > 0;
        return rangeFollows ? parts[index] + QChar(0x2013) + parts[index + 1] : parts[index];
    }
    return QString();
}
