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

class HideablePanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(container.view());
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
    QTest::qWait(20);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_TRUE(container.isHidden());
    EXPECT_EQ(container.view()->height(), 0);
}

TEST_F(HideablePanelControllerTest, TwoQuickTogglesShowOnceAndHidingCollapses) {
    container.setPresentedViewController(&small);
    EXPECT_EQ(container.embeddedViewController(), nullptr) << "only stored while hidden";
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
    order.clear();

    container.setPresentedViewController(&tall);
    EXPECT_EQ(container.embeddedViewController(), &tall);
    EXPECT_EQ(container.view()->height(), 40) << "pinned at the old height";
    container.setPresentedViewController(&tall);
    settle();
    EXPECT_EQ(order, (QStringList{"start", "end"}));
    EXPECT_FALSE(small.isActive());
    EXPECT_TRUE(tall.isActive());
    EXPECT_EQ(container.view()->height(), 90);
}

TEST_F(HideablePanelControllerTest, StepsNeverOverlap) {
    container.setPresentedViewController(&small);
    container.show();
    container.hide();
    container.show();
    container.show();
    settle();
    EXPECT_EQ(order, (QStringList{"start", "end", "start", "end", "start", "end"}));
    EXPECT_FALSE(container.isHidden());
    EXPECT_TRUE(small.isActive());
    EXPECT_EQ(container.view()->height(), 40);
}
