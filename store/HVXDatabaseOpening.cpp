// HVXDatabase: opening the store file, migrating an older one, the fatal alert, the store's
// modification date and the check for other applications holding the store.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

#include "HVXDataEntities.h"
#include "HVXDatabase.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

// Opens the store at the database's path, first rebuilding it in the current model when its schema
// version differs, and tells which applications hold it. openStore reads the version from the file
// and calls migrateStore on a mismatch; that fills a temporary store through copyStore, swaps it
// in by renames, and then the store object is opened on the result. The migration uses raw SQLite
// connections that are closed before the swap. The fatal alert handler and the move hook are
// shared by the whole process and guarded by one mutex. Application locks are flock locks on files
// beside the store, which isDatabaseFileOpen probes.
struct OpeningHooks {
    std::mutex lock;
    std::function<void(const HVXDatabaseFatalAlert&)> fatalAlert;
    std::function<bool(const QString&, const QString&)> moveFault;
};

// Built on first use, so a hook can be set during static initialization. Callers take the
// instance's lock before touching either function.
OpeningHooks& hooks() {
    static OpeningHooks instance;
    return instance;
}

QString localized(const char* text) { return QCoreApplication::translate("HVXDatabase", text); }

// Does not return. _Exit runs no destructors or exit handlers and need not flush C streams, so
// pending output is flushed by hand first or the logged reason could be lost.
void defaultFatalAlert(const HVXDatabaseFatalAlert& alert) {
    HVXLog(QStringLiteral("%1: %2").arg(alert.messageText, alert.informativeText));
    std::fflush(nullptr);
    std::_Exit(1);
}

void presentFatalAlert(const HVXError& error) {
    CDErrorLog(QStringLiteral("Unable to open database."), error);
    static const QString format = localized(
        "The Harmovexia database is either corrupt or was created by a newer version of "
        "Harmovexia. Please contact support to assist with this error.\n\nError: %@");
    HVXDatabaseFatalAlert alert;
    alert.messageText = localized("Unable to load the Harmovexia database");
    // replace edits in place, so it works on a copy; otherwise the first error's text would stay
    // in the static format and show up in later alerts.
    alert.informativeText = QString(format).replace(
        QStringLiteral("%@"),
        error.isNull() ? QStringLiteral("(null)") : error.localizedDescription());
    alert.buttonTitle = localized("Quit");
    alert.error = error;
    // The handler is copied under the lock and called after it is released. It may therefore run
    // for long, or set another handler itself, without blocking on the mutex, which is not
    // recursive.
    std::function<void(const HVXDatabaseFatalAlert&)> handler;
    {
        std::lock_guard<std::mutex> guard(hooks().lock);
        handler = hooks().fatalAlert;
    }
    (handler ? handler : defaultFatalAlert)(alert);
}

