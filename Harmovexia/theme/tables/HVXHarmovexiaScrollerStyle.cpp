/*
 * Lays out and paints the scroll bars of HVXHarmovexiaScroller widgets, passing requests for
 * anything else to the base style. Both subControlRect() and drawComplexControl() get the knob and
 * slot from partRect(), so the areas that react to the mouse agree with the painted ones up to
 * rounding. partRect() starts from the rectangle a standard-width bar would give and lets
 * HVXScrollerGeometry widen, centre and inset it. Nothing is cached here: widths, proportion and
 * colours are read from the scroller on each call.
 */
#include "HVXHarmovexiaScrollerStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>

#include "HVXHarmovexiaScroller.h"
#include "HVXScrollerGeometry.h"

namespace {

// Gives null for a null widget as well as for one of another class, so callers use the result as
// their test for a themed scroller.
const HVXHarmovexiaScroller* scrollerOf(const QWidget* widget) {
    return qobject_cast<const HVXHarmovexiaScroller*>(widget);
}

// The knob a standard bar would have: the whole length times the knob proportion (at least the
// extent across), placed by the value; across, a standard bar's width at the leading edge.
QRectF inheritedRect(const QStyleOptionSlider& option, QStyle::SubControl part,
                     const HVXHarmovexiaScroller& scroller) {
    const QRect bounds = option.rect;
    const bool vertical = option.orientation == Qt::Vertical;
    const int length = vertical ? bounds.height() : bounds.width();
    const int across =
        std::min(vertical ? bounds.width() : bounds.height(), scroller.standardWidth());
    int start = 0;
    int size = length;
    if (part == QStyle::SC_ScrollBarSlider) {
        // The lower bound is itself limited to length because std::clamp needs low <= high, which
        // a bar shorter than it is wide would break. With length 200 and across 14, a proportion
        // of 0.25 gives 50, while 0.05 gives 10 and is raised to 14.
        size =
            std::clamp(int(length * scroller.knobProportion()), std::min(across, length), length);
        // The travel is length - size, so the maximum value puts the knob's end exactly at the
        // bar's end. With length 200, size 50 and a range of 0 to 300, position 150 gives start
        // 75.
        start =
            QStyle::sliderPositionFromValue(option.minimum, option.maximum, option.sliderPosition,
                                            length - size, option.upsideDown);
    }
    return vertical ? QRectF(bounds.x(), bounds.y() + start, across, size)
                    : QRectF(bounds.x() + start, bounds.y(), size, across);
}

HVXScrollerGeometry::Part geometryPart(QStyle::SubControl part) {
    if (part == QStyle::SC_ScrollBarSlider) return HVXScrollerGeometry::Part::Knob;
    if (part == QStyle::SC_ScrollBarGroove) return HVXScrollerGeometry::Part::Slot;
    return HVXScrollerGeometry::Part::Other;
}

// The width difference is negative for a bar narrower than the standard one. The result stays in
// floating point: painting uses it as it is, subControlRect() rounds it.
QRectF partRect(const QStyleOptionSlider& option, QStyle::SubControl part,
                const HVXHarmovexiaScroller& scroller) {
    return HVXScrollerGeometry::rectForPart(
        geometryPart(part), inheritedRect(option, part, scroller), option.rect, option.orientation,
        scroller.scrollerWidth() - scroller.standardWidth(), scroller.knobProportion());
}

// The page areas before and after the knob, over the whole bar.
QRect pageRect(const QStyleOptionSlider& option, QStyle::SubControl part, const QRect& knob) {
    const QRect bounds = option.rect;
    // Without a knob there is no before or after, so both page areas are empty.
    if (knob.isEmpty()) return {};
    const bool before = part == QStyle::SC_ScrollBarSubPage;
    // QRect::bottom() and right() are the last pixel inside, hence the + 1 after the knob. In a
    // bar 200 high from 0, a knob with top 50 and height 46 ends at 95: the area before is 50
    // high, the one after starts at 96 and is 104 high.
    if (option.orientation == Qt::Vertical)
        return before
                   ? QRect(bounds.left(), bounds.top(), bounds.width(), knob.top() - bounds.top())
                   : QRect(bounds.left(), knob.bottom() + 1, bounds.width(),
                           bounds.bottom() - knob.bottom());
    return before ? QRect(bounds.left(), bounds.top(), knob.left() - bounds.left(), bounds.height())
                  : QRect(knob.right() + 1, bounds.top(), bounds.right() - knob.right(),
                          bounds.height());
}

// A pen of width 1 is centred on the path. With strokeInside it is drawn under the clip, so just
// its inner half shows; otherwise it is drawn after restore() has lifted the clip, and its full
// width shows.
void fillClipped(QPainter& painter, const QPainterPath& path, const QColor& fill,
                 const QColor& line, bool strokeInside) {
    painter.save();
    painter.setClipPath(path);
    painter.fillPath(path, fill);
    if (strokeInside && line.alpha() > 0) painter.strokePath(path, QPen(line, 1.0));
    painter.restore();
    if (!strokeInside && line.alpha() > 0) painter.strokePath(path, QPen(line, 1.0));
}

}  // namespace

