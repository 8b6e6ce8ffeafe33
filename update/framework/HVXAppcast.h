#pragma once
/*
 * HVXAppcast: the update feed, an RSS 2.0 document whose items describe versions.
 *
 * An item counts when it has, in the namespace HVXAppcastNamespace (any prefix declared on the
 * root element), a version element whose text starts with a digit, and an enclosure with a url,
 * a positive length and a signature attribute in that namespace (the base64 detached signature
 * of the archive). Other items are skipped with a log line. Every child element of an item with
 * text lands in its properties by local name ("title", "required", "version"...).
 *
 * parse() refuses documents that are not well-formed, have no rss root or channel, or carry a
 * document type declaration (no entity of the feed is ever expanded).
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "platform/foundation/HVXError.h"

inline const QString HVXAppcastNamespace = QStringLiteral("urn:harmovexia:update");

class HVXAppcastItem {
public:
    const QString& versionString() const { return m_version; }
    const QString& title() const { return m_title; }
    const QUrl& fileURL() const { return m_fileURL; }
    qint64 contentLength() const { return m_contentLength; }
    const QString& signature() const { return m_signature; }
    // The item's child elements with text, by local name.
    const QVariantMap& propertiesDictionary() const { return m_properties; }

private:
    friend class HVXAppcast;
    QString m_version;
    QString m_title;
    QUrl m_fileURL;
    qint64 m_contentLength = 0;
    QString m_signature;
    QVariantMap m_properties;
};

class HVXAppcast {
public:
    // The appcast in data, or nothing with the error (HVXAppcastParseError).
    static std::optional<HVXAppcast> parse(const QByteArray& data, HVXError* error);

    // The usable items in feed order.
    const QList<HVXAppcastItem>& items() const { return m_items; }

private:
    QList<HVXAppcastItem> m_items;
};
