/*
 * Builds a table test from the bottom up: a database in the test's folder, songs whose tag rows
 * are filled by hand, and a songs controller that feeds the files controller, the table model and
 * finally the view. A test calls showSongs for content, and showTable before it uses the viewport,
 * a cell position, a click or the editor, since those go through the table pointer. Notices of
 * made changes are collected from SetUp on.
 */
#pragma once
// Fixtures of the spreadsheet tests: generated songs in a store, their rows behind the files
// controller and the table model, a shown table, clicks on cells and the "made" notices.
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingDataSongsController.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/theme/tables/tests/HVXTableTestSupport.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

using PropertyID = TagEditingPropertyID;

// The sender of a notice, the raw names of the changed fields, and a row that is -1 when the
// notice carried no index.
struct MadeNotice {
    QObject* object;
    QStringList properties;
    qint64 row;
};

inline TagEditingFile::WrapperPointer unchangedWrapper(PropertyID id,
                                                       const TagEditingValue& value) {
    // Original and current value are equal and the changed flag is false, so the row starts
    // without pending edits.
    return std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr);
}

class TagTableTest : public HVXTableTest {
protected:
    static constexpr int kTitle = 3;  // "path", Artist, Album, Title, ...
    static constexpr int kArtist = 1;

    void SetUp() override {
        HVXTableTest::SetUp();
        // The registry is shared by the whole process, so a flag left set by an earlier test would
        // leak into this one.
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Library.hvxdb"))));
        m_observer = HVXNotificationCenter::defaultCenter().addObserver(
            TagEditingFileChangeWasMadeNotification, nullptr, [this](const HVXNotification& note) {
                const QVariantMap info = note.userInfo();
                m_notices.append(
                    {note.object(),
                     info.value(TagEditingFileChangedPropertyRawValuesKey).toStringList(),
                     info.value(TagEditingFileRowIndexKey, -1).toLongLong()});
            });
    }

    // Songs without files whose rows hold a title, artist, album, genre, key, energy and bpm.
    void showSongs(int count) {
        QList<std::shared_ptr<QObject>> songs;
        for (int n = 0; n < count; ++n) {
            auto song = m_database->newLibrarySong();
            // The song keeps this row as its attachment, so the wrappers set here are the ones
            // that row() later returns through the controller.
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            const auto text = [](const char* format, int n) {
                return TagEditingValue::text(QString::fromLatin1(format).arg(n));
            };
            row->setTitle(unchangedWrapper(PropertyID::Title, text("Song number %1", n)));
            row->setArtist(unchangedWrapper(PropertyID::Artist, text("Artist %1", n % 7)));
            row->setAlbum(unchangedWrapper(PropertyID::Album, text("Album %1", n % 3)));
            row->setGenre(unchangedWrapper(PropertyID::Genre, TagEditingValue::text("House")));
            // Keys run from 1A to 12A and start over: song 11 has 12A and song 12 has 1A.
            row->setKey(unchangedWrapper(PropertyID::Key, text("%1A", n % 12 + 1)));
            row->setEnergy(unchangedWrapper(PropertyID::Energy, TagEditingValue::number(n % 10)));
            row->setBpm(unchangedWrapper(PropertyID::Bpm, TagEditingValue::number(118 + n)));
            songs.append(song);
        }
        m_songs.setContent(songs);
    }
    std::shared_ptr<TagEditingFile> row(int index) const {
        return m_songs.tagEditingFiles()[index];
    }

    // The table over the model, shown offscreen at a size that shows 14 rows and 8 columns.
    RegionSelectableTableView& showTable(QSize size = {1100, 560}) {
        m_table = std::make_unique<RegionSelectableTableView>();
        m_table->setModel(&m_model);
        m_table->resize(size);
        // With eight columns this takes 150 + 7 * 130 = 1060 pixels, which fits the default width
        // of 1100.
        for (int column = 0; column < m_model.columnCount(); ++column)
            m_table->setColumnWidth(column, column == 0 ? 150 : 130);
        m_table->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_table.get()));
        return *m_table;
    }
    QWidget* viewport() const { return m_table->viewport(); }
    // Column comes before row, as in the coordinate passed to the table. The point is in viewport
    // coordinates, which is why click sends the mouse to the viewport.
    QPoint centerOf(qint64 column, qint64 row) const {
        return m_table->visualRect(m_table->indexOfCoordinate({column, row})).center();
    }
    void click(qint64 column, qint64 row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, centerOf(column, row));
    }
    QLineEdit* openEditor() const { return m_table->findChild<QLineEdit*>(); }

    std::shared_ptr<HVXDatabase> m_database;
    // Members are destroyed in reverse order, so the view goes before the model, and the model
    // before the controllers it points to.
    TagEditingDataSongsController m_songs;
    TagEditingFilesController m_files{&m_songs};
    TagEditingTableModel m_model{&m_files};
    std::unique_ptr<RegionSelectableTableView> m_table;
    HVXNotificationObserver m_observer;
    QList<MadeNotice> m_notices;
};
