#pragma once
// A store controller on the test home's own store, with a clock the test sets, and helpers to
// fill the library and to reach the store behind the program's back.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <memory>

#include "Harmovexia/library/HVXDatabaseController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

inline const QString kShots = QStringLiteral("/work/shots/37");

// Screenshots of the widget in the light and the dark look.
inline void grabBothLooks(QWidget& widget, const QString& name) {
    QDir().mkpath(kShots);
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    for (const bool dark : {false, true}) {
        defaults.setBool(HVXDarkModeEnabledKey, dark);
        QCoreApplication::processEvents();
        widget.grab().save(
            QStringLiteral("%1/%2-%3.png").arg(kShots, name, dark ? "dark" : "light"));
    }
    defaults.setBool(HVXDarkModeEnabledKey, false);
}

class HVXDatabaseControllerTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override {
        HVXDatabase::setUsesLegacyAppSupportPath(true);
        m_storePath = HVXDatabase::HVXDatabaseURL().toLocalFile();
        m_storeFolder = QFileInfo(m_storePath).absolutePath();
        QDir(m_storeFolder).removeRecursively();
        QDir().mkpath(m_storeFolder);
        makeController();
    }
    void TearDown() override { m_controller.reset(); }

    // A new controller over the same store (the earlier one and its store object are gone).
    void makeController() {
        m_controller.reset();
        m_controller = std::make_unique<HVXDatabaseController>([this] { return m_now; });
        m_controller->loadCollections();
    }
    HVXDatabase& database() { return *m_controller->database(); }

    // A library song; with a file when fileName is given (made in the test's folder).
    std::shared_ptr<HVXDataSong> addSong(const QString& name, const QString& fileName = {}) {
        auto song = database().newLibrarySong();
        song->setName(name);
        if (!fileName.isEmpty()) {
            QFile file(path(fileName));
            file.open(QIODevice::WriteOnly);
            file.write("audio");
            file.close();
            song->setPath(file.fileName());
        }
        return song;
    }
    std::shared_ptr<HVXDataCollection> addCollection(const QString& name, qint16 index) {
        auto collection = database().newCollection();
        collection->setName(name);
        collection->setIndex(index);
        return collection;
    }
    void addCuePoint(const std::shared_ptr<HVXDataSong>& song, double time) {
        auto cue = database().newCuePoint();
        cue->setTime(time);
        cue->setSong(song);
    }

    // Runs SQL on the store file through a connection of its own.
    void executeOnStore(const char* sql) {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_storePath).constData(), &connection), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(connection);
    }
    // Every save that writes a song fails, as on a full disk, until allowSaves.
    void failSaves() {
        executeOnStore(
            "CREATE TRIGGER failing BEFORE INSERT ON Song BEGIN SELECT RAISE(ABORT, 'database or "
            "disk is full'); END;");
    }
    void allowSaves() { executeOnStore("DROP TRIGGER failing"); }

    QDateTime m_now = QDateTime(QDate(2024, 3, 15), QTime(12, 0));
    QString m_storePath;
    QString m_storeFolder;
    std::unique_ptr<HVXDatabaseController> m_controller;
};
