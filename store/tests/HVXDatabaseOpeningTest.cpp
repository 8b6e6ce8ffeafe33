/*
 * Checks what opening a database does with the store file it finds: an older layout is migrated, a
 * failed migration puts the old store back, and an unreadable store raises the fatal alert and
 * stays as it was. It also checks which held application locks count as an open database. The
 * tests prepare files with plain SQLite, ask HVXDatabase for its context, where null means the
 * opening failed, and read the file again. The fixture records alerts and migration notices in
 * lists, in the order they come, which the tests compare.
 */
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataEntities.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Runs statements on a store file without checkpointing its log on close, so rows stay in the
// write-ahead log as after a crash or a still-running writer.
void executeKeepingLog(const QString& path, const QStringList& statements) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &database), SQLITE_OK);
    // By default SQLite moves the log into the main file and deletes it when the last connection
    // closes.
    sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (const QString& statement : statements) {
        char* message = nullptr;
        EXPECT_EQ(
            sqlite3_exec(database, statement.toUtf8().constData(), nullptr, nullptr, &message),
            SQLITE_OK)
            << statement.toStdString() << ": " << (message ? message : "");
        // The message is set only when a statement fails; freeing null does nothing.
        sqlite3_free(message);
    }
    sqlite3_close(database);
}

// Gives -1 when the query cannot run or has no row. That also holds for a file that is no store,
// so values read before and after an opening can be compared there too.
qint64 scalar(const QString& path, const QString& query) {
    sqlite3* database = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &database);
    sqlite3_stmt* statement = nullptr;
    qint64 result = -1;
    if (sqlite3_prepare_v2(database, query.toUtf8().constData(), -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return result;
}

class HVXDatabaseOpeningTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        m_storePath = path(QStringLiteral("Library.hvxdb"));
        // The handler belongs to the class, not to one database, and replaces the default one,
        // which ends the process. It captures this test, so TearDown has to take it out again.
        HVXDatabase::setFatalAlertHandler(
            [this](const HVXDatabaseFatalAlert& alert) { m_alerts.append(alert); });
        m_observer = HVXNotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const HVXNotification& notification) {
                // Only notices of the migration are kept, so that a test can demand an empty list
                // for a store that needs none.
                if (!notification.name().startsWith(QLatin1String("HVXDatabaseMigration"))) {
                    return;
                }
                m_notices.append(notification.name());
                if (notification.name() == HVXDatabaseMigrationDidProgressNotification) {
                    m_progress.append(
                        notification.userInfo().value(HVXDatabaseMigrationProgressKey).toFloat());
                }
                if (notification.name() == HVXDatabaseMigrationDidFinishNotification) {
                    // The folder is listed at the moment the end is announced. A listing made
                    // later could not show whether the clean-up came before the notice or after
                    // it.
                    m_filesAtFinish = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
                }
            });
    }
    void TearDown() override {
        HVXDatabase::setFatalAlertHandler(nullptr);
        // The hook also captures the test and would make file moves fail in the tests that follow.
        HVXDatabase::setFileMoveFaultHook(nullptr);
    }

    // A store of the older layout: a library with three songs whose files are kept as paths,
    // every row still in the write-ahead log.
    void makePathStore() {
        HVXError error;
        // Opening with the older model creates its tables; the rows are then added with plain SQL.
        ASSERT_TRUE(HVXSQLiteStore::open(m_storePath,
                                         HVXDataModelWithVersion(HVXDataModelPathVersion), &error))
            << error.localizedDescription().toStdString();
        QStringList statements{QStringLiteral(
            "INSERT INTO Collection (Z_PK, name, isLibrary) VALUES (1, 'Library', 1)")};
        // Each song gets a real file, a row that names it by path, and a link to collection 1. The
        // files have to exist because the migration makes file references out of the paths.
        for (int i = 1; i <= 3; ++i) {
            QFile audio(path(QStringLiteral("song%1.mp3").arg(i)));
            ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
            audio.write("audio");
            m_songPaths.append(audio.fileName());
            statements << QStringLiteral(
                              "INSERT INTO Song (Z_PK, name, path) VALUES (%1, 'Song %1', '%2')")
                              .arg(i)
                              .arg(audio.fileName())
                       << QStringLiteral("INSERT INTO Collection_songs VALUES (1, %1)").arg(i);
        }
        executeKeepingLog(m_storePath, statements);
        // Makes sure the rows did not reach the main file alone; otherwise the tests would say
        // nothing about the log.
        ASSERT_GT(QFileInfo(m_storePath + QStringLiteral("-wal")).size(), 0);
    }
    std::shared_ptr<HVXDatabase> store() {
        // Each call makes a new database object on the same file, as a new start of the program
        // would.
        return std::make_shared<HVXDatabase>(QUrl::fromLocalFile(m_storePath));
    }
    QStringList strayFiles() {
        // What remains is what an opening should have cleared away. Library.hvxdb and
        // Library.hvxdb-wal are dropped from the list, while Library.hvxdb.old stays in it, as
        // does a temporary file under any other name.
        QStringList files = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QString& name) {
            return name.startsWith(QLatin1String("Library.hvxdb")) &&
                   !name.endsWith(QLatin1String(".old"));
        });
        files.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".mp3")); });
        return files;
    }

    QString m_storePath;
    QStringList m_songPaths;
    QList<HVXDatabaseFatalAlert> m_alerts;
    QStringList m_notices;
    QList<float> m_progress;
    QStringList m_filesAtFinish;
    HVXNotificationObserver m_observer;
};

