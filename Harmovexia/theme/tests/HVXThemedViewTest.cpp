/*
 * Checks that a themed view runs its handler for each theme-changed notification while its widget
 * lives, and that a themed widget paints once per notification. Notifications are posted straight
 * to the default center, so the path from there through the themed view to the handler or the
 * repaint is tested without changing the look. The first test counts handler calls in plain
 * integers, the second compares paint counts taken before and after a post.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "HVXThemedWidgetSupport.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemedView.h"

namespace {

// A widget whose themed-view handler counts into calls.
class HVXCountingOwner : public QWidget {
public:
    // The count lives with the caller, so it can still be read once the widget is gone.
    HVXCountingOwner(int& calls, QWidget* parent)
        : QWidget(parent), m_themedView(*this, [&calls] { ++calls; }) {}

private:
    HVXThemedView m_themedView;
};

void postThemeChange() { HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification); }

TEST(HVXThemedView, TheHandlerRunsOnEachNotificationAndNeverAfterTheWidgetIsGone) {
    int calls = 0;
    auto widget = std::make_unique<QWidget>();
    auto contract = std::make_unique<HVXThemedView>(*widget, [&] { ++calls; });
    postThemeChange();
    postThemeChange();
    EXPECT_EQ(calls, 2);

    // A contract object that outlives its widget calls nothing.
    widget.reset();
    postThemeChange();
    EXPECT_EQ(calls, 2);

    // A widget destroyed with its contract object stops the observation.
    int ownerCalls = 0;
    {
        QWidget parent;
        new HVXCountingOwner(ownerCalls, &parent);
        postThemeChange();
        EXPECT_EQ(ownerCalls, 1);
    }
    postThemeChange();
    EXPECT_EQ(ownerCalls, 1);
}

TEST(HVXThemedView, EachOfAThousandWidgetsRepaintsOncePerNotification) {
    QWidget window;
    window.resize(400, 250);
    std::vector<HVXCountingThemedWidget*> widgets;
    // A grid of 1,000 small themed widgets, every tenth one a container of the next nine.
    HVXCountingThemedWidget* container = nullptr;
    for (int i = 0; i < 1000; ++i) {
        const bool startsGroup = i % 10 == 0;
        auto* widget = new HVXCountingThemedWidget(startsGroup ? &window : container);
        if (startsGroup) {
            // Containers fill the 400 by 250 window in 20 columns and 5 rows: i = 230 gets x = 23
            // % 20 * 20 = 60 and y = 1 * 50.
            widget->setGeometry((i / 10) % 20 * 20, (i / 200) * 50, 20, 50);
            container = widget;
        } else {
            widget->setGeometry(0, (i % 10) * 5, 20, 5);
        }
        widgets.push_back(widget);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Settles the paints still due from showing the window or from the round before, so they
        // are not counted below.
        QApplication::processEvents();
        std::vector<int> before;
        for (const auto* widget : widgets) before.push_back(widget->paints());
        postThemeChange();
        QApplication::processEvents();
        for (size_t i = 0; i < widgets.size(); ++i) {
            ASSERT_EQ(widgets[i]->paints(), before[i] + 1) << "widget " << i;
        }
    }
}

}  // namespace
