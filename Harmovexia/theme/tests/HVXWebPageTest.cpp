// The message shown when no web browser takes an address: its text is selected and copied from
// the keyboard, its Copy Address button puts the address on the clipboard, in both looks, and
// Escape closes it.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "Harmovexia/theme/HVXWebPage.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Replaces the opener with one that refuses each address, so no browser starts and the tests reach
// the message instead.
class HVXWebPageTest : public HVX8Test {
protected:
    void SetUp() override {
        HVX8Test::SetUp();
        // setOpener hands back the opener it replaces; TearDown puts that one back, because the
        // replacement would otherwise stay for later tests.
        m_desktop = HVXWebPage::setOpener([](const QUrl&) { return false; });
        m_window.resize(500, 300);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override {
        HVXWebPage::setOpener(m_desktop);
        HVX8Test::TearDown();
    }
    // Opens the address and answers the message box it leaves.
    QMessageBox* message() {
        // The call returns while the message is still on screen as a descendant of the window
        // passed in, so the box can be found by its object name. If there is none, null goes back
        // to the caller, which must check it.
        EXPECT_FALSE(HVXWebPage::open(m_url, &m_window));
        auto* box = m_window.findChild<QMessageBox*>(QStringLiteral("noWebBrowserMessage"));
        if (box) EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        return box;
    }

    const QUrl m_url{QStringLiteral("https://example.org/manual#cues")};
    HVXWebPage::Opener m_desktop;
    QWidget m_window;
};

}  // namespace

TEST_F(HVXWebPageTest, TheAddressCanBeSelectedAndCopied) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        // Emptied before each copy, so text left by an earlier step cannot satisfy the check.
        QApplication::clipboard()->clear();
        QMessageBox* box = message();
        ASSERT_TRUE(box);
        HVXSaveScreenshot(*box, QStringLiteral("no-browser-message-") + (dark ? "dark" : "light"));
        QLabel* text = nullptr;
        // The box may hold other labels, such as its icon, so the right one is found by its text.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == HVXWebPage::noBrowserMessage(m_url)) text = label;
        ASSERT_TRUE(text);
        text->setFocus();
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), HVXWebPage::noBrowserMessage(m_url));

        QApplication::clipboard()->clear();
        auto* copy = box->findChild<QPushButton*>(QStringLiteral("copyAddressButton"));
        ASSERT_TRUE(copy);
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), m_url.toString());
        // Waits until the box is gone from the window's children and not just hidden: message()
        // looks it up by name and could find the old one in the next round.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !m_window.findChild<QMessageBox*>(QStringLiteral("noWebBrowserMessage"));
        }));
    }
}

TEST_F(HVXWebPageTest, EscapeClosesTheMessageWhereverTheFocusIs) {
    for (const bool onText : {false, true}) {
        SCOPED_TRACE(onText ? "focus on the selected text" : "focus on a button");
        QMessageBox* box = message();
        ASSERT_TRUE(box);
        QWidget* focus = box->findChild<QPushButton*>(QStringLiteral("copyAddressButton"));
        if (onText) {
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == HVXWebPage::noBrowserMessage(m_url)) focus = label;
            // With text selected, the label might keep Escape for itself; the message has to close
            // all the same.
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        }
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !m_window.findChild<QMessageBox*>(QStringLiteral("noWebBrowserMessage"));
        }));
    }
}
