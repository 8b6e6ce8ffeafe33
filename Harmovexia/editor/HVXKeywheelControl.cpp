#include "HVXKeywheelControl.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/settings/HVXSettingsReading.h"
#include "Harmovexia/theme/HVXCell.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"

namespace {

constexpr double kCenterFactor = 0.28;
constexpr double kRingFactor = 0.65;
constexpr double kRimFactor = 1.07;
constexpr double kInnerLabelFactor = 0.5;
constexpr double kOuterLabelFactor = 0.82;
constexpr int kKeysPerRing = 12;
// The radius the label sizes are made for: a wheel the sidebar shrinks shrinks its labels too, so
// that neighbouring labels do not run into each other.
constexpr double kLabelledRadius = 95.0;

bool isMinor(const QString& key) { return key.endsWith(QLatin1Char('A')); }

qint64 keyViewOption() {
    return HVXSettings::keyViewOption(HVXUserDefaults::standardUserDefaults());
}

QPainterPath circle(const QPointF& center, double radius) {
    QPainterPath path;
    path.addEllipse(center, radius, radius);
    return path;
}

QRectF square(const QPointF& center, double radius) {
    return QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
}

// An annular sector from startAngle clockwise by 30 degrees (angles counter-clockwise from 3
// o'clock, as QPainterPath takes them).
QPainterPath sector(const QPointF& center, double inner, double outer, double startAngle) {
    QPainterPath path;
    path.arcMoveTo(square(center, inner), startAngle);
    path.arcTo(square(center, inner), startAngle, -30.0);
    path.arcTo(square(center, outer), startAngle - 30.0, 30.0);
    path.closeSubpath();
    return path;
}

}  // namespace

HVXKeywheelSegment::HVXKeywheelSegment(const QString& key)
    : m_key(key), m_color(HVXColors::keyColor(key)) {}

QColor HVXKeywheelSegment::fillColor(bool anyKeySelected) const {
    if (!anyKeySelected || m_selected) return m_color;
    const QColor grey = HVXColors::lightGrayColor();
    return isMinor(m_key) ? HVXBlendColor(grey, 0.4, Qt::white) : grey;
}

void HVXKeywheelSegment::draw(QPainter& painter, double fontSize, bool anyKeySelected) const {
    const QColor fill = fillColor(anyKeySelected);
    painter.fillPath(m_path, fill);
    if (m_hovered) {
        painter.save();
        painter.setClipPath(m_path);
        for (double width : {6.0, 4.0, 2.0}) {
            painter.strokePath(m_path, QPen(QColor(0, 0, 0, 24), width));
        }
        if (!m_selected) {
            painter.strokePath(m_path, QPen(HVXBlendColor(m_color, 0.3, Qt::black), 0.7));
        }
        painter.restore();
    } else if (!m_selected) {
        painter.strokePath(m_path, QPen(fill, 0.7));
    }
    const qint64 row = HVXIndexForKeywheelKey(m_key);
    const QString label =
        row == HVXNotFound ? QString() : HVXKeyString(row, HVXKeyNotation(keyViewOption()));
    const QFont font = HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), fontSize);
    const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, label);
    painter.setFont(font);
    painter.setPen(HVXColors::darkGray());
    painter.drawText(QRectF(m_center.x() - size.width() / 2.0,
                            m_center.y() - size.height() / 2.0 - 1.5, size.width(), size.height()),
                     Qt::AlignCenter, label);
}

HVXKeywheelControl::HVXKeywheelControl(QWidget* parent) : QWidget(parent) {
    for (const char* ring : {"A", "B"}) {
        for (int number = 1; number <= kKeysPerRing; ++number) {
            m_segments.emplace_back(QString::number(number) + QLatin1String(ring));
        }
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0.0, 7.0);
    shadow->setBlurRadius(12.0);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.11f));
    setGraphicsEffect(shadow);
    setMouseTracking(true);
    m_keyViewOptionObservation =
        std::make_unique<Observe>(&HVXUserDefaults::standardUserDefaults(), HVXKeyViewOptionKey,
                                  [this](const QVariant&) { update(); });
    updateGeometry();
}

HVXKeywheelControl::~HVXKeywheelControl() = default;

QStringList HVXKeywheelControl::selectedKeys() const {
    QStringList keys;
    for (const HVXKeywheelSegment& segment : m_segments) {
        if (segment.isSelected() && !segment.key().isEmpty()) keys.append(segment.key());
    }
    return keys;
}

void HVXKeywheelControl::setSelectedKeys(const QStringList& keys) {
    for (HVXKeywheelSegment& segment : m_segments) {
        segment.setSelected(keys.contains(segment.key()));
    }
    selectionDidChange();
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Select Keywheel Filter"));
}

QString HVXKeywheelControl::selectedKey() const {
    const QStringList keys = selectedKeys();
    return keys.isEmpty() ? QString() : keys.last();
}

