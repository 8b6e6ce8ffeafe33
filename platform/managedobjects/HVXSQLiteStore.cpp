/*
 * Keeps a model's objects in an SQLite file: turns fetches and change sets into SQL, and stored
 * cells into attribute values and back. open() builds a store and runs prepare(), which sets up
 * the connection, then creates the schema in an empty file or checks version and identifier of a
 * filled one. Apart from the ROLLBACK of an abandoned transaction, statements run through
 * execute(), which locks, reuses the statement prepared for that SQL text, binds parameters and
 * hands over rows. Cells are read through column() and fromColumn(), or appendColumn() for whole
 * rows; save() sends values the other way through toColumn() and bind(). createSchema() and save()
 * hold the lock for their whole transaction, because its state belongs to the shared connection.
 */
#include "HVXSQLiteStore.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Quoting lets a name that is also an SQL keyword, such as order or group, serve as a table or
// column.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Has to agree with toColumn(), which makes the values for these columns, and fromColumn(), which
// reads them. A type without a case is stored as an integer by both writers but read as nil by
// fromColumn(), so a new attribute type needs a look at all three.
QString columnType(HVXAttributeType type) {
    switch (type) {
        case HVXAttributeType::String:
            return QStringLiteral("TEXT");
        case HVXAttributeType::Float:
        case HVXAttributeType::Double:
        case HVXAttributeType::Date:
            return QStringLiteral("REAL");
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            return QStringLiteral("BLOB");
        default:
            return QStringLiteral("INTEGER");
    }
}

// Gives the value in the form that its column holds, so that bind() can choose the SQLite type
// from the QVariant alone. Dates become seconds since 1970 with the milliseconds as the fraction:
// 1500 ms is stored as 1.5. An invalid or null value stays invalid and ends up as NULL.
QVariant toColumn(const QVariant& value, HVXAttributeType type) {
    if (!value.isValid() || value.isNull()) return QVariant();
    switch (type) {
        case HVXAttributeType::Date:
            return value.toDateTime().toMSecsSinceEpoch() / 1000.0;
        case HVXAttributeType::Boolean:
            return qlonglong(value.toBool() ? 1 : 0);
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            return value.toByteArray();
        case HVXAttributeType::String:
            return value.toString();
        case HVXAttributeType::Float:
        case HVXAttributeType::Double:
            return value.toDouble();
        default:
            return value.toLongLong();
    }
}

// Undoes toColumn(), going by the attribute's type rather than by how SQLite stored the cell. This
// brings back what the cell alone cannot tell: an INTEGER cell may be a Boolean or an integer of
// some width, and a REAL one a Date, a Float or a Double.
QVariant fromColumn(const QVariant& value, HVXAttributeType type) {
    if (!value.isValid() || value.isNull()) return QVariant();
    switch (type) {
        case HVXAttributeType::String:
            return value.toString();
        case HVXAttributeType::Integer16:
        case HVXAttributeType::Integer32:
            return value.toInt();
        case HVXAttributeType::Integer64:
            return value.toLongLong();
        case HVXAttributeType::Float:
            return value.toFloat();
        case HVXAttributeType::Double:
            return value.toDouble();
        case HVXAttributeType::Boolean:
            return value.toLongLong() != 0;
        case HVXAttributeType::Date:
            // Rounded: truncating the product would lose a millisecond to the seconds' binary form.
            return QDateTime::fromMSecsSinceEpoch(std::llround(value.toDouble() * 1000.0), Qt::UTC);
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            return value.toByteArray();
    }
    return QVariant();
}

// Parameters count from 1 here, as SQLite numbers them. The QVariant's own type decides how it is
// bound, and what is not text, bytes or floating point goes as a 64-bit integer, so attribute
// values have to pass through toColumn() first; a date in particular has no case of its own.
bool bind(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return sqlite3_bind_null(statement, index) == SQLITE_OK;
    switch (value.typeId()) {
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The local array is gone when
            // this function returns, before the statement is stepped.
            return sqlite3_bind_text(statement, index, text.constData(), int(text.size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
        default:
            return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    }
}

// Reads the cell by the type SQLite stored it with; NULL gives an invalid QVariant. The result is
// copied out of SQLite's buffer, which lasts only until the statement moves on.
QVariant column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return qlonglong(sqlite3_column_int64(statement, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, index);
        case SQLITE_TEXT:
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                sqlite3_column_bytes(statement, index));
        case SQLITE_BLOB: {
            const void* bytes = sqlite3_column_blob(statement, index);
            return QByteArray(static_cast<const char*>(bytes),
                              sqlite3_column_bytes(statement, index));
        }
        default:
            return QVariant();
    }
}