// rename replaces a file already at the new name in one step, and it works only within one file
// system, so callers keep both paths in the store's folder. A hook answering true makes the move
// fail with nothing renamed.
bool moveFile(const QString& from, const QString& to) {
    std::function<bool(const QString&, const QString&)> fault;
    {
        std::lock_guard<std::mutex> guard(hooks().lock);
        fault = hooks().moveFault;
    }
    if (fault && fault(from, to)) return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A failed open can still leave a handle that holds the message; the handle is null when SQLite
// could not allocate one. Call this before the connection is used again, because the message is
// that of its latest call.
HVXError sqliteFailure(sqlite3* database, const QString& what) {
    const QString reason =
        database ? QString::fromUtf8(sqlite3_errmsg(database)) : QStringLiteral("out of memory");
    return HVXError(HVXCocoaErrorDomain, HVXStoreOpenError,
                    {{HVXLocalizedDescriptionKey, QStringLiteral("%1: %2").arg(what, reason)}});
}

// A raw connection for the migration's own statements.
class Connection {
public:
    bool open(const QString& path, bool create, HVXError* error) {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database, flags, nullptr) !=
            SQLITE_OK) {
            HVXError::set(error, sqliteFailure(m_database, QStringLiteral("cannot open ") + path));
            return false;
        }
        sqlite3_busy_timeout(m_database, 10000);
        return true;
    }
    // A failed open may leave a handle too, so closing depends on the pointer and not on open's
    // result. Closing also rolls back an unfinished transaction, which the early returns of
    // copyStore rely on.
    ~Connection() {
        if (m_database) sqlite3_close_v2(m_database);
    }

    // Runs one statement; rows go to results when given.
    bool execute(const QString& sql, const QVariantList& parameters, HVXError* error,
                 QList<QVariantList>* results = nullptr) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_database, text.constData(), int(text.size()), &statement,
                               nullptr) != SQLITE_OK) {
            HVXError::set(error, sqliteFailure(m_database, sql));
            return false;
        }
        // Finalizes the statement on every return below. On failure the error text is read before
        // that, while it still belongs to the failed step.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
        // Parameters count from 0 here and from 1 in SQLite. Values that are neither null, bytes
        // nor text are bound as 64-bit integers, so a fractional number would not survive; the
        // callers here pass strings, byte arrays and integer keys.
        for (int i = 0; i < parameters.size(); ++i) {
            const QVariant& value = parameters[i];
            if (value.isNull()) {
                sqlite3_bind_null(statement, i + 1);
            } else if (value.typeId() == QMetaType::QByteArray) {
                // The byte array dies at the end of this branch, before the statement is stepped,
                // so SQLITE_TRANSIENT has SQLite take its own copy. The text branch does the same.
                const QByteArray bytes = value.toByteArray();
                sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()),
                                  SQLITE_TRANSIENT);
            } else if (value.typeId() == QMetaType::QString) {
                const QByteArray utf8 = value.toString().toUtf8();
                sqlite3_bind_text(statement, i + 1, utf8.constData(), int(utf8.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            }
        }
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) return true;
            if (step != SQLITE_ROW) {
                HVXError::set(error, sqliteFailure(m_database, sql));
                return false;
            }
            if (!results) continue;
            QVariantList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                    case SQLITE_INTEGER:
                        row << qlonglong(sqlite3_column_int64(statement, column));
                        break;
                    case SQLITE_TEXT:
                        row << QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                            sqlite3_column_bytes(statement, column));
                        break;
                    case SQLITE_NULL:
                        row << QVariant();
                        break;
                    // Blobs and floating-point values both arrive here; a float comes back as the
                    // bytes of its text form.
                    default:
                        row << QByteArray(
                            static_cast<const char*>(sqlite3_column_blob(statement, column)),
                            sqlite3_column_bytes(statement, column));
                }
            }
            results->append(row);
        }
    }

private:
    sqlite3* m_database = nullptr;
};

// A double quote inside the name is not escaped, so this is for entity, column and table names
// from the models, not for free text.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The schema version of an existing store file; none when nothing, or no store, is there.
std::optional<int> storeVersion(const QString& path) {
    const QFileInfo file(path);
    // An empty file counts as no store, so openStore skips migration and hands it straight to
    // HVXSQLiteStore::open.
    if (!file.exists() || file.isDir() || file.size() == 0) return std::nullopt;
    Connection connection;
    QList<QVariantList> tables;
    QList<QVariantList> version;
    if (!connection.open(path, false, nullptr) ||
        !connection.execute(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'Z_METADATA'"), {}, nullptr,
            &tables) ||
        tables.isEmpty() ||
        !connection.execute(QStringLiteral("PRAGMA user_version"), {}, nullptr, &version)) {
        // A file that cannot be opened or queried also gives no version. openStore then tries the
        // normal open, and a failure there is what gets reported.
        return std::nullopt;
    }
    return version.value(0).value(0).toInt();
}

// Columns of an entity's table in a model: Z_PK, attributes and stored to-one keys.
QStringList tableColumns(const HVXManagedObjectModel& model, const HVXEntityDescription& entity) {
    QStringList columns{QStringLiteral("Z_PK")};
    for (const HVXAttributeDescription& attribute : entity.attributes()) columns << attribute.name;
    for (const HVXRelationshipDescription& relationship : entity.relationships()) {
        // To-many relationships, and to-one relationships whose key the model keeps on the other
        // side, have no column here and must not appear in the INSERT lists.
        if (model.storesForeignKey(entity, relationship)) columns << relationship.name;
    }
    return columns;
}

QStringList joinTables(const HVXManagedObjectModel& model) {
    QStringList tables;
    for (const HVXEntityDescription& entity : model.entities()) {
        for (const HVXRelationshipDescription& relationship : entity.relationships()) {
            const HVXRelationshipDescription* inverse = model.inverse(entity, relationship);
            bool isSource = false;
            // Only many-to-many relationships have a join table to copy. Such a relationship is
            // met from both of its ends, and listing the table just at the end marked as source
            // keeps its rows from being inserted twice.
            if (!relationship.isToMany || !inverse || !inverse->isToMany) continue;
            const QString table = model.joinTable(entity, relationship, &isSource);
            if (isSource) tables << table;
        }
    }
    return tables;
}

