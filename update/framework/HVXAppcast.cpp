/*
 * Turns the bytes of a feed into the list of items an update can be chosen from. A fault in the
 * document as a whole ends parsing with an error, while a faulty item is only logged and left out,
 * so a feed without usable items gives an empty appcast and no error. The namespace prefix is
 * looked up once on the root, then used to find our elements and to shorten property names.
 */
#include "HVXAppcast.h"

#include <pugixml.hpp>

#include "HVXUpdaterErrors.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

HVXError parseError(const QString& reason) {
    return HVXUpdaterError(HVXAppcastParseError,
                           QStringLiteral("The update feed could not be read: %1.").arg(reason));
}

// A missing element or attribute reads as an empty string in pugixml, so callers only test for
// emptiness.
QString text(const pugi::char_t* value) { return QString::fromUtf8(value).trimmed(); }

// The element's name without our prefix; empty for elements of other namespaces.
QString propertyName(const pugi::xml_node& node, const QString& prefix) {
    // With the prefix "u:", "u:version" gives "version", "title" stays as it is and "media:title"
    // gives an empty name.
    const QString name = QString::fromUtf8(node.name());
    if (!prefix.isEmpty() && name.startsWith(prefix)) return name.mid(prefix.size());
    return name.contains(u':') ? QString() : name;
}

// The prefix, with its colon, that the root element declares for our namespace.
std::optional<QString> ourPrefix(const pugi::xml_node& root) {
    // "xmlns:u" loses its first six characters and gives "u:". A default declaration, plain
    // "xmlns", does not match.
    for (const pugi::xml_attribute& attribute : root.attributes()) {
        const QString name = QString::fromUtf8(attribute.name());
        if (name.startsWith(QStringLiteral("xmlns:")) &&
            text(attribute.value()) == HVXAppcastNamespace)
            return name.mid(6) + u':';
    }
    return std::nullopt;
}

}  // namespace

std::optional<HVXAppcast> HVXAppcast::parse(const QByteArray& data, HVXError* error) {
    // A document type declaration is where entities are defined; none is accepted.
    if (data.contains("<!DOCTYPE") || data.contains("<!ENTITY")) {
        HVXError::set(error, parseError(QStringLiteral("document type declarations are refused")));
        return std::nullopt;
    }
    pugi::xml_document document;
    // The encoding is fixed, not detected, so the parser reads the same bytes as the search above.
    const pugi::xml_parse_result result = document.load_buffer(
        data.constData(), size_t(data.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        HVXError::set(error, parseError(QString::fromUtf8(result.description())));
        return std::nullopt;
    }
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node channel = root.child("channel");
    if (QByteArray(root.name()) != "rss" || !channel) {
        HVXError::set(error, parseError(QStringLiteral("no RSS channel")));
        return std::nullopt;
    }
    const QString prefix = ourPrefix(root).value_or(QString());
    const QByteArray versionName = (prefix + QStringLiteral("version")).toUtf8();
    const QByteArray signatureName = (prefix + QStringLiteral("signature")).toUtf8();

    HVXAppcast appcast;
    for (const pugi::xml_node& node : channel.children("item")) {
        HVXAppcastItem item;
        // Of two children with the same local name the last one wins, so a plain "version" can
        // replace the prefixed one here. The version that counts is therefore read by its full
        // name below.
        for (const pugi::xml_node& child : node.children()) {
            const QString name = propertyName(child, prefix);
            const QString value = text(child.child_value());
            if (child.type() == pugi::node_element && !name.isEmpty() && !value.isEmpty())
                item.m_properties.insert(name, value);
        }
        item.m_title = item.m_properties.value(QStringLiteral("title")).toString();
        item.m_version =
            prefix.isEmpty() ? QString() : text(node.child_value(versionName.constData()));
        const pugi::xml_node enclosure = node.child("enclosure");
        bool lengthIsNumber = false;
        item.m_contentLength =
            text(enclosure.attribute("length").value()).toLongLong(&lengthIsNumber);
        item.m_fileURL = QUrl(text(enclosure.attribute("url").value()), QUrl::StrictMode);
        item.m_signature = prefix.isEmpty()
                               ? QString()
                               : text(enclosure.attribute(signatureName.constData()).value());
        // The emptiness test comes first because front() needs a character. "2.1" passes, "v2.1"
        // does not.
        if (item.m_version.isEmpty() || !item.m_version.front().isDigit()) {
            HVXLog(QStringLiteral("Skipped an update item without a version"));
            continue;
        }
        // The length later serves as the download limit and as the exact size required, so it must
        // be a positive number.
        if (!enclosure || !item.m_fileURL.isValid() || item.m_fileURL.isRelative() ||
            !lengthIsNumber || item.m_contentLength <= 0 || item.m_signature.isEmpty()) {
            HVXLog(QStringLiteral("Skipped update item %1 without a usable enclosure")
                       .arg(item.m_version));
            continue;
        }
        appcast.m_items.append(item);
    }
    return appcast;
}