// The texts of one large read, by column: a text seen before in its column is shared rather
// than made again, as genres, keys, artists and albums repeat over many rows. Each column keeps
// at most kMostKept texts, so that one of texts that never repeat costs little.
class TextsRead {
public:
    // Finds or makes the text for one cell. The copies returned share one string's data, which is
    // where the saving comes from. The slot is the statement's column index, so the same text in
    // two columns is kept once for each.
    QString text(int column, const char* utf8, int size) {
        if (size_t(column) >= m_columns.size()) m_columns.resize(size_t(column) + 1);
        Texts& texts = m_columns[size_t(column)];
        // A view of SQLite's own buffer, enough for the lookup; a kept key is copied into a
        // std::string below, since the buffer does not outlive the row.
        const std::string_view key(utf8, size_t(size));
        const auto found = texts.find(key);
        if (found != texts.end()) return found->second;
        QString made = QString::fromUtf8(utf8, size);
        // When the column is full, texts already kept are still found and shared, while new ones
        // are made for their row and not remembered.
        if (texts.size() < kMostKept) texts.emplace(std::string(key), made);
        return made;
    }

private:
    static constexpr size_t kMostKept = 4096;
    // Being transparent, together with std::equal_to<>, it lets find() take the view directly.
    // Otherwise each lookup would first build a std::string, even for a text already kept.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    using Texts = std::unordered_map<std::string, QString, Hash, std::equal_to<>>;
    std::vector<Texts> m_columns;
};

// The column's value, as fromColumn(column()) reads it, appended to values; the usual pairs of
// stored and attribute types go there without a QVariant between. Texts come from texts when
// given.
void appendColumn(HVXStoreValues& values, sqlite3_stmt* statement, int index, TextsRead* texts) {
    const int stored = sqlite3_column_type(statement, index);
    // A nil is appended too, not skipped: values are placed by their order, so a gap would shift
    // those that follow.
    if (stored == SQLITE_NULL) return values.appendNil();
    // The type comes from values, not from the caller, so cells have to be appended in the order
    // of the attributes that values was made with. fetchRows() selects its columns in that same
    // order.
    const HVXAttributeType type = values.nextType();
    switch (type) {
        case HVXAttributeType::String: {
            // A cell stored in another form than its attribute type suggests leaves the switch for
            // the general conversion at the end.
            if (stored != SQLITE_TEXT) break;
            // The text is asked for before its size, since the size refers to the form last asked
            // for.
            const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            const int size = sqlite3_column_bytes(statement, index);
            return values.appendText(texts ? texts->text(index, utf8, size)
                                           : QString::fromUtf8(utf8, size));
        }
        case HVXAttributeType::Integer16:
        case HVXAttributeType::Integer32:
        case HVXAttributeType::Integer64:
            if (stored != SQLITE_INTEGER) break;
            return values.appendInteger(sqlite3_column_int64(statement, index));
        case HVXAttributeType::Boolean:
            if (stored != SQLITE_INTEGER) break;
            return values.appendInteger(sqlite3_column_int64(statement, index) != 0);
        case HVXAttributeType::Float:
        case HVXAttributeType::Double:
            if (stored != SQLITE_FLOAT) break;
            return values.appendReal(sqlite3_column_double(statement, index));
        case HVXAttributeType::Date:
            if (stored != SQLITE_FLOAT) break;
            // Rounded for the same reason as in fromColumn(): 1005 ms is stored as 1.005, and
            // 1.005 * 1000.0 comes out just below 1005, which truncation would turn into 1004.
            return values.appendDate(
                std::llround(sqlite3_column_double(statement, index) * 1000.0));
        case HVXAttributeType::Binary:
        case HVXAttributeType::Transformable:
            break;
    }
    values.append(fromColumn(column(statement, index), type));
}