// Copies every row of the source store into a new store of the current model at target; songs
// of the path layout get a file reference for their path.
bool copyStore(const QString& source, const HVXManagedObjectModel& sourceModel,
               const QString& target, const std::function<void(float)>& progress, HVXError* error) {
    {
        // Committed rows still in the log go into the file first.
        Connection connection;
        // Opened without the create flag, so a missing source is an error and not a new empty
        // file. The inner scope closes this connection before the store is attached below.
        if (!connection.open(source, false, error) ||
            !connection.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}, error)) {
            return false;
        }
    }
    const std::shared_ptr<const HVXManagedObjectModel> model = HVXDataModel();
    // Called to make the new file with its tables and metadata row, which the statements below
    // fill and update; the returned store is not kept.
    if (!HVXSQLiteStore::open(target, model, error)) return false;

    Connection connection;
    // One transaction covers all the inserts and updates that follow, so a failure at any point
    // commits none of them. The old store is attached as "old" on the same connection, which lets
    // SQLite copy rows between the two files directly.
    if (!connection.open(target, false, error) ||
        !connection.execute(QStringLiteral("ATTACH DATABASE ? AS old"), {source}, error) ||
        !connection.execute(QStringLiteral("BEGIN IMMEDIATE"), {}, error)) {
        return false;
    }
    QList<QVariantList> identifier;
    if (!connection.execute(
            QStringLiteral("SELECT value FROM old.Z_METADATA WHERE key = 'identifier'"), {}, error,
            &identifier)) {
        return false;
    }
    if (identifier.isEmpty() || identifier[0][0].toString().isEmpty()) {
        HVXError::set(
            error, HVXCocoaErrorDomain, HVXStoreOpenError,
            {{HVXLocalizedDescriptionKey, QStringLiteral("The store has no identifier.")}});
        return false;
    }
    // The identifier stays, so object-ID URIs kept elsewhere still find their objects.
    if (!connection.execute(
            QStringLiteral("UPDATE Z_METADATA SET value = ? WHERE key = 'identifier'"),
            {identifier[0][0].toString()}, error)) {
        return false;
    }

    QList<QVariantList> songPaths;
    const HVXEntityDescription* oldSong = sourceModel.entity(HVXSongEntityName);
    // Decided from the source model alone: without a Song entity or a path attribute, songPaths
    // stays empty and the bookmark loop does nothing. The paths are read up front because their
    // number is part of the progress total.
    const bool pathSongs = oldSong && oldSong->attribute(QStringLiteral("path"));
    if (pathSongs && !connection.execute(QStringLiteral("SELECT Z_PK, path FROM old.Song"), {},
                                         error, &songPaths)) {
        return false;
    }
    const QStringList joins = joinTables(*model);
    const qint64 steps = model->entities().size() + joins.size() + songPaths.size();
    qint64 done = 0;
    float reported = 0;
    auto advance = [&] {
        const float fraction = float(++done) / float(std::max<qint64>(steps, 1));
        // Reports are thinned to steps of about one percent. With 1000 steps each adds 0.001, so
        // roughly every tenth call reaches progress; the last step reports whatever its distance
        // from the previous one.
        if (fraction - reported >= 0.01f || done == steps) {
            reported = fraction;
            progress(fraction);
        }
    };

    for (const HVXEntityDescription& entity : model->entities()) {
        const HVXEntityDescription* old = sourceModel.entity(entity.name());
        if (!old) continue;
        const QStringList oldColumns = tableColumns(sourceModel, *old);
        QStringList columns;
        // Columns found in both models are copied, the rest keep the new table's defaults. With
        // Z_PK, a, b in the old model and Z_PK, b, c in the new one, the list is "Z_PK", "b". Z_PK
        // is in both, so the list is never empty and rows keep their keys, on which the to-one
        // columns, join tables and bookmark updates depend.
        for (const QString& column : tableColumns(*model, entity)) {
            if (oldColumns.contains(column)) columns << quoted(column);
        }
        const QString list = columns.join(QStringLiteral(", "));
        if (!connection.execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM old.%1")
                                    .arg(quoted(entity.name()), list),
                                {}, error)) {
            return false;
        }
        advance();
    }
    for (const QString& table : joins) {
        if (!connection.execute(QStringLiteral("INSERT INTO main.%1 (source, destination) "
                                               "SELECT source, destination FROM old.%1")
                                    .arg(quoted(table)),
                                {}, error)) {
            return false;
        }
        advance();
    }
    for (const QVariantList& row : songPaths) {
        const QString path =
            row.value(1).typeId() == QMetaType::QString ? row[1].toString() : QString();
        // A song without a path, with a missing file or with no obtainable bookmark keeps its
        // copied row and does not stop the migration; a failed UPDATE does. Skipped songs still
        // count as a step.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            HVXError bookmarkError;
            const QByteArray data = HVXFileBookmark::bookmarkData(path, &bookmarkError);
            if (data.isEmpty()) {
                HVXLog(QStringLiteral("Unable to get bookmark data for %1 while migrating to new "
                                      "database format: %2")
                           .arg(QUrl::fromLocalFile(path).toString(),
                                bookmarkError.localizedDescription()));
            } else if (!connection.execute(
                           QStringLiteral("UPDATE main.Song SET bookmarkData = ? WHERE Z_PK = ?"),
                           {data, row[0]}, error)) {
                return false;
            }
        }
        advance();
    }
    // The order matters: SQLite refuses to detach a database inside a transaction.
    return connection.execute(QStringLiteral("COMMIT"), {}, error) &&
           connection.execute(QStringLiteral("DETACH DATABASE old"), {}, error);
}

