#pragma once
// Shared pieces of the song table tests: a store of library songs whose bookmarks record real
// files (or files since removed), queue rows, and the test table shown with the fonts of the
// themed tables.
#include <QFile>
#include <QTest>
#include <memory>

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/tests/support/SongTestTable.h"
#include "Harmovexia/theme/tables/tests/HVXTableTestSupport.h"
#include "platform/foundation/HVXFileBookmark.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

class SongTableTest : public HVXTableTest {
protected:
    void SetUp() override {
        HVXTableTest::SetUp();
        m_database = HVXDatabase::withFileName(QStringLiteral("songtable.sqlite"));
        ASSERT_NE(m_database->managedObjectContext(), nullptr);
    }
    void TearDown() override {
        m_tables.clear();
        m_database.reset();
        QFile::remove(
            HVXDatabase::HVXDatabaseLocation(QStringLiteral("songtable.sqlite")).toLocalFile());
        HVXTableTest::TearDown();
    }

    // A file in the test's folder; its bookmark bytes.
    QString makeFile(const QString& name) {
        const QString file = m_files.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("audio");
        return file;
    }
    QByteArray bookmarkOf(const QString& file) { return HVXFileBookmark::bookmarkData(file); }

    std::shared_ptr<HVXDataSong> song(const QString& name, const QString& key, qint16 rating,
                                      const QByteArray& bookmark = {}) {
        std::shared_ptr<HVXDataSong> song = m_database->newSong();
        song->setName(name);
        song->setArtist(QStringLiteral("Artist of ") + name);
        song->setKey(key);
        song->setRating(rating);
        song->setTempo(124.0f);
        if (!bookmark.isEmpty()) song->setBookmarkDataValue(bookmark);
        m_database->addLibrarySong(song);
        return song;
    }
    static SongTableObject object(const std::shared_ptr<HVXDataSong>& song) { return {song, {}}; }
    static SongTableObject object(const std::shared_ptr<HVXAnalysisFile>& row) { return {{}, row}; }

    // A table of the objects, shown, focused and sized to show the rating and key columns.
    SongTestTable& showTable(const QList<SongTableObject>& objects, QSize size = {1100, 400}) {
        auto table = std::make_unique<SongTestTable>();
        table->songModel().setObjects(objects);
        table->resize(size);
        table->setColumnWidth(SongTestTableModel::Title, 160);
        table->show();
        table->activateWindow();
        table->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(table.get()));
        m_tables.push_back(std::move(table));
        return *m_tables.back();
    }

    // The centre of a cell, in viewport coordinates.
    static QPoint cellPoint(const SongTestTable& table, int row, int column, int dx = 0) {
        const QRect cell = table.visualRect(table.model()->index(row, column));
        return dx ? QPoint(cell.left() + dx, cell.center().y()) : cell.center();
    }

    std::shared_ptr<HVXDatabase> m_database;
    QTemporaryDir m_files;
    std::vector<std::unique_ptr<SongTestTable>> m_tables;
};