// Rolls back on leaving the scope unless the transaction was committed, so that an early return on
// error needs no clean-up. The owner sets m_open after BEGIN succeeds and clears it after COMMIT
// succeeds. Declare it after the lock guard: it is then destroyed first, and the ROLLBACK still
// runs under the lock.
struct Transaction {
    explicit Transaction(sqlite3* database) : m_database(database) {}
    ~Transaction() {
        if (m_open) sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3* m_database;
    bool m_open = false;
};

}  // namespace

HVXSQLiteStore::HVXSQLiteStore(QString path, std::shared_ptr<const HVXManagedObjectModel> model)
    : m_path(std::move(path)), m_model(std::move(model)) {}

HVXSQLiteStore::~HVXSQLiteStore() {
    // Statements are finalized before the connection is closed; sqlite3_close_v2() would otherwise
    // keep the connection alive for as long as one remained.
    for (sqlite3_stmt* statement : std::as_const(m_statements)) sqlite3_finalize(statement);
    if (m_database) sqlite3_close_v2(m_database);
}

std::shared_ptr<HVXSQLiteStore> HVXSQLiteStore::open(
    const QString& path, std::shared_ptr<const HVXManagedObjectModel> model, HVXError* error) {
    // The constructor is private, so std::make_shared cannot be used. If prepare() fails, dropping
    // the pointer runs the destructor, which closes whatever had been opened.
    std::shared_ptr<HVXSQLiteStore> store(new HVXSQLiteStore(path, std::move(model)));
    if (!store->prepare(error)) return nullptr;
    return store;
}

HVXError HVXSQLiteStore::sqliteError(qint64 code, const QString& what) const {
    // The message belongs to the connection, and a later call on it would replace the text, so ask
    // for the error before doing anything else with the database. The lock is recursive because
    // execute() already holds it when it comes here.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // There is no handle to ask when SQLite could not even allocate the connection.
    const QString reason = m_database ? QString::fromUtf8(sqlite3_errmsg(m_database))
                                      : QStringLiteral("out of memory");
    // Both texts go in with one arg() call, so a percent sign followed by a digit in the reason is
    // not taken for a placeholder.
    return HVXError(HVXCocoaErrorDomain, code,
                    {{HVXLocalizedDescriptionKey, QStringLiteral("%1: %2").arg(what, reason)},
                     {HVXFilePathErrorKey, m_path}});
}

