// The themed windows and background views.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXMainContentView.h"
#include "Harmovexia/theme/HVXMessageView.h"
#include "Harmovexia/theme/HVXPopoverViews.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemeView.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"

namespace {

class HVXWindowViewsTest : public HVX8Test {};

// A default QColor is invalid and stands for no colour of its own, so the palette's applies. Both
// colours are set in each row because the view is shared and would keep those of the row before.
TEST_F(HVXWindowViewsTest, AThemeViewFillsWithItsColourOrThePalettes) {
    HVXThemeView view;
    view.resize(20, 10);
    struct Row {
        const char* name;
        bool dark;
        QColor darkColor;
        QColor lightColor;
        QColor expected;
    };
    const QColor custom(0x12, 0x34, 0x56);
    const Row rows[] = {
        {"light default", false, {}, {}, HVXColors::gray0()},
        {"dark default", true, {}, {}, HVXColors::darkBackgroundColor()},
        {"light custom", false, {}, custom, custom},
        {"dark custom", true, custom, {}, custom},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.setDarkColor(row.darkColor);
        view.setLightColor(row.lightColor);
        setLook(row.dark);
        EXPECT_EQ(HVX8RenderWidget(view).pixelColor(10, 5), row.expected);
    }
}

// Counts the mouse events that reach a widget.
class HVXMouseCounter : public QObject {
public:
    int presses = 0;
    int wheels = 0;

protected:
    // Returning false lets each event go on to the widget, so the scroll area still scrolls while
    // its events are counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        if (event->type() == QEvent::Wheel) ++wheels;
        return false;
    }
};

TEST_F(HVXWindowViewsTest, TheBlockingViewSwallowsClicksButTheWheelScrollsBehindIt) {
    QScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    content->resize(200, 1000);
    area.setWidget(content);
    // Made after the content and in the same viewport, so it lies on top and covers the visible
    // part.
    auto* blocker = new HVXMouseEventBlockingView(area.viewport());
    blocker->setGeometry(0, 0, 200, 100);
    HVXMouseCounter behind;
    // Qt asks the filter installed last first, so this one sees the event before the scroll area's
    // own filter on the viewport can use it up.
    area.viewport()->installEventFilter(&behind);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    QTest::mouseClick(blocker, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseDClick(blocker, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(behind.presses, 0);

    // One wheel notch towards the user: -120 in y scrolls down, so the scroll bar's value must
    // rise above 0.
    QWheelEvent wheel(QPointF(50, 50), blocker->mapToGlobal(QPointF(50, 50)), {}, {0, -120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // As from the window system (sendEvent would clear it): only such wheel events travel on.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(blocker, &wheel);
    EXPECT_EQ(behind.wheels, 1);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST_F(HVXWindowViewsTest, PlayButtonsStayOnTopWhereverAChildIsAdded) {
    HVXMainContentView content;
    auto* tab = new QWidget(&content);
    auto* pane = new QWidget(tab);
    auto* analyze = new QPushButton(pane);
    auto* browse = new QPushButton(&content);
    content.setAnalyzePlayButton(analyze);
    content.setBrowsePlayButton(browse);
    // Qt keeps child widgets in stacking order from bottom to top, so the last one is drawn over
    // the others.
    auto lastChild = [](QWidget* parent) {
        return parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last();
    };

    // A child three levels down, beside the analyse button, and one beside the browse button.
    auto* deep = new QWidget(pane);
    // A new child goes on top of its siblings, so without another sort it would lie above the
    // browse button.
    new QWidget(&content);
    EXPECT_EQ(lastChild(pane), analyze);
    EXPECT_EQ(lastChild(&content), browse);
    // Adds a child under a widget that itself came after the buttons were set.
    new QWidget(deep);
    new QWidget(pane);
    EXPECT_EQ(lastChild(pane), analyze);

    // A tab switch that raised another widget is sorted again.
    tab->raise();
    content.resortSubviews();
    EXPECT_EQ(lastChild(&content), browse);
}

TEST_F(HVXWindowViewsTest, TheStartPageNeverKeepsTheFocus) {
    HVXThemeManager themes(QString{});
    HVXMainWindow window;
    auto* central = new QWidget;
    auto* field = new QLineEdit(central);
    auto* page = new HVXThemeWebView(themes, central);
    page->move(0, 40);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    // A widget has the focus only in the active window, so hasFocus() would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Invites the focus by policy and then by a direct call; the line edit must have it afterwards
    // all the same.
    page->setFocusPolicy(Qt::StrongFocus);
    page->setFocus();
    EXPECT_TRUE(field->hasFocus());

    int quitRequests = 0;
    // A close request goes to this callback once and the window stays: close() returns false, and
    // quitting is left to whoever set the callback.
    window.closeRequested = [&] { ++quitRequests; };
    EXPECT_FALSE(window.close());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(HVXWindowViewsTest, TheNetworkMessageFollowsTheLook) {
    HVXNetworkMessageView view;
    auto* title = new QLabel(QStringLiteral("No connection"), &view);
    auto* body = new QLabel(QStringLiteral("Check the network"), &view);
    view.setMessageTitle(title);
    view.setMessageBody(body);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        EXPECT_EQ(title->palette().color(QPalette::WindowText),
                  dark ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_EQ(body->palette().color(QPalette::WindowText),
                  dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
        // Asked of the class and not of a view, so the colour has to come from the current look.
        EXPECT_EQ(HVXMessageView::backgroundColor(),
                  dark ? HVXColors::darkBackgroundColor() : HVXColors::lightBackgroundColor());
    }
}

TEST_F(HVXWindowViewsTest, APopoverGetsOneBackgroundHoweverOftenItIsShown) {
    QWidget popover(nullptr, Qt::Popup);
    popover.resize(120, 80);
    auto* root = new HVXPopoverRootView(&popover);
    root->setGeometry(10, 10, 100, 60);
    // The first hide() acts on a popover not yet shown; each later round closes and shows it
    // again, which must not add a second background.
    for (int show = 0; show < 3; ++show) {
        popover.hide();
        popover.show();
    }
    const auto backgrounds = popover.findChildren<HVXPopoverBackgroundView*>();
    ASSERT_EQ(backgrounds.size(), 1);
    // The background does not take the root view's place and size: it spans the popover's width of
    // 120 and reaches 50 beyond it above and below, so its height is 80 + 2 * 50 = 180.
    EXPECT_EQ(backgrounds.first()->geometry(), QRect(0, -50, 120, 180));
    popover.resize(160, 80);
    EXPECT_EQ(backgrounds.first()->width(), 160);
    popover.hide();
}

}  // namespace
