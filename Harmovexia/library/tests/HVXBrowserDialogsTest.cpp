// The browser's own dialogs worked from the keyboard: Return on a removal question keeps what it
// would remove, and the name sheet stays open, saying why, on a name it refuses.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Harmovexia/library/views/HVXBrowserDialogs.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "platform/foundation/HVXFilePath.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

class HVXBrowserDialogsKeysTest : public HVX8Test {
protected:
    void SetUp() override {
        HVX8Test::SetUp();
        m_window.resize(600, 400);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // Runs steps on the first dialog of type T that opens over the window, once it shows.
    template <class T>
    void whenShown(std::function<void(T&)> steps) {
        QTimer::singleShot(0, [this, steps] {
            T* dialog = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] {
                dialog = m_window.findChild<T*>();
                return dialog && dialog->isVisible();
            }));
            if (dialog) steps(*dialog);
        });
    }

    QWidget m_window;
    HVXBrowserDialogs m_dialogs{&m_window};
};

}  // namespace

TEST_F(HVXBrowserDialogsKeysTest, ReturnOnARemovalQuestionKeeps) {
    whenShown<QMessageBox>([](QMessageBox& alert) {
        ASSERT_TRUE(alert.defaultButton());
        EXPECT_EQ(alert.defaultButton()->text(), "Cancel");
        for (const bool dark : {true, false}) {
            setLook(dark);
            HVXSaveScreenshot(
                alert, QStringLiteral("remove-collection-question-") + (dark ? "dark" : "light"));
        }
        QTest::keyClick(&alert, Qt::Key_Return);
    });
    EXPECT_EQ(m_dialogs.runRemoveCollectionPanel(QStringLiteral("Remove \"Set\"?")), 0);
    whenShown<QMessageBox>([](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Return); });
    EXPECT_FALSE(m_dialogs.confirmSongRemoval(QStringLiteral("Remove songs"), QString()));
}

TEST_F(HVXBrowserDialogsKeysTest, TheNameSheetSaysWhyAndStaysOpenOnARefusedName) {
    const QString kTaken = QStringLiteral(
        "There is already a collection named \"Peak Time Favourites for the Saturday Night "
        "Residency\". Choose another name.");
    const HVXApplicationPalette look;  // the application's, following the look
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        QStringList asked;
        whenShown<QDialog>([&](QDialog& sheet) {
            auto* field = sheet.findChild<QLineEdit*>();
            auto* reason = sheet.findChild<QLabel*>(QStringLiteral("refusalLabel"));
            ASSERT_TRUE(field && reason);
            EXPECT_FALSE(reason->isVisible());
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("Peak"));
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_TRUE(sheet.isVisible());
            EXPECT_TRUE(reason->isVisible());
            EXPECT_EQ(reason->text(), kTaken);
            // The whole reason shows, wrapped inside the sheet, above the buttons.
            const QRect shown(reason->mapTo(&sheet, QPoint()), reason->size());
            EXPECT_TRUE(sheet.rect().contains(shown));
            EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
            EXPECT_GT(reason->height(), 2 * reason->fontMetrics().height());
            EXPECT_GE(sheet.findChild<QDialogButtonBox*>()->y(), shown.bottom());
            // The sheet is drawn in the look, every text at 4.5:1, the reason too.
            EXPECT_EQ(sheet.grab().toImage().pixelColor(2, 2),
                      HVXApplicationPalette::palette(dark).color(QPalette::Window));
            const QStringList low = HVXLowContrastRuns(sheet);
            EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
            HVXSaveScreenshot(
                sheet, QStringLiteral("collection-name-refused-") + (dark ? "dark" : "light"));
            QTest::keyClicks(field, QStringLiteral("Closing"));
            QTest::keyClick(field, Qt::Key_Return);
        });
        const std::optional<QString> name = m_dialogs.runCollectionNameSheet(
            QStringLiteral("Create a new collection."), QString(), [&](const QString& typed) {
                asked.append(typed);
                return typed == "Peak" ? kTaken : QString();
            });
        EXPECT_EQ(name, "Closing");
        EXPECT_EQ(asked, (QStringList{"Peak", "Closing"}));
    }
}

// The export folder chooser opens in the music folder (the home folder without one), never in
// the program's working folder.
TEST_F(HVXBrowserDialogsKeysTest, TheExportFolderChooserOpensInTheMusicOrHomeFolder) {
    QString shown;
    whenShown<QFileDialog>([&](QFileDialog& panel) {
        shown = panel.directory().absolutePath();
        panel.reject();
    });
    EXPECT_TRUE(m_dialogs.chooseExportFolder().isEmpty());
    EXPECT_EQ(shown, QDir(HVXFilePath::musicOrHomeFolder()).absolutePath());
    EXPECT_NE(shown, QDir::currentPath());
}