bool HVXSQLiteStore::prepare(HVXError* error) {
    const QByteArray path = m_path.toUtf8();
    // SQLITE_OPEN_NOMUTEX leaves the locking to m_lock. A failed open may still leave a handle in
    // m_database; it supplies the error text and is closed by the destructor.
    if (sqlite3_open_v2(path.constData(), &m_database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        HVXError::set(error,
                      sqliteError(HVXStoreOpenError, QStringLiteral("cannot open the store")));
        return false;
    }
    // When another connection holds the file's lock, statements wait up to ten seconds for it
    // before they fail.
    sqlite3_busy_timeout(m_database, 10000);
    QList<QVariantList> results;
    if (!execute(QStringLiteral("PRAGMA journal_mode=WAL"), {}, error) ||
        !execute(QStringLiteral("PRAGMA synchronous=FULL"), {}, error) ||
        !execute(QStringLiteral("PRAGMA user_version"), {}, error, &results)) {
        return false;
    }
    const int version = results.value(0).value(0).toInt();
    results.clear();
    if (!execute(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, error, &results)) {
        return false;
    }
    const bool empty = results.value(0).value(0).toInt() == 0;
    // Decided before the version is compared: a new file has user_version 0, so with a model of
    // version 3 it would otherwise be refused as incompatible instead of being set up.
    if (empty) return createSchema(error);
    if (version != m_model->version()) {
        HVXError::set(
            error, HVXCocoaErrorDomain, HVXStoreIncompatibleVersionError,
            {{HVXLocalizedDescriptionKey, QStringLiteral("The store is of version %1, not %2.")
                                              .arg(version)
                                              .arg(m_model->version())},
             {HVXFilePathErrorKey, m_path}});
        return false;
    }
    results.clear();
    if (!execute(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = 'identifier'"), {}, error,
                 &results) ||
        results.isEmpty()) {
        if (results.isEmpty()) {
            HVXError::set(
                error, HVXCocoaErrorDomain, HVXStoreOpenError,
                {{HVXLocalizedDescriptionKey, QStringLiteral("The store has no identifier.")},
                 {HVXFilePathErrorKey, m_path}});
        }
        return false;
    }
    m_identifier = results[0][0].toString();
    return true;
}

// First gathers the statements from the model, then runs them with the identifier and the version
// in one transaction. If a step fails or the process dies midway, the file is still empty, and the
// next open starts the set-up afresh.
bool HVXSQLiteStore::createSchema(HVXError* error) {
    QStringList statements;
    statements << QStringLiteral("CREATE TABLE Z_METADATA (key TEXT PRIMARY KEY, value)");
    for (const HVXEntityDescription& entity : m_model->entities()) {
        // AUTOINCREMENT keeps the row numbers of deleted objects from being given out again, so an
        // old object ID cannot come to name a newer object. Numbers given out start at 1, which
        // leaves 0 free to mean no object in HVXStoreRow::foreignKeys.
        QStringList columns{QStringLiteral("Z_PK INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const HVXAttributeDescription& attribute : entity.attributes()) {
            columns << quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
        }
        for (const HVXRelationshipDescription& relationship : entity.relationships()) {
            if (m_model->storesForeignKey(entity, relationship)) {
                columns << quoted(relationship.name) + QStringLiteral(" INTEGER");
                // destinationRowsQuery() looks up destinations by this column, so without the
                // index each such lookup would scan the table.
                statements << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                                  .arg(quoted(entity.name() + QLatin1Char('_') + relationship.name +
                                              QStringLiteral("_index")),
                                       quoted(entity.name()), quoted(relationship.name));
            }
            bool isSource = false;
            if (relationship.isToMany && m_model->inverse(entity, relationship) &&
                m_model->inverse(entity, relationship)->isToMany) {
                const QString table = m_model->joinTable(entity, relationship, &isSource);
                // Both sides of a many-to-many relationship come past here when the entities are
                // walked, but they share one table. Only the source side creates it; a second
                // CREATE TABLE of that name would fail.
                if (isSource) {
                    statements << QStringLiteral(
                                      "CREATE TABLE %1 (source INTEGER, destination INTEGER, "
                                      "PRIMARY KEY (source, destination))")
                                      .arg(quoted(table));
                    // The primary key begins with source, so it serves lookups from that side.
                    // Lookups by destination need an index of their own.
                    statements << QStringLiteral("CREATE INDEX %1 ON %2 (destination)")
                                      .arg(quoted(table + QStringLiteral("_destination")),
                                           quoted(table));
                }
            }
        }
        // Put in front, so that the table exists before the CREATE INDEX statements on it, which
        // were appended above.
        statements.prepend(QStringLiteral("CREATE TABLE %1 (%2)")
                               .arg(quoted(entity.name()), columns.join(QStringLiteral(", "))));
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Transaction transaction(m_database);
    if (!execute(QStringLiteral("BEGIN IMMEDIATE"), {}, error)) return false;
    transaction.m_open = true;
    for (const QString& statement : statements) {
        if (!execute(statement, {}, error)) return false;
    }
    m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (!execute(QStringLiteral("INSERT INTO Z_METADATA VALUES ('identifier', ?)"), {m_identifier},
                 error) ||
        !execute(QStringLiteral("PRAGMA user_version = %1").arg(m_model->version()), {}, error) ||
        !execute(QStringLiteral("COMMIT"), {}, error)) {
        return false;
    }
    transaction.m_open = false;
    return true;
}

bool HVXSQLiteStore::execute(const QString& sql, const QVariantList& parameters, HVXError* error,
                             QList<QVariantList>* results) {
    return execute(sql, parameters, error, [results](sqlite3_stmt* statement) {
        if (!results) return;
        QVariantList row;
        const int count = sqlite3_column_count(statement);
        row.reserve(count);
        for (int i = 0; i < count; ++i) row << column(statement, i);
        results->append(std::move(row));
    });
}

// Runs one statement to its end, calling eachRow under the lock. Statements are kept by their
// exact SQL text, so values belong in parameters: a number written into the text would add a new
// kept statement for every value. eachRow must not execute the same SQL text, since it would get
// the very statement that is being stepped.
bool HVXSQLiteStore::execute(const QString& sql, const QVariantList& parameters, HVXError* error,
                             const std::function<void(sqlite3_stmt*)>& eachRow) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A text not yet prepared gives a null pointer here. A statement is kept only once it has been
    // prepared, so a bad text is tried anew each time.
    sqlite3_stmt* statement = m_statements.value(sql);
    if (!statement) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_database, text.constData(), int(text.size()), &statement,
                               nullptr) != SQLITE_OK) {
            HVXError::set(error, sqliteError(HVXStoreFetchError, QStringLiteral("bad statement")));
            return false;
        }
        m_statements.insert(sql, statement);
    }
    // Leaves the statement ready for its next use, whatever happens here.
    struct Reset {
        // Resetting ends the statement's hold on the database, which a read left half stepped
        // would keep. Clearing the bindings releases copied texts and blobs. Both happen after the
        // error has been built, while SQLite's message is still the one for the failure.
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};
    for (int i = 0; i < parameters.size(); ++i) {
        if (!bind(statement, i + 1, parameters[i])) {
            HVXError::set(error, sqliteError(HVXStoreFetchError, QStringLiteral("cannot bind")));
            return false;
        }
    }
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW) {
            HVXError::set(error,
                          sqliteError(HVXStoreSaveError, QStringLiteral("store access failed")));
            return false;
        }
        eachRow(statement);
    }
}

