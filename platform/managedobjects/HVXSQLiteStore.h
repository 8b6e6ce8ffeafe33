#pragma once
/*
 * The SQLite file behind managed-object contexts. Opens (or creates) the file for a model, in WAL
 * mode with full synchronisation, so a save reported as done survives a crash. Reads rows and
 * relationship targets, and writes one context's changes as a single transaction: all of them or
 * none. Thread-safe: one connection, one lock.
 *
 * Schema: see HVXManagedObjectModel.h; PRAGMA user_version holds the model version and the table
 * Z_METADATA the store identifier. A store of another version does not open (error code
 * HVXStoreIncompatibleVersionError); migration is the caller's.
 */
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "HVXManagedObjectID.h"
#include "HVXManagedObjectModel.h"
#include "HVXStoreValues.h"
#include "platform/foundation/HVXError.h"

struct sqlite3;
struct sqlite3_stmt;

// Codes in HVXCocoaErrorDomain, as the platform's store reports them.
inline constexpr qint64 HVXStoreOpenError = 134080;
inline constexpr qint64 HVXStoreIncompatibleVersionError = 134100;
inline constexpr qint64 HVXStoreSaveError = 134030;
inline constexpr qint64 HVXStoreFetchError = 134060;

struct HVXStoreRow {
    qint64 row = 0;
    QHash<QString, qint64> foreignKeys;  // to-one relationships stored here; 0 for none
    // The values of this row and of those read with it; this row's are at index.
    std::shared_ptr<const HVXStoreValues> values;
    qsizetype index = 0;
};

struct HVXStoreObjectChange {
    const HVXEntityDescription* entity = nullptr;
    HVXManagedObjectID objectID;
    bool isInsert = false;
    QHash<QString, QVariant> attributes;             // changed (or, on insert, all) values
    QHash<QString, HVXManagedObjectID> foreignKeys;  // null ID for none
    // Many-to-many: the destinations that joined and left since the last save.
    QHash<QString, QList<HVXManagedObjectID>> joined;
    QHash<QString, QList<HVXManagedObjectID>> left;
};

struct HVXStoreChanges {
    QList<HVXStoreObjectChange> changes;
    QList<HVXManagedObjectID> deletions;
};

class HVXSQLiteStore {
public:
    // Null with the error when the file cannot be opened or created, is not a store, or is of
    // another model version.
    static std::shared_ptr<HVXSQLiteStore> open(const QString& path,
                                                std::shared_ptr<const HVXManagedObjectModel> model,
                                                HVXError* error);
    ~HVXSQLiteStore();
    HVXSQLiteStore(const HVXSQLiteStore&) = delete;
    HVXSQLiteStore& operator=(const HVXSQLiteStore&) = delete;

    const QString& path() const { return m_path; }
    const QString& identifier() const { return m_identifier; }
    const HVXManagedObjectModel& model() const { return *m_model; }

    // Rows of the entity matching the SQL condition (with bound parameters); all without one.
    // Room for expectedRows is made at once.
    bool fetchRows(const HVXEntityDescription& entity, const QString& condition,
                   const QVariantList& parameters, QList<HVXStoreRow>* rows, HVXError* error,
                   qsizetype expectedRows = 0);
    // One attribute of every row of the entity, by row, as QVariants of the attribute type:
    // for a scan of a large table that needs no whole rows.
    bool fetchAttribute(const HVXEntityDescription& entity, const QString& attribute,
                        QList<std::pair<qint64, QVariant>>* values, HVXError* error);
    bool countRows(const HVXEntityDescription& entity, qint64* count, HVXError* error);
    bool fetchRow(const HVXEntityDescription& entity, qint64 row, HVXStoreRow* result,
                  HVXError* error);
    // Rows of the destination entity that a to-many (or a to-one stored on the other side)
    // relationship of the given row leads to.
    bool fetchDestinationRows(const HVXEntityDescription& entity,
                              const HVXRelationshipDescription& relationship, qint64 row,
                              QList<qint64>* rows, HVXError* error);
    // The whole rows of those destinations, in one query; expectedRows as for fetchRows().
    bool fetchDestinationObjectRows(const HVXEntityDescription& entity,
                                    const HVXRelationshipDescription& relationship, qint64 row,
                                    QList<HVXStoreRow>* rows, HVXError* error,
                                    qsizetype expectedRows = 0);
    // Writes the changes in one transaction; fills the rows given to inserted objects.
    bool save(const HVXStoreChanges& changes, QHash<HVXManagedObjectID, qint64>* insertedRows,
              HVXError* error);
    // How many saves have begun writing: rows read before a save may describe objects it
    // changed or deleted.
    quint64 savesBegun() const { return m_savesBegun; }

    // A value kept with the store for its life and never stored (an index that users of the
    // store keep of its rows); when there is none under key, the one make returns is kept first.
    // Of concurrent first calls, one makes it and all get it.
    std::shared_ptr<void> attachment(const QString& key,
                                     const std::function<std::shared_ptr<void>()>& make);

private:
    HVXSQLiteStore(QString path, std::shared_ptr<const HVXManagedObjectModel> model);
    bool prepare(HVXError* error);
    // The query of the destination rows of a relationship of one row (its parameter); empty
    // when the relationship has no inverse or destination.
    QString destinationRowsQuery(const HVXEntityDescription& entity,
                                 const HVXRelationshipDescription& relationship) const;
    bool createSchema(HVXError* error);
    bool execute(const QString& sql, const QVariantList& parameters, HVXError* error,
                 QList<QVariantList>* results = nullptr);
    // Calls eachRow with the statement standing on each result row.
    bool execute(const QString& sql, const QVariantList& parameters, HVXError* error,
                 const std::function<void(sqlite3_stmt*)>& eachRow);
    HVXError sqliteError(qint64 code, const QString& what) const;

    QString m_path;
    std::shared_ptr<const HVXManagedObjectModel> m_model;
    QString m_identifier;
    // Reached under m_lock only, which is why the connection is opened without SQLite's own
    // locking of every call.
    sqlite3* m_database = nullptr;
    QHash<QString, struct sqlite3_stmt*> m_statements;  // prepared once, reused
    mutable std::recursive_mutex m_lock;
    std::atomic<quint64> m_savesBegun = 0;
    std::mutex m_attachmentsLock;
    QHash<QString, std::shared_ptr<void>> m_attachments;
};