void removeFiles(const QStringList& paths) {
    for (const QString& path : paths) QFile::remove(path);
}

}  // namespace

// An empty function brings back the default, which ends the process. With a handler that returns,
// openStore goes on to return null.
void HVXDatabase::setFatalAlertHandler(std::function<void(const HVXDatabaseFatalAlert&)> handler) {
    std::lock_guard<std::mutex> guard(hooks().lock);
    hooks().fatalAlert = std::move(handler);
}

// The hook is asked before each rename of the swap, including the one that puts the old store
// back, so it can fail any of them by its paths.
void HVXDatabase::setFileMoveFaultHook(
    std::function<bool(const QString& from, const QString& to)> shouldFail) {
    std::lock_guard<std::mutex> guard(hooks().lock);
    hooks().moveFault = std::move(shouldFail);
}

// Failures of migration and of the open itself go through fail, which raises the alert when fatal
// is set. A missing model or folder returns null without an alert.
std::shared_ptr<HVXSQLiteStore> HVXDatabase::openStore(bool fatal, HVXError* error) {
    const std::shared_ptr<const HVXManagedObjectModel> model = managedObjectModel();
    if (!model) {
        HVXLog(QStringLiteral("%1 No model to generate a store from")
                   .arg("-[HVXDatabase persistentStoreCoordinator]"));
        return nullptr;
    }
    const QString storePath = path();
    const QString folder = QFileInfo(storePath).absolutePath();
    // A fresh account may lack ~/.local/share itself, so the parents are made as well.
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        HVXError folderError(HVXCocoaErrorDomain, HVXFileWriteUnknownError,
                             {{HVXLocalizedDescriptionKey,
                               QStringLiteral("Cannot create the folder %1").arg(folder)}});
        HVXLog(QStringLiteral("Error creating application support directory at %1 : %2")
                   .arg(folder, folderError.localizedDescription()));
        HVXError::set(error, folderError);
        return nullptr;
    }
    // Must be noted before the open below, which creates the file.
    const bool newBlendoraStore = QFileInfo(storePath).fileName() == BLENDORA_DB_NAME +
                                                                         QLatin1Char('.') +
                                                                         HVXDatabaseFileExtension &&
                                  !QFileInfo::exists(storePath);
    auto fail = [&](const HVXError& failure) -> std::shared_ptr<HVXSQLiteStore> {
        HVXError::set(error, failure);
        if (fatal) presentFatalAlert(failure);
        return nullptr;
    };

    const std::optional<int> version = storeVersion(storePath);
    // Any difference counts, so a store from a newer version goes to migrateStore too and is
    // refused there if no model for its version is found.
    if (version && *version != model->version()) {
        HVXError migrationError;
        if (!migrateStore(&migrationError)) return fail(migrationError);
    }
    HVXError openError;
    std::shared_ptr<HVXSQLiteStore> store = HVXSQLiteStore::open(storePath, model, &openError);
    if (!store) {
        HVXLog(QStringLiteral("Unable to open database at %1").arg(storePath));
        return fail(openError);
    }
    // Reached only after a successful open, so a failed attempt leaves the stored sync date as it
    // was.
    if (newBlendoraStore) {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(HVXDatabaseLastSyncedHVXDBModificationDateKey);
        defaults.synchronize();
    }
    return store;
}