TEST_F(HVXDatabaseOpeningTest, OlderStoreIsMigratedWithItsLoggedRowsAndFileReferences) {
    makePathStore();
    const qint64 identifierRows =
        scalar(m_storePath, QStringLiteral("SELECT count(*) FROM Z_METADATA"));
    // An older store without this row is refused, as a case further down shows, so the row has to
    // be there for the migration to succeed.
    ASSERT_EQ(identifierRows, 1);
    auto database = store();
    ASSERT_TRUE(database->managedObjectContext());
    EXPECT_TRUE(m_alerts.isEmpty());
    EXPECT_TRUE(database->didMigrateFromEarlierVersion());

    // At least the beginning, one progress notice and the end.
    ASSERT_GE(m_notices.size(), 3);
    EXPECT_EQ(m_notices.first(), HVXDatabaseMigrationWillBeginNotification);
    EXPECT_EQ(m_notices.last(), HVXDatabaseMigrationDidFinishNotification);
    EXPECT_EQ(m_notices.count(HVXDatabaseMigrationDidProgressNotification), m_progress.size());
    // Progress may repeat a value but not fall back, and it ends at 1.
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    EXPECT_FLOAT_EQ(m_progress.last(), 1.0f);
    const QStringList expected{QStringLiteral("Library.hvxdb"), QStringLiteral("song1.mp3"),
                               QStringLiteral("song2.mp3"), QStringLiteral("song3.mp3")};
    EXPECT_EQ(m_filesAtFinish, expected) << "no old file, no stale log or index, no temporary file";

    QStringList paths;
    for (const auto& song : database->allSongs()) {
        paths.append(song->path());
        EXPECT_FALSE(song->bookmarkData().isEmpty());
    }
    // The order of the songs is not part of the check; the recorded paths are in name order
    // already.
    paths.sort();
    EXPECT_EQ(paths, m_songPaths);
    EXPECT_EQ(database->libraryCollection()->songs().size(), 3);

    // Only notices of the second opening are to count. The first database is still open at this
    // point.
    m_notices.clear();
    auto current = store();
    ASSERT_TRUE(current->managedObjectContext());
    EXPECT_TRUE(m_notices.isEmpty()) << "a current store opens without notices";
    EXPECT_FALSE(current->didMigrateFromEarlierVersion());
}

