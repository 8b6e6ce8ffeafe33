/*
 * Scrolls a document view by moving it inside the viewport. Every change of size, of the viewport
 * or of the document, ends in reflectScrolledClipView, which sets the bars' ranges and then places
 * the document. Moving a bar leads to the same placement through scrollContentsBy, so the bars'
 * values are the single record of the scroll position.
 */
#include "HVXLayerBackedScrollView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

HVXLayerBackedScrollView::HVXLayerBackedScrollView(QWidget* parent) : QAbstractScrollArea(parent) {}

HVXLayerBackedScrollView::~HVXLayerBackedScrollView() = default;

void HVXLayerBackedScrollView::setDocumentView(QWidget* view) {
    // Without this test, setting the same view again would delete it and then go on using it.
    if (view == m_documentView) return;
    delete m_documentView.data();
    m_documentView = view;
    if (view) {
        view->setParent(viewport());
        view->installEventFilter(this);
        view->show();
    }
    reflectScrolledClipView();
}

QRect HVXLayerBackedScrollView::documentVisibleRect() const {
    const QRect visible(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                        viewport()->size());
    return m_documentView ? visible & m_documentView->rect() : QRect();
}

void HVXLayerBackedScrollView::reflectScrolledClipView() {
    const QSize document = m_documentView ? m_documentView->size() : QSize();
    const QSize visible = viewport()->size();
    // A document 1000 wide in a viewport 300 wide gives the range 0 to 700; at 700 its right edge
    // meets the viewport's. A smaller document gives 0, not a negative range.
    horizontalScrollBar()->setRange(0, qMax(0, document.width() - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    verticalScrollBar()->setRange(0, qMax(0, document.height() - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
    // The bars report only changes of value, so a new document would stay unplaced if the value
    // remained the same.
    scrollContentsBy(0, 0);
}

void HVXLayerBackedScrollView::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    viewport()->update();
}

bool HVXLayerBackedScrollView::eventFilter(QObject* watched, QEvent* event) {
    // The document may resize itself without the scroll area being told; watching its events keeps
    // the ranges right. The event is still passed on.
    if (watched == m_documentView && event->type() == QEvent::Resize) reflectScrolledClipView();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void HVXLayerBackedScrollView::paintEvent(QPaintEvent* event) {
    // With no valid colour set, the viewport is left as it is.
    if (!m_backgroundColor.isValid()) return;
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_backgroundColor);
}

void HVXLayerBackedScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    reflectScrolledClipView();
}

// The document follows the bars, whatever moved them.
void HVXLayerBackedScrollView::scrollContentsBy(int, int) {
    if (m_documentView) {
        m_documentView->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    }
}
