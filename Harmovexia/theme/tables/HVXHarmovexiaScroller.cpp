/*
 * Holds the colours and the drag state of a scroll bar whose drawing is left to one shared style.
 * The colour setters go through setColor(), which asks for a repaint only on a real change. The
 * mouse handlers wrap the inherited ones to track whether the knob is held.
 */
#include "HVXHarmovexiaScroller.h"

#include <QMouseEvent>
#include <QStyleOptionSlider>

#include "HVXHarmovexiaScrollerStyle.h"

namespace {

// The bar's own colours until a scroll view gives it the palette's.
const QColor kDefaultControl = QColor::fromRgbF(2 / 3.0, 2 / 3.0, 2 / 3.0);
const QColor kDefaultHighlight = QColor::fromRgbF(1 / 3.0, 1 / 3.0, 1 / 3.0);
const QColor kDefaultLine = QColor::fromRgbF(0.7, 0.7, 0.7);
const QColor kDefaultTrack = QColor::fromHsvF(0.579, 0.452, 0.1);

}  // namespace

HVXHarmovexiaScroller::HVXHarmovexiaScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent),
      m_backgroundColor(defaultBackgroundColor()),
      m_controlColor(kDefaultControl),
      m_highlightColor(kDefaultHighlight),
      m_lineColor(kDefaultLine),
      m_trackColor(kDefaultTrack) {
    // QWidget does not take ownership of a style, so the bars can share this one.
    setStyle(&HVXHarmovexiaScrollerStyle::shared());
}

QColor HVXHarmovexiaScroller::defaultBackgroundColor() {
    return QColor::fromRgbF(0.85, 0.85, 0.85);
}

int HVXHarmovexiaScroller::standardWidth() const {
    return HVXHarmovexiaScrollerStyle::shared().standardExtent();
}

// A range of 0 to 100 with a page of 25 gives 25 / 125 = 0.2. Converting to double first keeps the
// subtraction from overflowing int.
double HVXHarmovexiaScroller::knobProportion() const {
    const double total = double(maximum()) - minimum() + pageStep();
    if (pageStep() <= 0 || total <= 0) return 0.0;
    return pageStep() / total;
}

void HVXHarmovexiaScroller::setBackgroundColor(const QColor& color) {
    setColor(m_backgroundColor, color);
}
void HVXHarmovexiaScroller::setControlColor(const QColor& color) {
    setColor(m_controlColor, color);
}
void HVXHarmovexiaScroller::setHighlightColor(const QColor& color) {
    setColor(m_highlightColor, color);
}
void HVXHarmovexiaScroller::setLineColor(const QColor& color) { setColor(m_lineColor, color); }
void HVXHarmovexiaScroller::setTrackColor(const QColor& color) { setColor(m_trackColor, color); }

void HVXHarmovexiaScroller::setColor(QColor& member, const QColor& color) {
    if (member == color) return;
    member = color;
    update();
}

void HVXHarmovexiaScroller::mousePressEvent(QMouseEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Tested before the inherited handler runs, since that may move the knob. A press on the slot
    // or with another button sets the flag to false.
    m_mouseDown =
        event->button() == Qt::LeftButton &&
        style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(),
                                       this) == QStyle::SC_ScrollBarSlider;
    QScrollBar::mousePressEvent(event);
}

void HVXHarmovexiaScroller::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    m_mouseDown = false;
    // The knob's colour depends on m_mouseDown, so clearing it needs a repaint.
    update();
}
