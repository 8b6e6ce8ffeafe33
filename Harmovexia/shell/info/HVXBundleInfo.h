#pragma once
/*
 * HVXBundleInfo: the entries of the program's information property list (":/Info.plist", made at
 * build) and the version and copyright texts formed from them.
 *
 * The build version is read as a 32-bit integer (leading digits; anything else counts as 0) and
 * written zero-filled to at least the asked number of digits, in decimal or upper-case
 * hexadecimal. The copyright's period is its first positive number (a year), joined to the next
 * part by an en dash when that is positive too.
 */
#include <QString>
#include <QStringList>
#include <QVariantMap>

class HVXBundleInfo {
public:
    inline static const QString kResource = QStringLiteral(":/Info.plist");

    explicit HVXBundleInfo(QVariantMap info);
    // The program's own list, read once.
    static const HVXBundleInfo& mainBundle();

    QString name() const { return entry(QStringLiteral("CFBundleName")); }
    QString signature() const { return entry(QStringLiteral("CFBundleSignature")); }
    QString version() const { return entry(QStringLiteral("CFBundleShortVersionString")); }
    QString buildVersion() const { return entry(QStringLiteral("CFBundleVersion")); }
    QString copyright() const { return entry(QStringLiteral("NSHumanReadableCopyright")); }
    QString edition() const { return entry(QStringLiteral("Edition")); }
    QString websiteURL() const { return entry(QStringLiteral("HVXWebsiteURL")); }

    QString buildVersionWithPadding(int digits) const;
    QString buildVersionAsHexadecimal(int digits) const;
    QString versionWithBuild(bool hexadecimal, int digits) const;
    QString verboseVersion(bool hexadecimal, int digits) const;
    QString description(bool hexadecimal, int digits) const;
    QString majorVersion() const;
    QString minorVersion() const;

    QStringList copyrightSentences() const;
    QString copyrightWithOwner() const;
    QStringList copyrightParts() const;
    QString copyrightPeriod() const;

private:
    QString entry(const QString& key) const { return m_info.value(key).toString(); }
    qint32 buildNumber() const;
    QString paddedBuild(bool hexadecimal, int digits) const;

    QVariantMap m_info;
};
