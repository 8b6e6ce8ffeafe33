/*
 * Exercises a view controller that builds its view on demand and a scroll view that shows one
 * large document widget. The first test follows a controller from creation through loading and
 * placement in a parent to its destruction; the second scrolls, shrinks and finally removes a
 * document. Both show their widgets and process events before reading positions, because Qt may
 * put off layout until then.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "platform/toolkit/HVXLayerBackedScrollView.h"
#include "platform/toolkit/HVXViewController.h"

namespace {

// Records what the loading hooks see. The label is a child of the view, so it is deleted with it,
// and viewDidLoad() dereferences it, which works only if loadView() has run before.
class LabelController : public HVXViewController {
public:
    QLabel* label = nullptr;
    QString textAtLoad;
    int loads = 0;

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        label = new QLabel(QStringLiteral("outlet"), view);
        return view;
    }
    void viewDidLoad() override {
        ++loads;
        textAtLoad = label->text();
    }
};

}  // namespace

TEST(HVXViewController, BuildsItsViewOnceAndOwnsIt) {
    auto controller = HVXViewController::viewController<LabelController>();
    EXPECT_FALSE(controller->isViewLoaded());
    QPointer<QWidget> view = controller->view();
    // The second view() call has to hand back the same widget, and loads staying at 1 shows that
    // the hooks did not run again.
    EXPECT_EQ(controller->view(), view.data());
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->textAtLoad, QStringLiteral("outlet")) << "outlets are set by then";

    controller->setRepresentedObject(QStringLiteral("8A"));
    EXPECT_EQ(controller->representedObject().toString(), QStringLiteral("8A"));

    QWidget window;
    window.resize(300, 200);
    // A stack widget with a stack parent: declared after window, it is destroyed first and leaves
    // the parent's child list, so window does not try to delete it.
    QWidget container(&window);
    container.setGeometry(20, 10, 200, 120);
    auto parent = HVXViewController::viewController<HVXViewController>();
    parent->placeChildViewController(*controller, container);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->parentWidget(), &container);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 200, 120)) << "the child fills its container";
    EXPECT_EQ(parent->childViewControllers(), QList<HVXViewController*>{controller.get()});

    // The container and the parent controller are still alive here, so a null QPointer proves that
    // the controller itself deleted the view.
    controller.reset();
    EXPECT_TRUE(view.isNull()) << "the view goes with its controller";
    EXPECT_TRUE(parent->childViewControllers().isEmpty());
}

TEST(HVXLayerBackedScrollView, ScrollsAWideDocumentThroughTheViewport) {
    HVXLayerBackedScrollView scrollView;
    scrollView.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView.setFrameShape(QFrame::NoFrame);
    scrollView.resize(400, 150);
    auto* document = new QWidget;
    document->resize(96900, 100);
    scrollView.setDocumentView(document);
    scrollView.show();
    QCoreApplication::processEvents();
    const int viewportWidth = scrollView.viewport()->width();
    // The scroll range is the document width less the viewport width: with a viewport of 400 it
    // ends at 96500.
    EXPECT_EQ(scrollView.horizontalScrollBar()->maximum(), 96900 - viewportWidth);
    EXPECT_EQ(scrollView.documentVisibleRect(), QRect(0, 0, viewportWidth, 100));

    QTest::keyClick(&scrollView, Qt::Key_Right);
    const int scrolled = scrollView.horizontalScrollBar()->value();
    EXPECT_GT(scrolled, 0) << "the arrow keys scroll the document";
    EXPECT_EQ(document->x(), -scrolled);
    EXPECT_EQ(scrollView.documentVisibleRect().left(), scrolled);

    // The value lies past the maximum, so the scroll bar clamps it and the document stands at its
    // far right end. Shrinking to 1000 then has to pull the position back: with a viewport of 400,
    // the maximum becomes 600 and x becomes -600.
    scrollView.horizontalScrollBar()->setValue(96900);
    document->resize(1000, 100);
    EXPECT_EQ(scrollView.horizontalScrollBar()->maximum(), 1000 - viewportWidth);
    EXPECT_EQ(document->x(), -(1000 - viewportWidth)) << "a shrinking document stays in view";

    // Removing the document also deletes it, so the raw document pointer must not be used after
    // the next call.
    QPointer<QWidget> old = document;
    scrollView.setDocumentView(nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(scrollView.horizontalScrollBar()->maximum(), 0);
}