void HVXKeywheelControl::selectionDidChange() {
    update();
    emit selectedKeysChanged();
    emit triggered();
}

bool HVXKeywheelControl::containsPoint(const QPointF& point) const {
    return m_radius > 0.0 && m_rim.contains(point);
}

void HVXKeywheelControl::updateGeometry() {
    const QRectF bounds = rect();
    m_center = QPointF(float(bounds.center().x()), float(bounds.center().y()));
    m_radius = float(std::min(bounds.width(), bounds.height()) * 0.5 - 10.0);
    const double r = std::max(m_radius, 0.0);
    m_rim = circle(m_center, kRimFactor * r);
    m_wheel = circle(m_center, r);
    m_wheel.setFillRule(Qt::OddEvenFill);
    m_centerDisc = circle(m_center, kCenterFactor * r);
    for (int index = 0; index < int(m_segments.size()); ++index) {
        const int i = index % kKeysPerRing;
        const bool inner = index < kKeysPerRing;
        const double from = (inner ? kCenterFactor : kRingFactor) * r;
        const double to = (inner ? kRingFactor : 1.0) * r;
        const double labelRadius = (inner ? kInnerLabelFactor : kOuterLabelFactor) * r;
        const double theta = qDegreesToRadians(30.0 * (i + 1));
        HVXKeywheelSegment& segment = m_segments[size_t(index)];
        segment.setPath(sector(m_center, from, to, 75.0 - 30.0 * i));
        segment.setCenter(m_center +
                          QPointF(labelRadius * std::sin(theta), -labelRadius * std::cos(theta)));
    }
}

void HVXKeywheelControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

void HVXKeywheelControl::paintEvent(QPaintEvent*) {
    if (m_radius <= 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qint64 notation = keyViewOption();
    const bool anyKeySelected = !selectedKeys().isEmpty();
    const double scale = std::min(1.0, m_radius / kLabelledRadius);
    for (const HVXKeywheelSegment& segment : m_segments) {
        const double size = isMinor(segment.key()) ? (notation == 0 ? 13.0 : 12.0) : 15.0;
        segment.draw(painter, size * scale, anyKeySelected);
    }
    painter.fillPath(m_centerDisc, Qt::white);
}

HVXKeywheelSegment* HVXKeywheelControl::segmentAt(const QPointF& point) {
    for (HVXKeywheelSegment& segment : m_segments) {
        if (segment.path().contains(point)) return &segment;
    }
    return nullptr;
}

void HVXKeywheelControl::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (!isEnabled() || !containsPoint(point)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_centerDisc.contains(point)) {
        setSelectedKeys({});
        return;
    }
    HVXKeywheelSegment* segment = segmentAt(point);
    if (!segment) return;
    if (m_selectionMode != kSingleSelection) {
        segment->setSelected(!segment->isSelected());
        selectionDidChange();
        HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Select Keywheel Filter"));
    } else if (segment->isSelected()) {
        setSelectedKeys({});
    } else {
        setSelectedKeys({segment->key()});
    }
}

void HVXKeywheelControl::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled()) update();
    QWidget::mouseReleaseEvent(event);
}

QString HVXKeywheelControl::toolTipForKey(const QString& key, qint64 notation) {
    const qint64 row = HVXIndexForKey(key);
    if (row == HVXNotFound) return {};
    if (notation != HVXKeyNotationKeywheel) return HVXKeyString(row, HVXKeyNotationKeywheel);
    const QString sharp = HVXKeyString(row, HVXKeyNotationSharpShort);
    const QString flat = HVXKeyString(row, HVXKeyNotationFlatShort);
    return sharp == flat ? sharp : QStringLiteral("%1 / %2").arg(sharp, flat);
}

void HVXKeywheelControl::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled() || m_radius <= 0.0) return;
    const QPointF point = event->position();
    HVXKeywheelSegment* hit = nullptr;
    for (HVXKeywheelSegment& segment : m_segments) {
        segment.setHovered(segment.path().contains(point));
        if (segment.isHovered()) hit = &segment;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (hit && hit != m_hoveredSegment) {
        showToolTip(toolTipForKey(hit->key(), keyViewOption()), global);
    } else if (!hit && m_hoveredSegment) {
        const bool clears = !selectedKeys().isEmpty() && m_centerDisc.contains(point);
        showToolTip(clears ? tr("Click to clear the filter") : QString(), global);
    }
    m_hoveredSegment = hit;
    update();
}

void HVXKeywheelControl::showToolTip(const QString& text, const QPoint& globalPosition) {
    setToolTip(text);
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(globalPosition, text, this);
    }
}

void HVXKeywheelControl::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        for (HVXKeywheelSegment& segment : m_segments) segment.setHovered(false);
        update();
    }
    QWidget::leaveEvent(event);
}
