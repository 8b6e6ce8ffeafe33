/*
 * Drives a HideablePanelController in a real window with panels of known height and checks its
 * steps, its height and which panel is active. The container's start and end signals are appended
 * to one list, so a test can compare the whole sequence of steps at once. Tests that present a
 * panel make their calls, let settle() wait until the container is no longer busy, and then read
 * the result. Checks placed before settle() look at the state before the steps have run.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Harmovexia/tageditor/panels/HideablePanelController.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// A panel of a known natural height.
class FixedPanel : public TagEditingUtilityViewController {
public:
    explicit FixedPanel(int height) : m_height(height) {}

protected:
    QWidget* loadView() override {
        auto* panel = new QLabel(QStringLiteral("panel"));
        panel->setFixedHeight(m_height);
        return panel;
    }

private:
    int m_height;
};

// A panel laid out 70 points high that follows the strip's height through a swap.
class EmbedablePanel : public TagEditingUtilityViewController, public EmbedableViewController {
public:
    QWidget& heightConstrainedView() override { return *view(); }

protected:
    QWidget* loadView() override {
        auto* panel = new QWidget;
        auto* content = new QLabel(QStringLiteral("embedable"), panel);
        // The height is fixed on the content and not on the panel, so the panel's own maximum
        // height stays free to be pinned during a swap.
        content->setFixedHeight(70);
        (new QVBoxLayout(panel))->addWidget(content);
        // Without margins the panel's natural height is exactly the content's 70, the strip height
        // the swap test expects.
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        return panel;
    }
};

class HideablePanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(container.view());
        // The stretch takes the spare height of the window, so the strip keeps its own height and
        // the exact checks of 0, 40, 70 and 90 hold.
        layout->addStretch();
        window.resize(300, 200);
        window.show();
        QObject::connect(&container, &HideablePanelController::animationStarted,
                         [&] { order.append(QStringLiteral("start")); });
        QObject::connect(&container, &HideablePanelController::animationFinished,
                         [&] { order.append(QStringLiteral("end")); });
    }

    // Lets every queued step run to its end.
    void settle() {
        // Waiting runs the event loop, which the queued steps need. On a timeout the assertion
        // leaves only settle(), and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !container.isBusy(); }));
    }

    QWidget window;
    HideablePanelController container;
    FixedPanel small{40};
    FixedPanel tall{90};
    QStringList order;
};

}  // namespace

TEST_F(HideablePanelControllerTest, WithoutAChildNothingHappens) {
    container.toggleVisibility();
    container.show();
    container.hide();
    // No step is expected, so there is no end to wait for; the fixed wait gives a wrongly queued
    // one time to appear in order.
    QTest::qWait(20);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_TRUE(container.isHidden());
    EXPECT_EQ(container.view()->height(), 0);
}

TEST_F(HideablePanelControllerTest, TwoQuickTogglesShowOnceAndHidingCollapses) {
    container.setPresentedViewController(&small);
    EXPECT_EQ(container.embeddedViewController(), nullptr) << "only stored while hidden";
    // Both toggles come before the event loop runs again. The single start and end pair below
    // shows that the second one neither adds a step nor hides the panel.
    container.toggleVisibility();
    container.toggleVisibility();
    settle();
    EXPECT_EQ(order, (QStringList{"start", "end"}));
    EXPECT_FALSE(container.isHidden());
    EXPECT_TRUE(small.isActive());
    EXPECT_EQ(container.view()->height(), 40);

    container.toggleVisibility();
    settle();
    EXPECT_TRUE(container.isHidden());
    EXPECT_FALSE(small.isActive());
    EXPECT_EQ(container.embeddedViewController(), nullptr);
    EXPECT_EQ(container.view()->height(), 0);
}

TEST_F(HideablePanelControllerTest, SwappingWhileShownAnimatesOnceToTheNewPanel) {
    container.setPresentedViewController(&small);
    container.show();
    settle();
    // Forgets the opening's pair, so that only the swap is counted below.
    order.clear();

    container.setPresentedViewController(&tall);
    EXPECT_EQ(container.embeddedViewController(), &tall);
    EXPECT_EQ(container.view()->height(), 40) << "pinned at the old height";
    // Presenting the panel that is already embedded must not add a second animation.
    container.setPresentedViewController(&tall);
    settle();
    EXPECT_EQ(order, (QStringList{"start", "end"}));
    EXPECT_FALSE(small.isActive());
    EXPECT_TRUE(tall.isActive());
    EXPECT_EQ(container.view()->height(), 90);
}

TEST_F(HideablePanelControllerTest, AnEmbedablePanelGrowsWithTheStripThroughASwap) {
    EmbedablePanel embedable;
    container.setPresentedViewController(&small);
    container.show();
    settle();

    container.setPresentedViewController(&embedable);
    EXPECT_EQ(embedable.view()->maximumHeight(), 40) << "starts at the old height";
    QList<bool> together;
    QObject::connect(&container, &HideablePanelController::animationStarted, [&] {
        // Compares both heights at the moment the animation starts. The expected list of exactly
        // one true also proves that the signal came once.
        together.append(embedable.view()->maximumHeight() == container.view()->height());
    });
    settle();
    EXPECT_EQ(together, QList<bool>{true});
    EXPECT_EQ(container.view()->height(), 70);
    EXPECT_EQ(embedable.view()->maximumHeight(), QWIDGETSIZE_MAX) << "released at the end";
    EXPECT_TRUE(embedable.isActive());
}

TEST_F(HideablePanelControllerTest, StepsNeverOverlap) {
    container.setPresentedViewController(&small);
    container.show();
    container.hide();
    container.show();
    container.show();
    settle();
    // Show, hide and show give three pairs; the fourth call asks for the state already queued last
    // and adds none. Overlapping steps would put two starts side by side.
    EXPECT_EQ(order, (QStringList{"start", "end", "start", "end", "start", "end"}));
    EXPECT_FALSE(container.isHidden());
    EXPECT_TRUE(small.isActive());
    EXPECT_EQ(container.view()->height(), 40);
}
