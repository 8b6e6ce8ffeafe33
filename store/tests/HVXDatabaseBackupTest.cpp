/*
 * Checks the copying of a store in use into a single backup file, and the removal of what killed
 * copies leave behind. The fixture writes a store through its own SQLite connection and keeps that
 * open, so that the rows stay in the write-ahead log while HVXBackupStoreFile reads them. A copy
 * grows under the name HVXTemporaryBackupPath gives and has the target's name only once it is
 * complete. The tests therefore look at both names after success, failure, a stop and a kill, and
 * read finished copies back through a separate connection.
 */
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/HVXEarlierRunLeftovers.h"
#include "store/HVXDatabaseBackup.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXDatabaseBackupTest : public HVXTemporaryFolderTest {
protected:
    // Only the name is set here; there is no store until a test calls writeRows().
    void SetUp() override { m_storePath = path(QStringLiteral("Collection10.hvxdb")); }
    // Closing a null connection does nothing in SQLite, so tests that write no store need no
    // special case. Closing earlier would let SQLite move the log into the main file and delete
    // it.
    void TearDown() override { sqlite3_close(m_writer); }

    // A store in WAL mode whose rows stay in the log: the writer stays open and never
    // checkpoints, as the running program's connection does between checkpoints.
    void writeRows(int rows, int blobBytes = 16) {
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_storePath).constData(), &m_writer), SQLITE_OK);
        // The recursive query counts from 1 to the number of rows, and zeroblob gives each row its
        // size, so a test can choose how large the store gets.
        const QString statements =
            QStringLiteral(
                "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                "CREATE TABLE Song (name TEXT, data BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Song SELECT 'Song ' || i, zeroblob(%2) FROM n;")
                .arg(rows)
                .arg(blobBytes);
        ASSERT_EQ(
            sqlite3_exec(m_writer, statements.toUtf8().constData(), nullptr, nullptr, nullptr),
            SQLITE_OK);
    }

    static QString scalar(const QString& path, const char* query) {
        // Gives a null string when the query cannot be prepared or has no row, which lets a test
        // tell a missing table from a count of 0. Opening read-only keeps the check from creating
        // a file that is not there.
        sqlite3* database = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_stmt* statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(database, query, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and goes with sqlite3_finalize, so it is copied
            // first.
            result =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return result;
    }

    QStringList files() const {
        // Hidden files are listed because the temporary copies have names that start with a dot.
        // Subfolders are left out, so the extra copies the tests put there do not show.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString m_storePath;
    sqlite3* m_writer = nullptr;
};

TEST_F(HVXDatabaseBackupTest, CopyHoldsTheRowsStillInTheLogAndOpensAlone) {
    writeRows(500);
    ASSERT_GT(QFileInfo(m_storePath + "-wal").size(), 0);
    // The fault this mends: the main file alone lacks every row.
    QDir().mkpath(path("raw"));
    ASSERT_TRUE(QFile::copy(m_storePath, path("raw/copy.hvxdb")));
    // CREATE TABLE is itself still in the log, so the query finds no table and gives an empty
    // string rather than 0.
    ASSERT_TRUE(scalar(path("raw/copy.hvxdb"), "SELECT count(*) FROM Song").isEmpty());
    const QString target = path("Collection10.hvxdb.2024-03-15.backup");

    HVXError error;
    ASSERT_TRUE(HVXBackupStoreFile(m_storePath, target, &error))
        << error.localizedDescription().toStdString();

    // The copy alone, away from the store's side files.
    const QString alone = path("alone/copy.hvxdb");
    QDir().mkpath(path("alone"));
    ASSERT_TRUE(QFile::copy(target, alone));
    EXPECT_EQ(scalar(alone, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(alone, "SELECT count(*) FROM Song"), "500");
    // The -shm and -wal files belong to the store, whose writer is still open; the backup itself
    // must have none.
    EXPECT_EQ(files(),
              (QStringList{"Collection10.hvxdb", "Collection10.hvxdb-shm", "Collection10.hvxdb-wal",
                           "Collection10.hvxdb.2024-03-15.backup"}))
        << "no temporary file is left";
}

TEST_F(HVXDatabaseBackupTest, FailuresLeaveNoBackupAndAnExistingOneAlone) {
    writeRows(10);
    const QString target = path("Collection10.hvxdb.2024-03-15.backup");
    QFile existing(target);
    // The recognisable content shows afterwards that the refused copy did not replace it.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier backup");
    existing.close();
    QFile garbage(path("garbage.hvxdb"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    const QString other = path("Collection10.hvxdb.2024-03-16.backup");

    struct Case {
        const char* name;
        QString store;
        QString target;
        qint64 code;
    };
    // The store is good in the first and last row, so only the target can make those fail. The
    // middle two share a target that must not exist afterwards, neither under its own name nor
    // under the temporary one.
    const Case cases[] = {
        {"existing target", m_storePath, target, 516},
        {"missing store", path("missing.hvxdb"), other, HVXFileNoSuchFileError},
        {"not a store", garbage.fileName(), other, HVXFileReadCorruptFileError},
        {"folder missing", m_storePath, path("none/x.backup"), HVXFileWriteUnknownError},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HVXError error;
        EXPECT_FALSE(HVXBackupStoreFile(row.store, row.target, &error));
        // The code tells the causes apart for callers, and the text must be there for the user.
        EXPECT_EQ(error.code(), row.code);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "an earlier backup");
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(HVXTemporaryBackupPath(other)));
}

TEST_F(HVXDatabaseBackupTest, StoppedOrKilledCopyLeavesNothingNamedLikeABackup) {
    // About 12 MB: three steps or more.
    writeRows(12, 1 << 20);
    const QString target = path("Collection10.hvxdb.2024-03-15.backup");

    int steps = 0;
    HVXError error;
    // The callback returns true to go on. Its first call gives 1 < 2 and continues, its second
    // gives 2 < 2 and stops the copy. A caller tells a stop from a failure by the null error, as
    // both return false.
    EXPECT_FALSE(HVXBackupStoreFile(m_storePath, target, &error, [&] { return ++steps < 2; }));
    EXPECT_TRUE(error.isNull()) << "stopping is no error";
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(HVXTemporaryBackupPath(target)));

    // A real process is needed: SIGKILL lets no destructor or clean-up code run, so what is on
    // disk is what a killed program leaves.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int childSteps = 0;
        HVXBackupStoreFile(m_storePath, target, nullptr, [&] {
            if (++childSteps == 2) ::kill(::getpid(), SIGKILL);
            return true;
        });
        // Reached only if the copy ends before a second callback; the parent then sees a normal
        // exit and fails the test. _exit keeps the child from running the test program's own exit
        // handlers.
        _exit(0);
    }
    int status = 0;
    // Waiting comes before the look at the folder, so the child can no longer change it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const QString& name : files()) {
        EXPECT_FALSE(name.startsWith("Collection10.hvxdb") && name.endsWith(".backup"))
            << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(HVXTemporaryBackupPath(target))) << "the killed copy's own file";

    // The next copy clears what the killed one left.
    ASSERT_TRUE(HVXBackupStoreFile(m_storePath, target, &error));
    // The leftover must neither block the new copy nor mix with it: all 12 rows are there and the
    // temporary name is free again.
    EXPECT_FALSE(QFile::exists(HVXTemporaryBackupPath(target)));
    EXPECT_EQ(scalar(target, "SELECT count(*) FROM Song"), "12");
}

TEST_F(HVXDatabaseBackupTest, KilledCopiesOfEarlierRunsAreRemovedByTheirExactNames) {
    // One hour before this process started, given twice because utimensat takes the access time
    // and then the modification time.
    const timespec beforeThisRun[2] = {{HVXProcessStartTime().toSecsSinceEpoch() - 3600, 0},
                                       {HVXProcessStartTime().toSecsSinceEpoch() - 3600, 0}};
    // The time is set after the file is closed, since writing would move it to now again. Files
    // without it count as made by this run.
    const auto leave = [&](const QString& name, bool earlierRun) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        if (earlierRun)
            EXPECT_EQ(
                ::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), beforeThisRun, 0),
                0);
    };
    const QString killed = QStringLiteral(".Collection10.hvxdb.2024-01-02.backup.partial");
    // Three rows match by name and age. The others each miss one condition: made during this run
    // and so perhaps still in use, another store's prefix, text after the suffix, or a finished
    // backup.
    const struct {
        QString name;
        bool earlierRun;
        bool removed;
    } rows[] = {
        {killed, true, true},
        {killed + "-journal", true, true},
        {killed + "-wal", true, true},
        {QStringLiteral(".Collection10.hvxdb.2024-01-03.backup.partial"), false, false},
        {QStringLiteral(".Other.hvxdb.2024-01-02.backup.partial"), true, false},
        {QStringLiteral(".Collection10.hvxdb.2024-01-02.backup.partial-other"), true, false},
        {QStringLiteral("Collection10.hvxdb.2024-01-02.backup"), true, false},
    };
    for (const auto& row : rows) leave(row.name, row.earlierRun);
    // The count takes in the side files, not only the copy itself.
    EXPECT_EQ(HVXRemoveKilledBackupCopies(folder(), QStringLiteral("Collection10.hvxdb."),
                                          QStringLiteral(".backup")),
              3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Exactly one of the two must hold: a file is either still there or was to be removed.
        EXPECT_NE(QFile::exists(path(row.name)), row.removed);
    }
}

}  // namespace

