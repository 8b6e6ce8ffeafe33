/*
 * Paints a checkable Qt button as a sliding switch, computing its geometry from the widget's size
 * and font. Titles and knob are placed from trackRect(), so painting and press handling agree on
 * where they stand. A state change emits toggled, which runs slideKnob(); the animation then
 * writes m_knobX and asks for repaints, and paintEvent() reads the knob's place through
 * knobRect(). With no slide running, isChecked() alone decides that place.
 */
#include "HVXSwitchButton.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "HVXAppearance.h"
#include "HVXColors.h"
#include "HVXFocusRing.h"

namespace {

constexpr double kTitleDrop = 3.0;
// The track's fill while on: 3:1 or more against the neutral fill of the same look, and under the
// white knob.
const QColor kLightAccent(0x00, 0x69, 0xB3);
const QColor kDarkAccent(0x00, 0x99, 0xDD);

}  // namespace

HVXSwitchButton::HVXSwitchButton(QWidget* parent) : QAbstractButton(parent) {
    // Without this the button would never emit toggled, and the knob would not move.
    setCheckable(true);
    m_slide.setDuration(kSlideMilliseconds);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knobX = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &HVXSwitchButton::slideKnob);
}

void HVXSwitchButton::setOnTitle(const QString& title) {
    m_onTitle = title;
    updateGeometry();
    update();
}

void HVXSwitchButton::setOffTitle(const QString& title) {
    m_offTitle = title;
    updateGeometry();
    update();
}

QSizeF HVXSwitchButton::titleSize(const QString& title) const {
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(title), metrics.height()};
}

// Sums both titles, the track and two margins, then goes to the next whole number: titles 30.4 and
// 20 wide give floor(113.4) + 1 = 114.
double HVXSwitchButton::naturalWidth(double onTitleWidth, double offTitleWidth) {
    return std::floor(onTitleWidth + kMaxControlWidth + offTitleWidth + 2 * kDefaultTextMargin) +
           1.0;
}

QSize HVXSwitchButton::sizeHint() const {
    const double width = naturalWidth(titleSize(m_onTitle).width(), titleSize(m_offTitle).width());
    return {int(width), int(kMaxControlHeight)};
}

QRectF HVXSwitchButton::trackRect(const QRectF& bounds) {
    return {std::floor((bounds.right() - kMaxControlWidth) * 0.5),
            std::floor((bounds.bottom() - kMaxControlHeight) * 0.5), kMaxControlWidth,
            kMaxControlHeight};
}

QRectF HVXSwitchButton::onTitleRect() const {
    const QSizeF size = titleSize(m_onTitle);
    return {trackRect().left() - (kDefaultTextMargin + size.width()),
            (height() - size.height()) * 0.5 + kTitleDrop, size.width(), size.height()};
}

QRectF HVXSwitchButton::offTitleRect() const {
    const QSizeF size = titleSize(m_offTitle);
    return {trackRect().right() + kDefaultTextMargin, (height() - size.height()) * 0.5 + kTitleDrop,
            size.width(), size.height()};
}

// In a widget 64 wide the track spans 10 to 53, so the knob's left edge rests at 13 when off and
// at 53 - 20 + 3 = 36 when on.
QRectF HVXSwitchButton::restingKnobRect() const {
    const QRectF track = trackRect();
    const double side = kMaxControlHeight - 2 * kDefaultKnobMargin;
    const double x = isChecked() ? track.right() - kMaxControlHeight + kDefaultKnobMargin
                                 : track.left() + kDefaultKnobMargin;
    return {x, track.top() + kDefaultKnobMargin, side, side};
}

QRectF HVXSwitchButton::knobRect() const {
    QRectF knob = restingKnobRect();
    if (m_slide.state() == QAbstractAnimation::Running) knob.moveLeft(m_knobX);
    return knob;
}

// toggled arrives after the state has changed, so the resting place is already the new end and a
// fresh slide starts from the opposite one. A toggle during a slide starts from the knob's present
// place, so it turns back without a jump.
void HVXSwitchButton::slideKnob() {
    const double target = restingKnobRect().left();
    const double start =
        m_slide.state() == QAbstractAnimation::Running
            ? m_knobX
            : (isChecked() ? trackRect().left() + kDefaultKnobMargin
                           : trackRect().right() - kMaxControlHeight + kDefaultKnobMargin);
    // Must come after start is chosen, because stop() ends the Running state which that choice
    // tests.
    m_slide.stop();
    m_knobX = start;
    m_slide.setStartValue(start);
    m_slide.setEndValue(target);
    m_slide.start();
}

// Follows the new state at once, while the knob is still sliding.
QColor HVXSwitchButton::trackColor(bool dark) const {
    if (isChecked()) return dark ? kDarkAccent : kLightAccent;
    return dark ? HVXColors::darkTextClickedColor() : HVXColors::lightGrayColor();
}

void HVXSwitchButton::paintEvent(QPaintEvent*) {
    const bool dark = HVXAppearance::usingDarkMode();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor(dark));
    const QRectF track = trackRect();
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (HVXFocusRing::isShown(*this)) HVXFocusRing::draw(painter, track, track.height() / 2);

    painter.setPen(dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
    painter.setFont(font());
    painter.drawText(offTitleRect(), Qt::AlignLeft | Qt::AlignVCenter, m_offTitle);
    painter.drawText(onTitleRect(), Qt::AlignRight | Qt::AlignVCenter, m_onTitle);

    const QRectF knob = knobRect();
    // Drops the title pen, which would otherwise outline the knob.
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark && !isChecked() ? HVXColors::darkTextGrayColor() : QColor(Qt::white));
    painter.drawEllipse(knob);
}

bool HVXSwitchButton::hitButton(const QPoint& pos) const {
    // The titles may stand outside the widget; every point of it switches.
    return rect().contains(pos);
}

void HVXSwitchButton::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    const QRectF ownTitle = isChecked() ? onTitleRect() : offTitleRect();
    // Leaving out the base class keeps the button from going down, so the release that follows
    // does not click. An empty title has a rectangle of zero width, which contains no point.
    if (ownTitle.contains(point)) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}
