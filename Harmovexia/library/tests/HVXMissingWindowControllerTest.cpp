// The missing-files window: its message, and removing the selected songs from the library.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Harmovexia/library/views/HVXMissingWindowController.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "SongTableTestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// These tests check the window that lists songs whose files could not be found: how its message is
// worded for a given count, and which songs its remove button deletes. The fixture's songs() makes
// a file and a song for each entry, and setFiles() hands that list to the window. After that,
// messageText(), files() and the table's row count have to agree with each other.
class HVXMissingWindowControllerTest : public SongTableTest {
protected:
    HVXMissingWindowController::Songs songs(int count) {
        HVXMissingWindowController::Songs made;
        for (int index = 0; index < count; ++index) {
            const QString file = makeFile(QStringLiteral("Missing song %1.mp3").arg(index + 1));
            made.append(song(QStringLiteral("Missing song %1").arg(index + 1), QStringLiteral("4A"),
                             0, bookmarkOf(file)));
        }
        return made;
    }
};

}  // namespace

TEST_F(HVXMissingWindowControllerTest, MessageCountsFiles) {
    HVXMissingWindowController window(m_database);
    // Zero takes the plural like three does; 1 is the one count here that reads "file".
    const struct {
        int count;
        const char* word;
    } cases[] = {{0, "files"}, {1, "file"}, {3, "files"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        window.setFiles(songs(c.count));
        EXPECT_EQ(window.messageText(),
                  QStringLiteral("The following %1 could not be located for re-analysis:")
                      .arg(QLatin1String(c.word)));
        EXPECT_EQ(window.filesTable().model()->rowCount(), c.count);
    }
}

TEST_F(HVXMissingWindowControllerTest, RemoveDeletesTheSelectedSongsFromTheLibrary) {
    HVXMissingWindowController window(m_database);
    const auto missing = songs(3);
    // Saving first clears the changes that making the songs left, so hasChanges() below can show
    // whether a click touched the library.
    ASSERT_TRUE(m_database->save());
    window.setFiles(missing);
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    HVXSaveScreenshot(window, QStringLiteral("missing-files-light"));
    setLook(true);
    HVXSaveScreenshot(window, QStringLiteral("missing-files-dark"));
    setLook(false);

    // With no row selected the button must do nothing: all three songs stay listed and the library
    // has nothing to save.
    QTest::mouseClick(&window.removeButton(), Qt::LeftButton);
    EXPECT_EQ(window.files().size(), 3);
    EXPECT_FALSE(m_database->hasChanges());

    HVXThemeTableView& table = window.filesTable();
    const auto rowCentre = [&](int row) {
        return table.visualRect(table.model()->index(row, 0)).center();
    };
    // A plain click selects row 0 and a Ctrl click adds row 2, leaving row 1 between them. Taking
    // out row 0 first would move the third song to row 1, so a removal that went by stale row
    // numbers would hit the wrong song.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    QTest::mouseClick(&window.removeButton(), Qt::LeftButton);
    EXPECT_TRUE(missing[0]->isDeleted());
    EXPECT_FALSE(missing[1]->isDeleted());
    EXPECT_TRUE(missing[2]->isDeleted());
    // The message turns singular after the removal, without another setFiles().
    EXPECT_EQ(window.files(), HVXMissingWindowController::Songs{missing[1]});
    EXPECT_EQ(window.messageText(),
              QStringLiteral("The following file could not be located for re-analysis:"));
}