// Appends to rows, leaving what was there. Column 0 is the row number, the attributes follow in
// their order and the foreign keys come last: with three attributes they are at 1 to 3 and the
// keys start at 4. The values of the whole read go into one shared store, in which each row knows
// its index.
bool HVXSQLiteStore::fetchRows(const HVXEntityDescription& entity, const QString& condition,
                               const QVariantList& parameters, QList<HVXStoreRow>* rows,
                               HVXError* error, qsizetype expectedRows) {
    QStringList columns{QStringLiteral("Z_PK")};
    for (const HVXAttributeDescription& attribute : entity.attributes()) {
        columns << quoted(attribute.name);
    }
    QList<const HVXRelationshipDescription*> keys;
    for (const HVXRelationshipDescription& relationship : entity.relationships()) {
        if (m_model->storesForeignKey(entity, relationship)) {
            columns << quoted(relationship.name);
            keys << &relationship;
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(columns.join(QStringLiteral(", ")), quoted(entity.name()));
    if (!condition.isEmpty()) sql += QStringLiteral(" WHERE ") + condition;
    const QList<HVXAttributeDescription>& attributes = entity.attributes();
    auto values = std::make_shared<HVXStoreValues>(attributes, expectedRows);
    const qsizetype firstRow = rows->size();
    rows->reserve(firstRow + expectedRows);
    // Reads of a few rows make each text.
    constexpr qsizetype kSharedTextsFromRow = 16;
    TextsRead texts;
    const bool read = execute(sql, parameters, error, [&](sqlite3_stmt* statement) {
        HVXStoreRow row;
        row.row = sqlite3_column_int64(statement, 0);
        // Counted from this read's first row, not from the start of rows: if rows held 10 before,
        // the first new row is at 10 in the list but has index 0 in values.
        row.index = rows->size() - firstRow;
        // Rows 0 to 15 pass no texts, so sharing starts with row 16. A text met among the first
        // sixteen is made once more before it is shared, and a fetch of a single row pays for no
        // map at all.
        TextsRead* shared = row.index < kSharedTextsFromRow ? nullptr : &texts;
        for (int i = 1; i <= attributes.size(); ++i) appendColumn(*values, statement, i, shared);
        int index = int(1 + attributes.size());
        for (const HVXRelationshipDescription* relationship : keys) {
            // A NULL key reads as 0, the mark for no object.
            row.foreignKeys.insert(relationship->name, sqlite3_column_int64(statement, index++));
        }
        rows->append(std::move(row));
    });
    if (!read) {
        // Takes back the rows appended before the failure, so the caller's list is as it was. They
        // have no values yet either; those are set below once the read is complete.
        rows->resize(firstRow);
        return false;
    }
    for (qsizetype i = firstRow; i < rows->size(); ++i) (*rows)[i].values = values;
    return true;
}

bool HVXSQLiteStore::fetchAttribute(const HVXEntityDescription& entity, const QString& attribute,
                                    QList<std::pair<qint64, QVariant>>* values, HVXError* error) {
    // The name is looked up before it goes into the SQL text, so an unknown one is refused here,
    // and the type found decides how the cells are converted.
    const HVXAttributeDescription* description = entity.attribute(attribute);
    if (!description) {
        HVXError::set(error, sqliteError(HVXStoreFetchError, QStringLiteral("no such attribute")));
        return false;
    }
    const qsizetype first = values->size();
    const bool read = execute(
        QStringLiteral("SELECT Z_PK, %1 FROM %2").arg(quoted(attribute), quoted(entity.name())), {},
        error, [&](sqlite3_stmt* statement) {
            values->append({sqlite3_column_int64(statement, 0),
                            fromColumn(column(statement, 1), description->type)});
        });
    if (!read) values->resize(first);
    return read;
}

bool HVXSQLiteStore::countRows(const HVXEntityDescription& entity, qint64* count, HVXError* error) {
    QList<QVariantList> results;
    if (!execute(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(entity.name())), {}, error,
                 &results)) {
        return false;
    }
    *count = results.isEmpty() ? 0 : results.first().value(0).toLongLong();
    return true;
}

bool HVXSQLiteStore::fetchRow(const HVXEntityDescription& entity, qint64 row, HVXStoreRow* result,
                              HVXError* error) {
    QList<HVXStoreRow> rows;
    if (!fetchRows(entity, QStringLiteral("Z_PK = ?"), {row}, &rows, error)) return false;
    // The row number is the primary key, so there is one row or none. None counts as an error, and
    // result is then left untouched.
    if (rows.isEmpty()) {
        HVXError::set(
            error, HVXCocoaErrorDomain, 133000,
            {{HVXLocalizedDescriptionKey,
              QStringLiteral("No %1 with row %2 in the store.").arg(entity.name()).arg(row)}});
        return false;
    }
    *result = rows.first();
    return true;
}

// Gives a query with one parameter, the row whose destinations are wanted. For many-to-many it
// reads the join table from the side this entity is on. Otherwise it searches the destination's
// table by the inverse's column, so the relationship must be one whose key is stored there and not
// in this entity's own table.
QString HVXSQLiteStore::destinationRowsQuery(const HVXEntityDescription& entity,
                                             const HVXRelationshipDescription& relationship) const {
    const HVXRelationshipDescription* inverse = m_model->inverse(entity, relationship);
    const HVXEntityDescription* destination = m_model->entity(relationship.destinationEntity);
    if (!inverse || !destination) return {};
    if (relationship.isToMany && inverse->isToMany) {
        bool isSource = false;
        const QString table = m_model->joinTable(entity, relationship, &isSource);
        const QString sql = isSource
                                ? QStringLiteral("SELECT destination FROM %1 WHERE source = ?")
                                : QStringLiteral("SELECT source FROM %1 WHERE destination = ?");
        return sql.arg(quoted(table));
    }
    return QStringLiteral("SELECT Z_PK FROM %1 WHERE %2 = ?")
        .arg(quoted(destination->name()), quoted(inverse->name));
}

bool HVXSQLiteStore::fetchDestinationRows(const HVXEntityDescription& entity,
                                          const HVXRelationshipDescription& relationship,
                                          qint64 row, QList<qint64>* rows, HVXError* error) {
    const QString sql = destinationRowsQuery(entity, relationship);
    // Without an inverse or a destination entity there is nothing to look up; that is success with
    // no rows added, not an error.
    if (sql.isEmpty()) return true;
    return execute(sql, {row}, error, [rows](sqlite3_stmt* statement) {
        rows->append(sqlite3_column_int64(statement, 0));
    });
}

bool HVXSQLiteStore::fetchDestinationObjectRows(const HVXEntityDescription& entity,
                                                const HVXRelationshipDescription& relationship,
                                                qint64 row, QList<HVXStoreRow>* rows,
                                                HVXError* error, qsizetype expectedRows) {
    const QString sql = destinationRowsQuery(entity, relationship);
    const HVXEntityDescription* destination = m_model->entity(relationship.destinationEntity);
    if (sql.isEmpty() || !destination) return true;
    // The destination query becomes a subquery, and its one placeholder is still the only one in
    // the statement, so row is the sole parameter.
    return fetchRows(*destination, QStringLiteral("Z_PK IN (%1)").arg(sql), {row}, rows, error,
                     expectedRows);
}

// Works in three passes within one transaction: inserts, then updates with keys and join rows,
// then deletions. A false return at any step rolls back the lot through Transaction. The lock is
// held throughout, so no other thread's statement can slip into the transaction on the shared
// connection.
bool HVXSQLiteStore::save(const HVXStoreChanges& changes,
                          QHash<HVXManagedObjectID, qint64>* insertedRows, HVXError* error) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Transaction transaction(m_database);
    // IMMEDIATE takes the write lock at the start, so waiting for another connection happens here
    // and not halfway through the changes.
    if (!execute(QStringLiteral("BEGIN IMMEDIATE"), {}, error)) return false;
    transaction.m_open = true;
    // Counted before the first write and under the lock, so no read through this store can see a
    // change whose save is not yet counted. A save that fails later has been counted as well.
    ++m_savesBegun;

    QHash<HVXManagedObjectID, qint64> rows;
    // Turns an ID into the row to store: a permanent ID carries its row, a temporary one has the
    // row its insert got in this save. A null ID, or a temporary one that was not inserted here,
    // gives an invalid QVariant, which is bound as NULL.
    auto rowOf = [&](const HVXManagedObjectID& id) -> QVariant {
        if (id.isNull()) return QVariant();
        if (!id.isTemporaryID()) return id.row();
        return rows.contains(id) ? QVariant(rows.value(id)) : QVariant();
    };

    // New rows with their values first, so that keys between new objects can be resolved.
    for (const HVXStoreObjectChange& change : changes.changes) {
        if (!change.isInsert) continue;
        QStringList columns;
        QStringList marks;
        QVariantList parameters;
        for (const HVXAttributeDescription& attribute : change.entity->attributes()) {
            columns << quoted(attribute.name);
            marks << QStringLiteral("?");
            // An attribute missing from the change gives an invalid value and is written as NULL,
            // so the insert names every column and its text stays the same for all new objects of
            // an entity.
            parameters << toColumn(change.attributes.value(attribute.name), attribute.type);
        }
        const QString sql =
            columns.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(change.entity->name()))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(change.entity->name()), columns.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        if (!execute(sql, parameters, error)) return false;
        // Read straight after the insert, since the next insert on the connection replaces it; the
        // lock keeps other threads from making one in between.
        rows.insert(change.objectID, sqlite3_last_insert_rowid(m_database));
    }
    // By now every new object has a row. Two new objects that point to each other, given rows 7
    // and 8, are first inserted without keys; then the first is updated to hold 8 and the second
    // to hold 7.
    for (const HVXStoreObjectChange& change : changes.changes) {
        const QVariant row = rowOf(change.objectID);
        QStringList assignments;
        QVariantList parameters;
        for (auto it = change.attributes.begin(); it != change.attributes.end(); ++it) {
            // The first pass has already written the attributes of a new object; only its keys and
            // joins remain.
            if (change.isInsert) break;
            const HVXAttributeDescription* attribute = change.entity->attribute(it.key());
            if (!attribute) continue;
            assignments << quoted(it.key()) + QStringLiteral(" = ?");
            parameters << toColumn(it.value(), attribute->type);
        }
        for (auto it = change.foreignKeys.begin(); it != change.foreignKeys.end(); ++it) {
            assignments << quoted(it.key()) + QStringLiteral(" = ?");
            // A null ID becomes NULL and so clears the relationship.
            parameters << rowOf(it.value());
        }
        if (!assignments.isEmpty()) {
            // Added last, as the WHERE placeholder follows those of the assignments.
            parameters << row;
            if (!execute(
                    QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?")
                        .arg(quoted(change.entity->name()), assignments.join(QStringLiteral(", "))),
                    parameters, error)) {
                return false;
            }
        }
        const auto writeJoins = [&](const QHash<QString, QList<HVXManagedObjectID>>& joins,
                                    bool joined) {
            for (auto it = joins.begin(); it != joins.end(); ++it) {
                const HVXRelationshipDescription* relationship =
                    change.entity->relationship(it.key());
                bool isSource = false;
                const QString table =
                    quoted(m_model->joinTable(*change.entity, *relationship, &isSource));
                // OR IGNORE together with the table's primary key lets the same pair be given from
                // both sides. Deleting a pair that is not there does nothing.
                const QString sql =
                    joined ? QStringLiteral(
                                 "INSERT OR IGNORE INTO %1 (source, destination) VALUES (?, ?)")
                                 .arg(table)
                           : QStringLiteral("DELETE FROM %1 WHERE source = ? AND destination = ?")
                                 .arg(table);
                for (const HVXManagedObjectID& other : it.value()) {
                    const QVariant otherRow = rowOf(other);
                    // An object inserted and deleted before this save has no row to pair.
                    if (!otherRow.isValid()) continue;
                    // Puts the pair in the table's order whichever side it comes from: row 3 on
                    // the source side joined to 9, and row 9 on the other side joined to 3, both
                    // give (3, 9).
                    const QVariantList pair =
                        isSource ? QVariantList{row, otherRow} : QVariantList{otherRow, row};
                    if (!execute(sql, pair, error)) return false;
                }
            }
            return true;
        };
        // Joins come before leaves, so a pair listed in both for one object ends up removed.
        if (!writeJoins(change.joined, true) || !writeJoins(change.left, false)) return false;
    }
    // Runs last, so join rows written above for an object that is also deleted go with it. Foreign
    // keys in other tables that name the deleted row are not touched here; they are cleared when
    // the changes give a null ID for them.
    for (const HVXManagedObjectID& id : changes.deletions) {
        const HVXEntityDescription* entity = m_model->entity(id.entityName());
        // A temporary ID here belongs to an object that was never stored, so there is no row to
        // delete.
        if (!entity || id.isTemporaryID()) continue;
        if (!execute(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(quoted(entity->name())),
                     {id.row()}, error)) {
            return false;
        }
        for (const HVXRelationshipDescription& relationship : entity->relationships()) {
            const HVXRelationshipDescription* inverse = m_model->inverse(*entity, relationship);
            if (!relationship.isToMany || !inverse || !inverse->isToMany) continue;
            bool isSource = false;
            const QString table = quoted(m_model->joinTable(*entity, relationship, &isSource));
            // The schema declares no references between tables, so SQLite does not remove these
            // pairs by itself. The deleted row is in the source or the destination column,
            // depending on its entity's side.
            if (!execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                             .arg(table, isSource ? QStringLiteral("source")
                                                  : QStringLiteral("destination")),
                         {id.row()}, error)) {
                return false;
            }
        }
    }
    // If the commit fails, m_open is still set and the transaction is rolled back.
    if (!execute(QStringLiteral("COMMIT"), {}, error)) return false;
    transaction.m_open = false;
    // Handed out after the commit, so a caller never gets row numbers from a save that was undone.
    // The caller may pass null if it does not need them.
    if (insertedRows) *insertedRows = rows;
    return true;
}

std::shared_ptr<void> HVXSQLiteStore::attachment(
    const QString& key, const std::function<std::shared_ptr<void>()>& make) {
    // Held while make runs, which is how concurrent first callers come to share one value. The
    // mutex is not recursive, so make must not call attachment() itself. Being separate from
    // m_lock, it does not hold up other threads' reads and saves meanwhile.
    std::lock_guard guard(m_attachmentsLock);
    std::shared_ptr<void>& value = m_attachments[key];
    // If make returns null, that null is returned but does not count as a value: the next call for
    // the key runs its make again.
    if (!value) value = make();
    return value;
}