bool HVXDatabase::migrateStore(HVXError* error) {
    HVXNotificationCenter& center = HVXNotificationCenter::defaultCenter();
    center.post(HVXDatabaseMigrationWillBeginNotification, this);
    const QString storePath = path();
    const int version = storeVersion(storePath).value_or(-1);
    // A store already at the current version has nothing to migrate from and ends in the same
    // failure as an unknown version. An unreadable version is looked up as -1.
    const std::shared_ptr<const HVXManagedObjectModel> sourceModel =
        version == HVXDataModelVersion ? nullptr : HVXDataModelWithVersion(version);
    if (!sourceModel) {
        HVXLog(QStringLiteral("Database migration failed. Unable to load source data model for "
                              "store metadata: {user_version = %1}")
                   .arg(version));
        HVXError::set(
            error, HVXDatabaseBundleIdentifier, 0,
            {{HVXLocalizedDescriptionKey, QStringLiteral("Unable to load source data model.")}});
        return false;
    }

    // In the store's own folder, so the later rename stays within one file system. The random UUID
    // keeps the name from meeting a leftover of an earlier migration.
    const QString temporary = QFileInfo(storePath).absolutePath() + QStringLiteral("/.") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) +
                              QStringLiteral(".migrating");
    const QStringList temporaryFiles{temporary, temporary + QStringLiteral("-wal"),
                                     temporary + QStringLiteral("-shm")};
    HVXError migrationError;
    const bool copied = copyStore(
        storePath, *sourceModel, temporary,
        [&](float fraction) {
            center.post(HVXDatabaseMigrationDidProgressNotification, this,
                        {{HVXDatabaseMigrationProgressKey, fraction}});
        },
        &migrationError);
    if (!copied) {
        removeFiles(temporaryFiles);
        HVXLog(QStringLiteral("Unable to migrate database: %1")
                   .arg(migrationError.localizedDescription()));
        HVXError::set(error, migrationError);
        return false;
    }

    // For a store /d/x.db the old file becomes /d/x.db.old, replacing one left from before, and
    // the side files are /d/x.db-wal and /d/x.db-shm.
    const QString oldPath = storePath + QStringLiteral(".old");
    const QString suffix = QFileInfo(storePath).suffix();
    const QString sidePrefix = storePath.left(storePath.size() - suffix.size()) + suffix;
    const QStringList sideFiles{sidePrefix + QStringLiteral("-wal"),
                                sidePrefix + QStringLiteral("-shm")};
    const HVXError moveError(
        HVXCocoaErrorDomain, HVXFileWriteUnknownError,
        {{HVXLocalizedDescriptionKey, QStringLiteral("The store files could not be swapped.")}});
    if (!moveFile(storePath, oldPath)) {
        HVXLog(
            QStringLiteral("Unable to rename old (migrated) database file at %1").arg(storePath));
        removeFiles(temporaryFiles);
        HVXError::set(error, moveError);
        return false;
    }
    // The old file's log and index are deleted only once the new file is in place, so a failed
    // move leaves the old store whole.
    if (!moveFile(temporary, storePath)) {
        // Undoes the first rename, so the store is back under its own name beside its untouched
        // log.
        moveFile(oldPath, storePath);
        HVXLog(QStringLiteral("Unable to move migrated database file at %1 into place.")
                   .arg(temporary));
        removeFiles(temporaryFiles);
        HVXError::set(error, moveError);
        return false;
    }
    // These carry the store's name but belong to the old file, so they must not stay beside the
    // new one. The finish notification and m_didMigrate follow only on this path; failures are
    // reported through the error.
    removeFiles(sideFiles);
    removeFiles({oldPath, temporary + QStringLiteral("-wal"), temporary + QStringLiteral("-shm")});
    m_didMigrate = true;
    center.post(HVXDatabaseMigrationDidFinishNotification, this);
    return true;
}