// Needs a live QApplication: the constructor reads the application style, and qApp, as the parent,
// deletes the object.
HVXHarmovexiaScrollerStyle& HVXHarmovexiaScrollerStyle::shared() {
    static auto* style = [] {
        auto* made = new HVXHarmovexiaScrollerStyle;
        made->setParent(qApp);
        return made;
    }();
    return *style;
}

// Makes a second instance of the application's style by name, because QProxyStyle takes ownership
// of the base style it is given; the application's own instance must stay where it is.
HVXHarmovexiaScrollerStyle::HVXHarmovexiaScrollerStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

// Asks the base style without a widget, so the answer is the plain extent and not some scroller's
// own width.
int HVXHarmovexiaScrollerStyle::standardExtent() const {
    return baseStyle()->pixelMetric(PM_ScrollBarExtent);
}

int HVXHarmovexiaScrollerStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                            const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) {
        if (const auto* scroller = scrollerOf(widget)) return scroller->scrollerWidth();
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect HVXHarmovexiaScrollerStyle::subControlRect(ComplexControl control,
                                                 const QStyleOptionComplex* option,
                                                 SubControl subControl,
                                                 const QWidget* widget) const {
    const auto* scroller = scrollerOf(widget);
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !scroller || !slider)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    switch (subControl) {
        case SC_ScrollBarSlider:
        case SC_ScrollBarGroove:
            return partRect(*slider, subControl, *scroller).toRect();
        case SC_ScrollBarSubPage:
        case SC_ScrollBarAddPage:
            // The pages are measured from the rounded knob, the same rectangle returned for the
            // slider, so they meet it without a gap or an overlap.
            return pageRect(*slider, subControl,
                            partRect(*slider, SC_ScrollBarSlider, *scroller).toRect());
        default:
            return {};  // no arrow buttons
    }
}

void HVXHarmovexiaScrollerStyle::drawComplexControl(ComplexControl control,
                                                    const QStyleOptionComplex* option,
                                                    QPainter* painter,
                                                    const QWidget* widget) const {
    const auto* scroller = scrollerOf(widget);
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !scroller || !slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The slot goes first because the knob is painted over it.
    const QPainterPath slot = HVXScrollerGeometry::outline(
        partRect(*slider, SC_ScrollBarGroove, *scroller), slider->orientation);
    if (!slot.isEmpty())
        fillClipped(*painter, slot, scroller->trackColor(), scroller->lineColor(), true);
    const QPainterPath knob = HVXScrollerGeometry::outline(
        partRect(*slider, SC_ScrollBarSlider, *scroller), slider->orientation);
    // The outline is empty for a proportion of 0 or of 1 and more; then just the slot is painted.
    if (!knob.isEmpty()) {
        // The highlight needs all three: the button held, the sunken state, and the slider as the
        // sole active part, so a press on a page area leaves the knob in its normal colour.
        const bool pressed = scroller->isMouseDown() && slider->state.testFlag(State_Sunken) &&
                             slider->activeSubControls == SC_ScrollBarSlider;
        fillClipped(*painter, knob, pressed ? scroller->highlightColor() : scroller->controlColor(),
                    scroller->lineColor(), false);
    }
    painter->restore();
}