TEST_F(HVXDatabaseOpeningTest, FailedFinalMoveKeepsTheOldStoreWhole) {
    makePathStore();
    // Returning true makes a move fail. The condition picks the move that puts the new store in
    // place, but lets the one from the .old name through, as that one brings the old store back.
    HVXDatabase::setFileMoveFaultHook([this](const QString& from, const QString& to) {
        return to == m_storePath && from != m_storePath + QStringLiteral(".old");
    });
    auto database = store();
    EXPECT_FALSE(database->managedObjectContext());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_FALSE(database->didMigrateFromEarlierVersion());
    EXPECT_FALSE(m_notices.contains(HVXDatabaseMigrationDidFinishNotification));
    // The version and the three songs show that the old store is at its own path again, not merely
    // kept under another name.
    EXPECT_EQ(scalar(m_storePath, QStringLiteral("PRAGMA user_version")), HVXDataModelPathVersion);
    EXPECT_EQ(scalar(m_storePath, QStringLiteral("SELECT count(*) FROM Song")), 3);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(HVXDatabaseOpeningTest, UnreadableStoresReachTheFatalAlertUntouched) {
    const struct {
        const char* name;
        std::function<void()> make;
        const char* description;  // of the alert's error; empty: any
    } cases[] = {
        {"newer version",
         [&] {
             // Makes a store with the current model first, so that the version number set next is
             // the only thing wrong with it.
             ASSERT_TRUE(HVXSQLiteStore::open(m_storePath, HVXDataModel(), nullptr));
             executeKeepingLog(m_storePath, {QStringLiteral("PRAGMA user_version = 11")});
         },
         "Unable to load source data model."},
        {"garbage bytes",
         [&] {
             QFile file(m_storePath);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Bytes without an SQLite header: both queries below give -1 before the opening and
             // must do so after it.
             file.write(QByteArray(8192, '\x5a'));
         },
         ""},
        {"older store missing a table",
         [&] {
             makePathStore();
             // The version still calls for a migration, which then meets a table that is not
             // there.
             executeKeepingLog(m_storePath, {QStringLiteral("DROP TABLE CuePoint")});
         },
         ""},
        {"older store without its identifier",
         [&] {
             makePathStore();
             executeKeepingLog(m_storePath, {QStringLiteral("DELETE FROM Z_METADATA")});
         },
         ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The side files go with the store, so that a log from the case before cannot be taken for
        // part of the next one.
        QFile::remove(m_storePath);
        QFile::remove(m_storePath + QStringLiteral("-wal"));
        QFile::remove(m_storePath + QStringLiteral("-shm"));
        m_alerts.clear();
        row.make();
        // Read before the opening, as these are the values the file must still have after it.
        const qint64 version = scalar(m_storePath, QStringLiteral("PRAGMA user_version"));
        const qint64 songs = scalar(m_storePath, QStringLiteral("SELECT count(*) FROM Song"));
        auto database = store();
        EXPECT_FALSE(database->managedObjectContext());
        ASSERT_EQ(m_alerts.size(), 1);
        const HVXDatabaseFatalAlert& alert = m_alerts.first();
        EXPECT_EQ(alert.messageText, QStringLiteral("Unable to load the Harmovexia database"));
        EXPECT_EQ(alert.buttonTitle, QStringLiteral("Quit"));
        EXPECT_TRUE(alert.informativeText.startsWith(
            QStringLiteral("The Harmovexia database is either corrupt")));
        // A row with an empty description checks only the fixed texts. Otherwise the error's own
        // text must also close the informative text, after a blank line.
        if (*row.description) {
            EXPECT_EQ(alert.error.localizedDescription(), QString::fromLatin1(row.description));
            EXPECT_TRUE(alert.informativeText.endsWith(QStringLiteral("\n\nError: ") +
                                                       QString::fromLatin1(row.description)));
        }
        // Lets go of the database before the file is read again.
        database.reset();
        EXPECT_EQ(scalar(m_storePath, QStringLiteral("PRAGMA user_version")), version);
        EXPECT_EQ(scalar(m_storePath, QStringLiteral("SELECT count(*) FROM Song")), songs);
        EXPECT_TRUE(strayFiles().isEmpty());
    }
}

TEST_F(HVXDatabaseOpeningTest, DefaultFatalAlertExitsWithStatusOne) {
    // In this style the test program is started anew for the exit check instead of only being
    // forked, which is the dependable way when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QFile file(m_storePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, '\x5a'));
    file.close();
    // Null brings the default handler back; the fixture's own would only record the alert and the
    // process would not end.
    HVXDatabase::setFatalAlertHandler(nullptr);
    // The empty pattern accepts any error output, so only the exit status counts.
    EXPECT_EXIT(store()->managedObjectContext(), testing::ExitedWithCode(1), "");
}

TEST_F(HVXDatabaseOpeningTest, RunningApplicationsAreFoundByTheirLocks) {
    const QString ownName = QCoreApplication::applicationName();
    // Three rows share one identifier and differ only in the name, and just the last of them
    // counts as open. The identifier alone therefore does not decide.
    const struct {
        const char* identifier;
        const char* name;
        bool open;
    } cases[] = {
        {"com.harmovexia.harmovexia", "Harmovexia", false},
        {"com.harmovexia.Blendora", "Blendora", true},
        {"com.harmovexia.Tallyglass", "Tallyglass", true},
        {"com.harmovexia.application", "Harmovexia 3", false},
        {"com.harmovexia.application", "Harmovexia 4", false},
        {"com.harmovexia.application", "Harmovexia 5", true},
        {"org.example.other", "Other", false},
    };
    // With a lock held from elsewhere every row would read as open, so the start has to be clear.
    EXPECT_FALSE(HVXDatabase::isDatabaseFileOpen());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The lock is taken under the name set at that moment. The program's own name is put back
        // before the question is asked, as it would be for another program's lock.
        QCoreApplication::setApplicationName(QString::fromLatin1(row.name));
        std::shared_ptr<void> lock =
            HVXDatabase::holdApplicationLock(QString::fromLatin1(row.identifier));
        QCoreApplication::setApplicationName(ownName);
        ASSERT_TRUE(lock);
        EXPECT_EQ(HVXDatabase::isDatabaseFileOpen(), row.open);
        // The lock lasts as long as this pointer. Letting it go inside the loop keeps one row from
        // answering for the next.
        lock.reset();
        EXPECT_FALSE(HVXDatabase::isDatabaseFileOpen()) << "released";
    }
}

}  // namespace
