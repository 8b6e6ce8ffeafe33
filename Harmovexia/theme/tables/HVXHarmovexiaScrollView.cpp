/*
 * Fits a scroll area with themed bars and paints the square between them. The constructor creates
 * and colours the bars before handing them to the area; later theme changes arrive through
 * m_themedView, which calls appearanceChanged(). The corner square keeps no colour or position of
 * its own: it reads both from the bars whenever it paints.
 */
#include "HVXHarmovexiaScrollView.h"

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXColors.h"

namespace {

// The square between the two bars, in the vertical bar's background colour.
class HVXScrollCornerSquare : public QWidget {
public:
    // Holds references, not copies, so the bar must stay installed as long as the square lives; Qt
    // deletes a scroll bar when the area is given another one.
    HVXScrollCornerSquare(QAbstractScrollArea& area, const HVXHarmovexiaScroller& vertical)
        : QWidget(&area), m_area(area), m_vertical(vertical) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // A missing or hidden bar yields an empty rectangle, which HVXScrollCornerRect() answers
        // with an empty corner, so nothing is painted.
        const auto frameIn = [this](const QWidget* bar) {
            if (!bar || !bar->isVisible()) return QRectF();
            return QRectF(QRect(bar->mapTo(&m_area, QPoint()), bar->size()));
        };
        const bool bordered = m_area.frameShape() != QFrame::NoFrame;
        // The corner is worked out in the area's coordinates, then shifted into this widget's own:
        // with the widget at (279, 179), a corner there moves to (0, 0).
        const QRectF corner =
            HVXScrollCornerRect(m_area.rect(), frameIn(m_area.horizontalScrollBar()),
                                frameIn(m_area.verticalScrollBar()), bordered)
                .translated(-QPointF(mapTo(&m_area, QPoint())));
        if (corner.isEmpty()) return;
        QPainter painter(this);
        painter.fillRect(corner & QRectF(event->rect()), m_vertical.backgroundColor());
    }

private:
    QAbstractScrollArea& m_area;
    const HVXHarmovexiaScroller& m_vertical;
};

QColor controlColor(bool dark) {
    return dark ? HVXColors::darkScrollerColor() : HVXColors::lightScrollerColor();
}

QColor trackColor(bool dark) {
    return dark ? HVXColors::darkSlotColor() : HVXColors::lightSlotColor();
}

// Both bars are always shown here, so the square where they meet is often on screen: in the dark
// look it takes the slot's colour rather than the bar's light default.
QColor cornerColor(bool dark) {
    return dark ? HVXColors::darkSlotColor() : HVXHarmovexiaScroller::defaultBackgroundColor();
}

}  // namespace

QRectF HVXScrollCornerRect(const QRectF& bounds, const QRectF& horizontal, const QRectF& vertical,
                           bool bordered) {
    if (horizontal.isEmpty() || vertical.isEmpty()) return {};
    // In bounds of 300 by 200, bars (0, 179, 279, 21) and (279, 0, 21, 179) give (279, 179, 21,
    // 21). It reaches both far edges, so a border cuts it to 20 by 20.
    QRectF corner =
        QRectF(horizontal.right(), horizontal.y(), vertical.width(), horizontal.height()) & bounds;
    if (corner.isEmpty()) return {};
    if (bordered) {
        if (corner.right() == bounds.right()) corner.setWidth(std::max(0.0, corner.width() - 1.0));
        if (corner.bottom() == bounds.bottom())
            corner.setHeight(std::max(0.0, corner.height() - 1.0));
    }
    return corner;
}

// The bars are made without a parent here; the area takes ownership when they are set on it.
// m_themedView comes last because its callback uses both bar pointers.
HVXHarmovexiaScrollers::HVXHarmovexiaScrollers(QAbstractScrollArea& area,
                                               const ScrollerMaker& makeScroller)
    : m_area(area),
      m_horizontal(makeScroller ? makeScroller(Qt::Horizontal)
                                : new HVXHarmovexiaScroller(Qt::Horizontal)),
      m_vertical(makeScroller ? makeScroller(Qt::Vertical)
                              : new HVXHarmovexiaScroller(Qt::Vertical)),
      m_themedView(area, [this] { appearanceChanged(); }) {
    appearanceChanged();
    const QColor highlight =
        HVXBlendColor(controlColor(HVXAppearance::usingDarkMode()), 0.3, Qt::white);
    for (HVXHarmovexiaScroller* scroller : {m_horizontal, m_vertical}) {
        scroller->setHighlightColor(highlight);
        scroller->setLineColor(Qt::transparent);
    }
    area.setHorizontalScrollBar(m_horizontal);
    area.setVerticalScrollBar(m_vertical);
    area.setCornerWidget(new HVXScrollCornerSquare(area, *m_vertical));
}

void HVXHarmovexiaScrollers::appearanceChanged() {
    const bool dark = HVXAppearance::usingDarkMode();
    for (HVXHarmovexiaScroller* scroller : {m_horizontal, m_vertical}) {
        scroller->setControlColor(controlColor(dark));
        scroller->setTrackColor(trackColor(dark));
    }
    // Only the vertical bar needs it, as the square reads its colour there. The setter updates
    // just the bar, so the square depends on the subtree repaint that follows.
    m_vertical->setBackgroundColor(cornerColor(dark));
    HVXThemedView::repaintSubtree(m_area);
}

HVXHarmovexiaScrollView::HVXHarmovexiaScrollView(QWidget* parent)
    : QScrollArea(parent), m_scrollers(*this) {}

// Changes only the Window role of the palette, which Qt uses for the automatic fill, so the colour
// is kept while drawsBackground() is off.
void HVXHarmovexiaScrollView::setBackgroundColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Window, color);
    setPalette(colors);
}
