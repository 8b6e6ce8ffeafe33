#pragma once
/*
 * The identity of a managed object: store, entity and row. An object inserted but not yet saved
 * has a temporary ID (a process-wide number); saving gives it a permanent one. The URI form,
 * "x-hvxdata://<store>/<Entity>/p<row>" or ".../t<number>", round-trips and crosses threads.
 */
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>

class HVXManagedObjectID {
public:
    HVXManagedObjectID() = default;
    static HVXManagedObjectID permanent(QString store, QString entity, qint64 row);
    static HVXManagedObjectID temporary(QString store, QString entity);
    // A null ID for anything that is not an ID URI.
    static HVXManagedObjectID fromURI(const QUrl& uri);

    bool isNull() const { return m_entity.isEmpty(); }
    bool isTemporaryID() const { return m_row == 0; }
    const QString& storeIdentifier() const { return m_store; }
    const QString& entityName() const { return m_entity; }
    qint64 row() const { return m_row; }
    // The process-wide number of a temporary ID; 0 for a permanent one.
    qint64 temporaryNumber() const { return m_temporaryNumber; }
    QUrl URIRepresentation() const;

    bool operator==(const HVXManagedObjectID& other) const = default;

private:
    QString m_store;
    QString m_entity;
    qint64 m_row = 0;
    qint64 m_temporaryNumber = 0;

    friend size_t qHash(const HVXManagedObjectID& id, size_t seed) {
        return qHashMulti(seed, id.m_store, id.m_entity, id.m_row, id.m_temporaryNumber);
    }
};

Q_DECLARE_METATYPE(HVXManagedObjectID)