QDateTime HVXDatabase::HVXDatabaseLastModificationDate() {
    const QString storePath = HVXDatabaseURL().toLocalFile();
    const QFileInfo file(storePath);
    if (!file.exists()) return {};
    // Saves land in the write-ahead log until it is checkpointed.
    QDateTime date = file.lastModified();
    // The later of the two dates wins: a file saved at 10:00 with a log written at 10:05 gives
    // 10:05.
    const QFileInfo log(storePath + QStringLiteral("-wal"));
    if (log.exists() && log.lastModified() > date) date = log.lastModified();
    return date;
}

namespace {

struct ApplicationLock {
    int descriptor = -1;
    QString path;
    ~ApplicationLock() {
        // A negative descriptor means the lock was never won, and the file may be another
        // process's, so it is left alone. Otherwise the name is removed before the close: once the
        // lock is released, another process could take the file and lose its name.
        if (descriptor < 0) return;
        QFile::remove(path);
        ::close(descriptor);
    }
};

// Locks sit beside the store, so applications see each other only when they use the same store
// folder.
QString lockFolder() {
    return QFileInfo(HVXDatabase::HVXDatabaseURL().toLocalFile()).absolutePath();
}

}  // namespace

// The lock lasts as long as the returned pointer or a copy of it; although typed void, it still
// runs ApplicationLock's destructor. The identifier becomes a file name, hence no slash and not
// empty. Null also means that the lock is already held, since the attempt does not wait.
std::shared_ptr<void> HVXDatabase::holdApplicationLock(const QString& identifier) {
    const QString folder = lockFolder();
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || !QDir().mkpath(folder)) {
        return nullptr;
    }
    auto lock = std::make_shared<ApplicationLock>();
    lock->path = folder + QLatin1Char('/') + identifier + QStringLiteral(".lock");
    lock->descriptor =
        ::open(QFile::encodeName(lock->path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock->descriptor < 0) return nullptr;
    if (::flock(lock->descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock->descriptor);
        // Keeps the destructor from deleting the lock file of the process that holds it.
        lock->descriptor = -1;
        return nullptr;
    }
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    // Truncating comes after the lock is won, or it would wipe the holder's name. It is needed
    // because a file left by a killed process may contain a longer name. If writing fails, the
    // lock itself still holds.
    if (::ftruncate(lock->descriptor, 0) != 0 ||
        ::write(lock->descriptor, name.constData(), size_t(name.size())) != name.size()) {
        HVXLog(QStringLiteral("Unable to write the application lock %1").arg(lock->path));
    }
    return lock;
}

bool HVXDatabase::isDatabaseFileOpen() {
    const QDir folder(lockFolder());
    const QStringList locks = folder.entryList({QStringLiteral("*.lock")}, QDir::Files, QDir::Name);
    for (const QString& fileName : locks) {
        const QString identifier = fileName.chopped(5);
        // flock belongs to the open file and not to the process, so a lock held by this very
        // process would look like someone else's when opened again here.
        if (identifier == HVXDatabaseBundleIdentifier) continue;
        const int descriptor =
            ::open(QFile::encodeName(folder.filePath(fileName)).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) continue;
        // A shared request fails while a holder has the exclusive lock. A file left by a killed
        // process carries no lock, since the kernel dropped it with the process, and is passed
        // over. A lock won by this probe ends with the close below.
        const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0;
        char name[256];
        const ssize_t length = held ? ::read(descriptor, name, sizeof name) : 0;
        ::close(descriptor);
        if (!held) continue;
        if (identifier == QLatin1String("com.harmovexia.Tallyglass") ||
            identifier == QLatin1String("com.harmovexia.Blendora")) {
            return true;
        }
        if (identifier == QLatin1String("com.harmovexia.application")) {
            // The bytes have no terminating zero, so the length read bounds them. A failed or
            // empty read gives an empty name, which matches neither version and so answers true.
            const QString localizedName = QString::fromUtf8(name, length > 0 ? int(length) : 0);
            // Answers for the whole search, even when false. In the case-sensitive name order of
            // the listing, the Blendora and Tallyglass locks come before this one, so they have
            // been tested already.
            return localizedName != QLatin1String("Harmovexia 3") &&
                   localizedName != QLatin1String("Harmovexia 4");
        }
    }
    return false;
}
