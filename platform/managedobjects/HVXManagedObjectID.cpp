/*
 * Builds object IDs of two kinds and turns them into URIs and back. An ID carries either a row or
 * a temporary number while the other stays 0, and the zero row marks it as temporary.
 */
#include "HVXManagedObjectID.h"

#include <atomic>
#include <utility>

namespace {
const QString kScheme = QStringLiteral("x-hvxdata");
// Starts at 1 because 0 stands for "no temporary number"; atomic, so IDs made on different threads
// at once still get different numbers.
std::atomic<qint64> g_nextTemporaryNumber{1};
}  // namespace

HVXManagedObjectID HVXManagedObjectID::permanent(QString store, QString entity, qint64 row) {
    HVXManagedObjectID id;
    id.m_store = std::move(store);
    id.m_entity = std::move(entity);
    id.m_row = row;
    return id;
}

HVXManagedObjectID HVXManagedObjectID::temporary(QString store, QString entity) {
    HVXManagedObjectID id;
    id.m_store = std::move(store);
    id.m_entity = std::move(entity);
    id.m_temporaryNumber = g_nextTemporaryNumber++;
    return id;
}

HVXManagedObjectID HVXManagedObjectID::fromURI(const QUrl& uri) {
    if (uri.scheme() != kScheme || uri.host().isEmpty()) return {};
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last part needs a kind letter and at least one digit: "p12" passes, a bare "p" does not.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].size() < 2) return {};
    bool ok = false;
    const qint64 number = parts[1].mid(1).toLongLong(&ok);
    // Zero is refused since "p0" would leave the row at 0 and read as a temporary ID.
    if (!ok || number <= 0) return {};
    HVXManagedObjectID id;
    id.m_store = uri.host();
    id.m_entity = parts[0];
    if (parts[1][0] == QLatin1Char('p')) {
        id.m_row = number;
    } else if (parts[1][0] == QLatin1Char('t')) {
        id.m_temporaryNumber = number;
    } else {
        return {};
    }
    return id;
}

QUrl HVXManagedObjectID::URIRepresentation() const {
    if (isNull()) return {};
    QUrl uri;
    uri.setScheme(kScheme);
    uri.setHost(m_store);
    uri.setPath(QStringLiteral("/%1/%2%3")
                    .arg(m_entity, isTemporaryID() ? QStringLiteral("t") : QStringLiteral("p"))
                    .arg(isTemporaryID() ? m_temporaryNumber : m_row));
    return uri;
}
