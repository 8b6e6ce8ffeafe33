#include "HVX8SegmentedControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "HVX8Drawing.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

void HVX8SegmentedCell::addSegment(const QString& label, double width) {
    m_segments.append({label, HVX8Length(width), false});
    redisplay();
}

void HVX8SegmentedCell::selectSegment(int index) {
    for (int i = 0; i < segmentCount(); ++i) m_segments[i].selected = i == index;
    redisplay();
}

int HVX8SegmentedCell::selectedSegment() const {
    for (int i = 0; i < segmentCount(); ++i)
        if (m_segments[i].selected) return i;
    return -1;
}

HVXAttributedString HVX8SegmentedCell::segmentLabel(int index) const {
    const Segment& shown = m_segments.at(index);
    // Dark blue on the light blue pill and the readable greys on the others: 4.5:1 or more.
    const QColor color = shown.selected                   ? HVXColors::darkBlueColor()
                         : HVXAppearance::usingDarkMode() ? HVXColors::darkTextGrayColor()
                                                          : HVXColors::lightReadableTextColor();
    return HVXAttributedString(
        shown.label, HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 15), color);
}

QRectF HVX8SegmentedCell::segmentPillRect(int index, const QRectF& frame) const {
    double x = frame.x() + 4;
    for (int i = 0; i < index; ++i) x += m_segments[i].width;
    return {x, frame.y(), m_segments.at(index).width, frame.height()};
}

int HVX8SegmentedCell::segmentAt(double x, const QRectF& frame) const {
    for (int i = 0; i < segmentCount(); ++i) {
        const QRectF pill = segmentPillRect(i, frame);
        if (x >= pill.left() && x < pill.right()) return i;
    }
    return -1;
}

void HVX8SegmentedCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                      const HVXCellState&) const {
    if (frame.isEmpty()) return;
    const bool dark = HVXAppearance::usingDarkMode();
    for (int i = 0; i < segmentCount(); ++i) {
        const QColor fill = m_segments[i].selected ? HVXColors::lightBlueColor()
                            : dark                 ? HVXColors::darkButtonColor()
                                                   : HVXColors::lightGrayBackgroundColor();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(segmentPillRect(i, frame), 4, 4);
        painter.restore();
        drawSegment(painter, i, frame);
    }
}

void HVX8SegmentedCell::drawSegment(QPainter& painter, int index, const QRectF& frame) const {
    const HVXAttributedString label = segmentLabel(index);
    const QRectF pill = segmentPillRect(index, frame);
    label.draw(painter,
               QPointF(pill.x() + (pill.width() - label.size().width()) / 2, pill.y() - 2));
}

QSizeF HVX8SegmentedCell::cellSize() const {
    double width = 4;
    for (const Segment& each : m_segments) width += each.width;
    return {width, 26};
}

HVX8SegmentedControl::HVX8SegmentedControl(QWidget* parent)
    : QWidget(parent), m_cell(std::make_unique<HVX8SegmentedCell>()) {
    m_cell->setControlView(this);
}

HVX8SegmentedControl::~HVX8SegmentedControl() = default;

QSize HVX8SegmentedControl::sizeHint() const { return HVXCellSizeHint(*m_cell); }

void HVX8SegmentedControl::paintEvent(QPaintEvent*) {
    HVXCellState state;
    state.enabled = isEnabled();
    HVXPaintCell(*m_cell, *this, state);
}

void HVX8SegmentedControl::mousePressEvent(QMouseEvent* event) {
    const int index = m_cell->segmentAt(event->position().x(), rect());
    if (event->button() != Qt::LeftButton || index < 0 || index == m_cell->selectedSegment())
        return QWidget::mousePressEvent(event);
    m_cell->selectSegment(index);
    emit selectedSegmentChanged(index);
}
