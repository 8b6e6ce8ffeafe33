/*
 * Drives a HVXDatabaseController over a real store file and checks its autosave and dated backups,
 * its alerts when saves fail, collection order and song removal, and the update flag after a
 * migration. The fixture starts each test with an emptied store folder and a fixed clock, which
 * makes the backup names predictable. The tests call autosave themselves instead of waiting for
 * its timer, and call waitForBackup before they look at the backups. Saves are made to fail from
 * outside by a trigger on the store, so the controller runs its normal save path.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "HVXDatabaseControllerTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/managedobjects/HVXSQLiteStore.h"
#include "store/HVXDataEntities.h"

namespace {

// The ISO form pads month and day, so 15 March 2024 gives Collection10.hvxdb.2024-03-15.backup.
QString backupName(const QDate& date) {
    return QStringLiteral("Collection10.hvxdb.%1.backup").arg(date.toString(Qt::ISODate));
}

// Modal alerts of the store controller seen while it runs, answered by clicking the button
// whose title the script gives next.
class AlertAnswerer {
public:
    // The timer fires inside the event loop that a modal alert runs, which is how a click can come
    // while the controller's call is still blocked. Once the script is used up, a further alert is
    // left open and that call does not return.
    explicit AlertAnswerer(QStringList script) : m_script(std::move(script)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || m_script.isEmpty()) return;
            texts.append(box->text());
            // The answer is taken off the script before the click, so each entry serves one alert,
            // even when no button carries that title.
            const QString answer = m_script.takeFirst();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer) button->click();
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QStringList m_script;
    QTimer m_timer;
};

// Visibility is checked because a closed alert can still exist as a hidden top-level widget and
// must not be counted.
QList<QMessageBox*> openAlerts(const char* name) {
    QList<QMessageBox*> alerts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            alerts.append(qobject_cast<QMessageBox*>(widget));
    return alerts;
}

}  // namespace

TEST_F(HVXDatabaseControllerTest, AutosaveSavesOnlyChangesAndKeepsWeeklyBackups) {
    EXPECT_EQ(m_controller->autoSaveTimer().interval(), 300 * 1000);
    EXPECT_TRUE(m_controller->autoSaveTimer().isActive());
    EXPECT_FALSE(m_controller->autoSaveTimer().isSingleShot());

    // Taken from the controller's clock and not the system's: with 15 March 2024, a backup seven
    // days ago is named 2024-03-08.
    const QDate today = m_now.date();
    struct Row {
        const char* name;
        QList<int> backupDaysAgo;  // negative: in the future
        QStringList otherNames;    // files, or folders when ending in "/"
        bool changes;
        QList<int> expectedDaysAgo;
    };
    // These match *.backup but must neither count as backups nor be deleted: one has no date, one
    // has a word for it, one is a folder with a well-formed name, and one has an unpadded month
    // and day.
    const QStringList notBackups{"old-library.backup", "Collection10.hvxdb.old.backup",
                                 "Collection10.hvxdb.2024-03-01.backup/",
                                 "Collection10.hvxdb.2024-3-1.backup"};
    // The rows fix the rule: a save with changes makes a backup if no past one is younger than
    // seven days, and old ones are then cut to the newest two. So {5, 4, 3, 2, 1} gets no new one
    // and shrinks to {2, 1}, while {40, 30, 20, 10, 8} becomes {8, 0}. Without changes nothing is
    // made or removed.
    const Row rows[] = {
        {"a tick without changes", {}, {}, false, {}},
        {"no changes, months old", {90}, {}, false, {90}},
        {"the first save with changes", {}, {}, true, {0}},
        {"newest seven days old", {7}, {}, true, {7, 0}},
        {"newest six days old", {6}, {}, true, {6}},
        {"five recent ones", {5, 4, 3, 2, 1}, {}, true, {2, 1}},
        {"five old ones", {40, 30, 20, 10, 8}, {}, true, {8, 0}},
        {"names that are no backups", {6}, notBackups, true, {6}},
        {"only undated names", {}, notBackups, true, {0}},
        {"a future date does not block", {-3}, {}, true, {-3, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Writes whatever is still pending, so that row.changes alone decides whether autosave
        // finds something to save.
        ASSERT_TRUE(database().save());
        QDir folder(m_storeFolder);
        for (const QString& name :
             folder.entryList({"*.backup"}, QDir::AllEntries | QDir::Hidden)) {
            // Folders need their own removal, since QFile::remove does not delete a directory and
            // the one from notBackups would stay for the next row.
            if (QFileInfo(folder.filePath(name)).isDir())
                QDir(folder.filePath(name)).removeRecursively();
            else
                QFile::remove(folder.filePath(name));
        }
        // The files are empty and created now, so their age can be read from the name but not from
        // the file's own time.
        for (int days : row.backupDaysAgo)
            QFile(folder.filePath(backupName(today.addDays(-days)))).open(QIODevice::WriteOnly);
        for (const QString& name : row.otherNames) {
            if (name.endsWith('/'))
                folder.mkdir(name.chopped(1));
            else
                QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
        }
        if (row.changes) addSong(row.name);

        m_controller->autosave();
        m_controller->waitForBackup();

        EXPECT_FALSE(database().hasChanges());
        QStringList expected;
        for (int days : row.expectedDaysAgo) expected.append(backupName(today.addDays(-days)));
        for (const QString& name : row.otherNames)
            if (name.endsWith(".backup") || name.endsWith(".backup/"))
                expected.append(name.endsWith('/') ? name.chopped(1) : name);
        QStringList found = folder.entryList({"*.backup"}, QDir::AllEntries | QDir::Hidden);
        expected.sort();
        found.sort();
        EXPECT_EQ(found.join(' ').toStdString(), expected.join(' ').toStdString());
        EXPECT_TRUE(folder.exists("Collection10.hvxdb-wal")) << "the store's log is no backup";
    }
    // The backup made today holds the songs saved just before it.
    const QString todays = QDir(m_storeFolder).filePath(backupName(today));
    sqlite3* backup = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(todays).constData(), &backup, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(backup, "SELECT count(*) FROM Song", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // Each row starts by clearing the backups, so this one comes from the last row. Songs pile up
    // over the rows, and eight of the ten rows add one.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 8);
    sqlite3_finalize(statement);
    sqlite3_close(backup);
}

TEST_F(HVXDatabaseControllerTest, FailedSavesKeepTheChangesAlertOnceAndAskAtQuit) {
    auto window = std::make_unique<QWidget>();
    window->show();
    m_controller->setWindow(window.get());
    failSaves();
    addSong("kept");
    // Each tick fails twice, once through saveLibrary and once through autosave. The alert must be
    // up after the third tick, and the fourth must not open a second one.
    for (int tick = 1; tick <= 4; ++tick) {
        SCOPED_TRACE(tick);
        HVXError error;
        EXPECT_FALSE(m_controller->saveLibrary(&error));
        EXPECT_TRUE(error.localizedDescription().contains("disk is full"));
        m_controller->autosave();
        EXPECT_TRUE(database().hasChanges());
        EXPECT_EQ(openAlerts("autosaveFailureAlert").size(), tick >= 3 ? 1 : 0);
    }
    // value(0) gives null on an empty list, so a missing alert ends the test here instead of
    // crashing it.
    QMessageBox* alert = openAlerts("autosaveFailureAlert").value(0);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Your library could not be saved");
    EXPECT_TRUE(alert->informativeText().contains("database or disk is full"));
    grabBothLooks(*alert, "autosave-failure-alert");
    alert->close();
    QCoreApplication::processEvents();

    allowSaves();
    m_controller->autosave();
    EXPECT_FALSE(database().hasChanges());
    // The eight failed attempts neither lost the song nor stored it twice.
    EXPECT_EQ(database().allSongs().size(), 1);

    // Quitting while saves fail: Try Again until it works, or Quit Anyway.
    failSaves();
    addSong("at quit");
    {
        // The first answer leads to another failing save and so to a second alert, whose answer
        // ends the call with the changes still unsaved.
        AlertAnswerer answerer({"Try Again", "Quit Anyway"});
        m_controller->saveLibraryBeforeQuitting();
        EXPECT_EQ(answerer.texts, QStringList(2, "Your library could not be saved"));
        EXPECT_TRUE(database().hasChanges());
    }
    {
        AlertAnswerer answerer({"Try Again"});
        // The trigger can go only once an event loop runs, which is the alert's own. The first
        // save therefore fails, and the retry after the click succeeds.
        QTimer::singleShot(0, [this] { allowSaves(); });
        m_controller->saveLibraryBeforeQuitting();
        EXPECT_EQ(answerer.texts.size(), 1);
        EXPECT_FALSE(database().hasChanges());
    }
    EXPECT_EQ(database().allSongs().size(), 2);
}

TEST_F(HVXDatabaseControllerTest, CollectionOrderAndRemovalFromTheLibrary) {
    // Created out of order, so that the sorted result cannot come from the order of creation.
    for (qint16 index : {3, 1, 2}) addCollection(QString::number(index), index);
    const auto song = addSong("leaving");
    const auto staying = addSong("staying");
    QList<std::shared_ptr<HVXDataCollection>> users;
    for (const auto& collection : database().allCollections()) {
        if (!collection->isLibraryCollection()) {
            collection->addSong(song);
            collection->addSong(staying);
            users.append(collection);
        }
    }
    ASSERT_TRUE(database().save());

    const auto sorted = database().objectsInEntityWithName(
        HVXDataCollection::entityName(), database().managedObjectContext(), std::nullopt,
        HVXDatabaseController::collectionSortDescriptors());
    ASSERT_TRUE(sorted);
    QStringList order;
    for (const auto& object : *sorted) {
        const auto collection = std::static_pointer_cast<HVXDataCollection>(object);
        order.append(collection->isLibraryCollection() ? "library" : collection->name());
    }
    EXPECT_EQ(order, (QStringList{"library", "1", "2", "3"}));

    m_controller->removeSongsFromAllCollections({});
    // The save above left nothing pending, so a change seen here could come only from the call
    // with the empty list.
    EXPECT_FALSE(database().hasChanges());

    int willDelete = 0;
    auto observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXDatabaseWillDeleteSongNotification, nullptr,
        [&](const HVXNotification&) { ++willDelete; });
    m_controller->removeSongsFromAllCollections({song});
    EXPECT_EQ(willDelete, 1);
    ASSERT_TRUE(m_controller->saveLibrary());
    m_controller->waitForBackup();
    for (const auto& collection : users) {
        EXPECT_FALSE(collection->songs().contains(song));
        EXPECT_TRUE(collection->songs().contains(staying));
    }
    EXPECT_EQ(database().allSongs().size(), 1);
}

TEST_F(HVXDatabaseControllerTest, UpdatedFromPreviousVersionOnlyAfterMigration) {
    EXPECT_FALSE(m_controller->didUpdateFromPreviousVersion());
    // The controller must let go of the store before its files are deleted. The -wal and -shm
    // files go too, because SQLite could apply a left-over log to the new database.
    m_controller.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(m_storePath + suffix);
    {
        HVXError error;
        // Creates a store with the model of HVXDataModelPathVersion, which gives the next
        // controller something to migrate.
        ASSERT_TRUE(HVXSQLiteStore::open(m_storePath,
                                         HVXDataModelWithVersion(HVXDataModelPathVersion), &error));
    }
    int loaded = 0;
    auto observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXDatabaseControllerDatabaseWasLoadedNotification, nullptr,
        [&](const HVXNotification& note) {
            ++loaded;
            // makeController assigns m_controller before it calls loadCollections, so this holds
            // only if the notification is sent from there. During construction the pointer is
            // still null.
            EXPECT_EQ(note.object(), m_controller.get());
        });
    makeController();
    EXPECT_TRUE(m_controller->didUpdateFromPreviousVersion());
    // The second controller opens the store the first one already migrated, so the flag is false
    // again. Each of the two loads sends one notification.
    makeController();
    EXPECT_FALSE(m_controller->didUpdateFromPreviousVersion());
    EXPECT_EQ(loaded, 2);
}