TEST_F(HVXDatabaseBackupTest, LinksAtTheCopysNamesAreNeverWrittenThrough) {
    writeRows(10);
    const QString victim = path("victim");
    const auto plantVictim = [&] {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("the other user's file");
    };
    const QString target = path("Collection10.hvxdb.2024-05-01.backup");
    const QString temporary = HVXTemporaryBackupPath(target);
    // Links at the temporary names are cleared away and the copy succeeds. A link at the target's
    // name counts as an existing target and refuses the copy.
    const struct {
        const char* name;
        QStringList links;  // names made links to the victim
        bool copied;
    } cases[] = {
        {"the temporary name and its logs",
         {temporary, temporary + "-journal", temporary + "-wal", temporary + "-shm"},
         true},
        {"the target's name", {target}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        plantVictim();
        // The second argument is the link's name and the first is what it points to, so a write
        // through any of these names would change the victim.
        for (const QString& link : row.links) ASSERT_TRUE(QFile::link(victim, link));
        HVXError error;
        EXPECT_EQ(HVXBackupStoreFile(m_storePath, target, &error), row.copied)
            << error.localizedDescription().toStdString();
        QFile kept(victim);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the other user's file");
        if (row.copied) EXPECT_EQ(scalar(target, "SELECT count(*) FROM Song"), "10");
        // Removes the copy or the link, not the file a link points to, and so frees the name for
        // what follows.
        QFile::remove(target);
    }

    // Something in the temporary name's way that cannot be removed refuses the copy, saying so.
    ASSERT_TRUE(QDir().mkpath(temporary + "/held"));
    // The temporary name is now a folder with another folder in it, which removing a file or an
    // empty folder does not clear.
    HVXError error;
    EXPECT_FALSE(HVXBackupStoreFile(m_storePath, target, &error));
    EXPECT_TRUE(error.localizedDescription().contains("cannot be removed"))
        << error.localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Another user's file taking a log's name while the copy runs: the failure names it.
TEST_F(HVXDatabaseBackupTest, AnotherUsersFileAtALogsNameIsNamedAsTheReason) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user";
    // 2000 rows of 4096 bytes, about 8 MB, so that there is still work to do when the callback
    // first runs.
    writeRows(2000, 4096);
    const QString target = path("Collection10.hvxdb.2024-05-02.backup");
    const QString journal = HVXTemporaryBackupPath(target) + "-journal";
    // The folder is made from within the copy, at the first callback, because names already taken
    // at the start are dealt with before copying. The flag keeps later calls from making it again.
    bool planted = false;
    const auto plant = [&] {
        if (!planted) {
            planted = true;
            // A folder: no user's open of it as a file succeeds, not even the superuser's.
            EXPECT_TRUE(QDir().mkdir(journal));
            // This owner is the one the expected message names as nobody.
            EXPECT_EQ(::chown(QFile::encodeName(journal).constData(), 65534, 65534), 0);
        }
        // Going on rather than stopping means the failure has to come from the copy itself, with
        // an error set.
        return true;
    };
    HVXError error;
    EXPECT_FALSE(HVXBackupStoreFile(m_storePath, target, &error, plant));
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("cannot write the backup: a file of another user (nobody) is in the "
                             "way: %1")
                  .arg(journal));
    EXPECT_FALSE(QFileInfo::exists(target));
}
