/*
 * Drives the small information views with simulated input and checks what leaves them: opened
 * pages, beeps, posted notifications, queued messages and painted pixels. Helpers replace the
 * desktop's URL handlers and the beep handler for the length of a test and undo this in their
 * destructors. The feedback tests share a fixture whose message queue lives in a temporary folder,
 * so nothing carries over between them. Software and tutorial buttons are judged by the addresses
 * that reach the recorder.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Harmovexia/library/views/RoundedView.h"
#include "Harmovexia/shell/info/BetaFeedbackViewController.h"
#include "Harmovexia/shell/info/HVXDJBlockedAlert.h"
#include "Harmovexia/shell/info/SoftwareViewController.h"
#include "Harmovexia/shell/info/TutorialViewController.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "platform/toolkit/HVXBeep.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Records the web pages the program asks the desktop to open.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    OpenedURLs() {
        // Handlers are set per scheme for the whole process. Both are needed: the software pages
        // use http and the tutorial pages https. Qt calls "open" by name, so it has to remain a
        // slot.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~OpenedURLs() override {
        // Without this, the process-wide handlers would still name this object after its
        // destruction.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

struct BeepCounter {
    // HVXSetBeepHandler returns the handler it replaces, which the destructor puts back. The new
    // handler captures this, so the counter must stay where it was built. beeps is declared before
    // previous and is therefore already 0 when the handler goes in.
    BeepCounter() : previous(HVXSetBeepHandler([this] { ++beeps; })) {}
    ~BeepCounter() { HVXSetBeepHandler(previous); }
    int beeps = 0;
    std::function<void()> previous;
};

// Counts the feedback notifications that one sender posts while the action runs; anything
// delivered later is missed. The observer is declared after count and so is destroyed before it,
// which keeps the captured reference valid.
int notificationsFrom(const QObject* sender, const std::function<void()>& action) {
    int count = 0;
    HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        DidSendFeedbackNotification, sender, [&count](const HVXNotification&) { ++count; });
    action();
    return count;
}

}  // namespace

TEST(HVXDJBlockedAlert, OnlyTheDJProgramErrorsAskAndCancelDeclines) {
    struct Row {
        HVXError error;
        HVXDJBlockedAlert::Choice choice;
        bool asked;
        bool answer;
    };
    // Tag errors 1000 and 1002 ask the user; 999 in the same domain does not, nor does 1000 in
    // another domain. The last two rows would answer TryAgain if asked, so a false result there
    // shows that the presenter was not consulted.
    const Row rows[] = {
        {HVXError(HVXTagErrorDomain, 1000), HVXDJBlockedAlert::Choice::TryAgain, true, true},
        {HVXError(HVXTagErrorDomain, 1002), HVXDJBlockedAlert::Choice::Cancel, true, false},
        {HVXError(HVXTagErrorDomain, 999), HVXDJBlockedAlert::Choice::TryAgain, false, false},
        {HVXError(HVXErrorDomain, 1000), HVXDJBlockedAlert::Choice::TryAgain, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error.code());
        bool asked = false;
        // The presenter captures the loop's locals by reference, so the previous one is put back
        // before the iteration ends.
        const auto previous = HVXDJBlockedAlert::setPresenter([&](const HVXError&, QWidget*) {
            asked = true;
            return row.choice;
        });
        EXPECT_EQ(HVXDJBlockedAlert::alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(
                      row.error, nullptr),
                  row.answer);
        EXPECT_EQ(asked, row.asked);
        HVXDJBlockedAlert::setPresenter(previous);
    }
}

// Shows the feedback form with its controller and its "sent" sheet replaced by test doubles.
// Member order matters: the palette exists before the widgets, and feedback is declared before
// form, so the form is destroyed first and its pointer to the controller stays valid throughout.
// The temporary folder comes from the base class and is ready when path() is called for the queue.
class BetaFeedbackTest : public HVXTemporaryFolderTest {
protected:
    BetaFeedbackTest() : feedback(path("queue")) {
        form.setFeedbackController(&feedback);
        form.setFeedbackSentPresenter([this] { ++sheets; });
        form.view()->resize(420, 260);
        form.view()->show();
    }
    HVXApplicationPalette palette;
    HVXFeedbackController feedback;
    BetaFeedbackViewController form;
    BeepCounter beeper;
    int sheets = 0;
};

TEST_F(BetaFeedbackTest, AnEmptyCommentBeepsAndSendsNothing) {
    QPushButton* send = form.view()->findChild<QPushButton*>("sendButton");
    const int posted = notificationsFrom(&form, [&] { QTest::mouseClick(send, Qt::LeftButton); });
    // The beep is the one effect of sending an empty comment: no notification, no queued message
    // and no sheet.
    EXPECT_EQ(beeper.beeps, 1);
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(feedback.queuedMessagePaths().isEmpty());
    EXPECT_EQ(sheets, 0);
}

TEST_F(BetaFeedbackTest, OneSpaceIsSentAsBetaFeedbackThenTheFormIsClosed) {
    // A single space is enough: the comment is tested for being empty, not for being blank.
    QTest::keyClicks(form.feedbackTextField(), " ");
    QPushButton* send = form.view()->findChild<QPushButton*>("sendButton");
    const int posted = notificationsFrom(&form, [&] { QTest::mouseClick(send, Qt::LeftButton); });
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sheets, 1);
    // Must be an ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(feedback.queuedMessagePaths().size(), 1);
    QFile message(feedback.queuedMessagePaths().first());
    ASSERT_TRUE(message.open(QIODevice::ReadOnly));
    EXPECT_TRUE(message.readAll().contains("Beta Feedback"));
    HVXSaveScreenshotsInBothLooks(*form.view(), "feedback-form");
}

TEST_F(BetaFeedbackTest, DismissPostsWithoutSending) {
    QTest::keyClicks(form.feedbackTextField(), "hello");
    const int posted = notificationsFrom(&form, [&] { form.dismiss(); });
    // Dismissing posts the same notification as sending, even with text typed in, so observers can
    // take it as the form being finished but not as proof that a message was sent.
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(feedback.queuedMessagePaths().isEmpty());
}

TEST(FeedbackMessageView, OnlyTheOriginEdgesOfTheFrameFallInside) {
    FeedbackMessageView view;
    view.resize(100, 50);
    // In a view of 100 by 50 this frame runs from x 0 to 102 and from y -2 to 50. The left and
    // bottom lines touch the visible area, while the right one at 102 and the top one at -2 lie
    // beyond it.
    EXPECT_EQ(view.frameRect(), QRectF(0, -2, 102, 52));
    const QImage image = view.grab().toImage();
    const QRgb frame = FeedbackMessageView::frameColor().rgb();
    EXPECT_EQ(image.pixel(0, 25), frame) << "left edge";
    // Row 49 is the last row of the image, next to the frame's bottom line at y 50.
    EXPECT_EQ(image.pixel(50, 49), frame) << "bottom edge";
    EXPECT_NE(image.pixel(99, 25), frame) << "right edge";
    EXPECT_NE(image.pixel(50, 0), frame) << "top edge";
}

TEST(TutorialViewController, EachActionOpensItsPageUnderTheTutorialPath) {
    OpenedURLs opened;
    TutorialViewController tutorial;
    const std::pair<void (TutorialViewController::*)(), const char*> rows[] = {
        {&TutorialViewController::openIntroduction, "startHere.html"},
        {&TutorialViewController::openHarmonicMixing, "harmonicMixing101.html"},
        {&TutorialViewController::openSerato, "seratoIntegration.html"},
        {&TutorialViewController::openTraktor, "traktorIntegration.html"},
        {&TutorialViewController::openRecordBox, "pioneerIntegration.html"},
        {&TutorialViewController::openiTunes, "iTunesIntegration.html"},
        {&TutorialViewController::openAbleton, "abletonIntegration.html"},
    };
    for (const auto& [action, page] : rows) {
        SCOPED_TRACE(page);
        // Emptied for each row, so that the count of 1 below belongs to this action alone.
        opened.urls.clear();
        (tutorial.*action)();
        ASSERT_EQ(opened.urls.size(), 1);
        EXPECT_EQ(opened.urls.first().path(), QStringLiteral("/tutorials/harmovexia/") + page);
        EXPECT_EQ(opened.urls.first().scheme(), "https");
    }
}

TEST(PopoverBackgroundView, EachEntryIntoAWindowAddsABackgroundAndARegistration) {
    QWidget popover;
    popover.resize(200, 120);
    // Shown before the resize further down, because Qt holds back a hidden widget's resize event
    // until it is shown, and the background follows that event.
    popover.show();
    auto* background = new PopoverBackgroundView(&popover);
    // A parent passed to the constructor counts as the first entry into a window.
    EXPECT_EQ(background->backgrounds().size(), 1);
    EXPECT_EQ(background->backgrounds().first()->geometry(), popover.rect());
    popover.resize(240, 150);
    EXPECT_EQ(background->backgrounds().first()->geometry(), popover.rect()) << "follows the size";
    background->setParent(nullptr);
    // The first background is a child of the popover, not of this widget, so it outlives the move
    // out of the window.
    EXPECT_EQ(background->backgrounds().size(), 1) << "no window, no new background";
    // One registration from the constructor and one from setParent(nullptr), which registers again
    // although there is no window.
    EXPECT_EQ(background->themeRegistrations(), 2);
    // Without a parent nothing else owns the widget now, so the test deletes it.
    delete background;
}

TEST(SoftwareButton, OpensItsPageOnlyWhenReleasedOverIt) {
    HVXApplicationPalette palette;
    OpenedURLs opened;
    SoftwareViewController panel;
    panel.view()->resize(420, 320);
    panel.view()->show();
    SoftwareButton* button = panel.lustrafyButton();
    ASSERT_TRUE(
        button->url().toString().endsWith("?utm_source=hvx8_mac&utm_medium=mac&utm_campaign=hvx"));
    const QPoint inside = button->rect().center();
    // 20 pixels past the right edge at the same height, so the button's rectangle does not contain
    // it.
    const QPoint outside(button->width() + 20, inside.y());

    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(button->isSelected());
    QTest::mouseMove(button, outside);
    // A hand-made move that states the held left button and goes straight to the widget, so its
    // effect can be checked on the next line.
    QMouseEvent dragOut(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton,
                        Qt::LeftButton, {});
    QApplication::sendEvent(button, &dragOut);
    EXPECT_FALSE(button->isSelected());
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    // The drag out had cleared m_isSelected, so the release opened nothing, though the press began
    // on the button.
    EXPECT_TRUE(opened.urls.isEmpty());

    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    QApplication::sendEvent(button, &dragOut);
    QMouseEvent dragBack(QEvent::MouseMove, inside, button->mapToGlobal(inside), Qt::NoButton,
                         Qt::LeftButton, {});
    // Leaving does not end the tracking: coming back selects the button again, and the release
    // then opens the page exactly once.
    QApplication::sendEvent(button, &dragBack);
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first().host(), "www.lustrafy.com");
    EXPECT_FALSE(button->isSelected());
    // Both flags are down after the release, so later moves without a press cannot select the
    // button.
    EXPECT_FALSE(button->wasSelectedOnMouseDown());
    HVXSaveScreenshotsInBothLooks(*panel.view(), "software-panel");
}

TEST(SoftwareButton, WithoutAURLAClickOnlyChangesTheLook) {
    OpenedURLs opened;
    SoftwareButton button(QStringLiteral("Title"));
    button.resize(160, 60);
    button.show();
    // With no position given, QTest presses the centre of the widget, which is inside the
    // rectangle.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(button.textField()->palette().color(QPalette::Window), QColor(Qt::white));
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_TRUE(opened.urls.isEmpty());
    // Compared with plateColor() rather than a fixed colour, so the check holds in whichever look
    // is active.
    EXPECT_EQ(button.textField()->palette().color(QPalette::Window), button.plateColor());
    EXPECT_FALSE(button.isSelected());
}

#include "HVXInfoViewsTest.moc"
