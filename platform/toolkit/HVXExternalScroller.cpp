/*
 * Mirrors a scroll area's horizontal bar in a separate, custom-painted bar. setScrollView()
 * connects the two and copies the present state; after that the area's range and value changes
 * arrive through signals, and moving this bar sets the area's value. Each change coming from the
 * area ends in the scrollViewDidScroll() hook.
 */
#include "HVXExternalScroller.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (!color.isValid() || rect.isEmpty()) return;
    // Half the shorter side gives fully round ends: a 100 by 8 bar gets radius 4.
    const double radius = std::min(rect.width(), rect.height()) * 0.5;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

HVXExternalScroller::HVXExternalScroller(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

void HVXExternalScroller::setScrollView(QAbstractScrollArea* scrollView) {
    // proxyScroller() goes through m_scrollView, so the old bar must be fetched before that
    // pointer changes.
    if (QScrollBar* old = proxyScroller()) disconnect(old, nullptr, this, nullptr);
    m_scrollView = scrollView;
    QScrollBar* proxy = proxyScroller();
    if (!proxy) return;
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(proxy, &QScrollBar::rangeChanged, this, [this] {
        followProxy();
        scrollViewDidScroll(m_scrollView->viewport());
    });
    connect(proxy, &QScrollBar::valueChanged, this, [this](int value) {
        setValue(value);
        scrollViewDidScroll(m_scrollView->viewport());
    });
    // The two-way link does not loop, because setValue() emits nothing when the value stays the
    // same.
    connect(this, &QScrollBar::valueChanged, proxy, &QScrollBar::setValue);
    followProxy();
    // Called once on attaching, so a subclass learns the starting position without waiting for a
    // scroll.
    scrollViewDidScroll(scrollView->viewport());
}

// m_scrollView is a QPointer, so this also turns null once the area has been destroyed.
QScrollBar* HVXExternalScroller::proxyScroller() const {
    return m_scrollView ? m_scrollView->horizontalScrollBar() : nullptr;
}

void HVXExternalScroller::setBackgroundColor(const QColor& color) {
    setColor(m_backgroundColor, color);
}
void HVXExternalScroller::setControlColor(const QColor& color) { setColor(m_controlColor, color); }
void HVXExternalScroller::setHighlightColor(const QColor& color) {
    setColor(m_highlightColor, color);
}
void HVXExternalScroller::setTrackColor(const QColor& color) { setColor(m_trackColor, color); }

void HVXExternalScroller::scrollViewDidScroll(QObject*) {}

void HVXExternalScroller::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const QRect slot =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_backgroundColor.isValid()) painter.fillRect(rect(), m_backgroundColor);
    // A quarter of the height is left free above and below: a 16-pixel bar paints an 8-pixel band.
    const double across = height() * 0.25;
    fillRounded(painter, QRectF(slot).adjusted(0, across, 0, -across), m_trackColor);
    // With an empty range there is nothing to scroll, and only the slot is drawn.
    if (maximum() > minimum())
        fillRounded(painter, QRectF(knob).adjusted(1, across, -1, -across),
                    isSliderDown() ? m_highlightColor : m_controlColor);
}

// Needs a proxy, as it is used without a null test. The range goes before the value because
// setValue() clamps to it: within the initial 0 to 99, a value of 300 would become 99.
void HVXExternalScroller::followProxy() {
    const QScrollBar* proxy = proxyScroller();
    setRange(proxy->minimum(), proxy->maximum());
    setPageStep(proxy->pageStep());
    setSingleStep(proxy->singleStep());
    setValue(proxy->value());
}

void HVXExternalScroller::setColor(QColor& member, const QColor& color) {
    if (member == color) return;
    member = color;
    update();
}
