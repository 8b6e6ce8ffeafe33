/*
 * Draws a wheel of 24 keys in two rings and lets the mouse select among them. updateGeometry works
 * out the paths and label centres that painting and hit testing share, so it has to run after each
 * change of size. It also marks the fitted labels as stale, and the next paint fits them again.
 * Clicks change the flags held in the segments and end in selectionDidChange, which repaints and
 * emits the signals; mouse moves set the hover flags and the tool tip.
 */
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

// These factors are shares of the wheel radius. At radius 100 the inner ring spans 28 to 65 and
// the outer ring 65 to 100, while the rim that still takes clicks reaches 107.
constexpr double kCenterFactor = 0.28;
constexpr double kRingFactor = 0.65;
constexpr double kRimFactor = 1.07;
constexpr double kInnerLabelFactor = 0.5;
constexpr double kOuterLabelFactor = 0.82;
constexpr int kKeysPerRing = 12;
constexpr double kKeywheelCodeInnerSize = 13.0;
constexpr double kNoteNameInnerSize = 12.0;
constexpr double kOuterSize = 15.0;
// The least room between the letters of two labels.
constexpr double kLabelGap = 2.0;
constexpr double kLabelSizeStep = 0.5;
// Fitting stops here, however small the wheel.
constexpr double kSmallestLabelSize = 4.0;

bool isMinor(const QString& key) { return key.endsWith(QLatin1Char('A')); }

HVXKeywheelLabel placedLabel(const QString& text, const QFont& font, const QFontMetricsF& metrics,
                             const QPointF& center) {
    // The text's line box centred on the segment's label centre, 1.5 points above it.
    const QPointF origin(center.x() - metrics.horizontalAdvance(text) / 2.0,
                         center.y() - metrics.height() / 2.0 - 1.5 + metrics.ascent());
    // The box bounds the letters as drawn, not the whole line, so that crowding is judged by
    // visible ink. The origin is on the baseline, as drawText expects.
    return {text, font, origin, metrics.tightBoundingRect(text).translated(origin)};
}

bool isUnreadable(const HVXKeywheelLabel& label) {
    return HVXFonts::points(label.font) < HVXKeywheelControl::kReadableLabelSize;
}

bool crowded(const HVXKeywheelLabel& a, const HVXKeywheelLabel& b) {
    // Each box grows by 1 point on every side, so two labels side by side and 1.5 points apart
    // count as crowded.
    const double half = kLabelGap / 2.0;
    return a.box.adjusted(-half, -half, half, half)
        .intersects(b.box.adjusted(-half, -half, half, half));
}

// The labels at the largest sizes up to the given ones at which no two are crowded; the first
// kKeysPerRing texts are the inner ring's.
std::vector<HVXKeywheelLabel> fittedLabels(const QStringList& texts,
                                           const std::vector<HVXKeywheelSegment>& segments,
                                           double innerSize, double outerSize) {
    const auto bookFont = [](double size) {
        return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), size);
    };
    // Each further pass makes at least one ring smaller, so the loop ends at the latest when the
    // crowded rings reach the smallest size.
    for (;;) {
        const QFont innerFont = bookFont(innerSize);
        const QFont outerFont = bookFont(outerSize);
        const QFontMetricsF innerMetrics(innerFont);
        const QFontMetricsF outerMetrics(outerFont);
        std::vector<HVXKeywheelLabel> labels;
        for (size_t index = 0; index < segments.size(); ++index) {
            const bool inner = index < size_t(kKeysPerRing);
            labels.push_back(placedLabel(texts[qsizetype(index)], inner ? innerFont : outerFont,
                                         inner ? innerMetrics : outerMetrics,
                                         segments[index].center()));
        }
        bool shrinkInner = false;
        bool shrinkOuter = false;
        for (size_t a = 0; a < labels.size(); ++a) {
            for (size_t b = a + 1; b < labels.size(); ++b) {
                if (!crowded(labels[a], labels[b])) continue;
                // As a < b, a pair across the rings has its inner label in a. At 13 against 15
                // only the outer ring shrinks; at equal sizes both do.
                const bool innerA = a < size_t(kKeysPerRing);
                const bool innerB = b < size_t(kKeysPerRing);
                // Across the rings the larger type gives way.
                shrinkInner |= innerA && (innerB || innerSize >= outerSize);
                shrinkOuter |= !innerB && (!innerA || outerSize >= innerSize);
            }
        }
        // A ring already at the smallest size cannot shrink further. If nothing else can, the
        // labels are returned even though some are still crowded.
        shrinkInner &= innerSize > kSmallestLabelSize;
        shrinkOuter &= outerSize > kSmallestLabelSize;
        if (!shrinkInner && !shrinkOuter) return labels;
        if (shrinkInner) innerSize = std::max(kSmallestLabelSize, innerSize - kLabelSizeStep);
        if (shrinkOuter) outerSize = std::max(kSmallestLabelSize, outerSize - kLabelSizeStep);
    }
}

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
    // The inner arc runs clockwise and the outer one back again; arcTo adds the straight side
    // between them and closeSubpath the other.
    path.arcTo(square(center, inner), startAngle, -30.0);
    path.arcTo(square(center, outer), startAngle - 30.0, 30.0);
    path.closeSubpath();
    return path;
}

}  // namespace

HVXKeywheelSegment::HVXKeywheelSegment(const QString& key)
    : m_key(key), m_color(HVXColors::keyColor(key)) {}

QColor HVXKeywheelSegment::fillColor(bool anyKeySelected) const {
    // Without a selection each segment shows its own colour. Once a key is selected the others
    // turn grey, the minor ones in a lighter grey.
    if (!anyKeySelected || m_selected) return m_color;
    const QColor grey = HVXColors::lightGrayColor();
    return isMinor(m_key) ? HVXBlendColor(grey, 0.4, Qt::white) : grey;
}

void HVXKeywheelSegment::draw(QPainter& painter, const HVXKeywheelLabel& label,
                              bool anyKeySelected) const {
    const QColor fill = fillColor(anyKeySelected);
    painter.fillPath(m_path, fill);
    if (m_hovered) {
        painter.save();
        // Clipping keeps the inner half of each stroke. The three strokes reach 3, 2 and 1 points
        // inwards and overlap at the edge, so the shade is darkest there and fades towards the
        // middle.
        painter.setClipPath(m_path);
        for (double width : {6.0, 4.0, 2.0}) {
            painter.strokePath(m_path, QPen(QColor(0, 0, 0, 24), width));
        }
        if (!m_selected) {
            painter.strokePath(m_path, QPen(HVXBlendColor(m_color, 0.3, Qt::black), 0.7));
        }
        painter.restore();
    } else if (!m_selected) {
        // The hairline in the fill colour widens the shape slightly, so that no antialiased seam
        // shows between neighbours.
        painter.strokePath(m_path, QPen(fill, 0.7));
    }
    painter.setFont(label.font);
    painter.setPen(HVXColors::darkGray());
    painter.drawText(label.origin, label.text);
}

HVXKeywheelControl::HVXKeywheelControl(QWidget* parent) : QWidget(parent) {
    // The order matters: "1A" to "12A" come first and form the inner ring, "1B" to "12B" follow as
    // the outer one. Geometry and label fitting tell the rings apart by index alone.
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
    // Without tracking, moves would arrive only while a button is held and hovering would not
    // work.
    setMouseTracking(true);
    // A repaint is enough here, because labels() compares the current notation with the one it
    // last fitted.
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

// Replaces the whole selection; codes that match no segment are ignored. The signals are emitted
// and the action is logged even if the selection stays the same.
void HVXKeywheelControl::setSelectedKeys(const QStringList& keys) {
    for (HVXKeywheelSegment& segment : m_segments) {
        segment.setSelected(keys.contains(segment.key()));
    }
    selectionDidChange();
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Select Keywheel Filter"));
}

// The last key in wheel order, not the one clicked last: with "8B" and then "3A" selected it is
// "8B".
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

// Hides QWidget::updateGeometry, so calling it on the wheel recomputes the paths and does not
// notify the layout.
void HVXKeywheelControl::updateGeometry() {
    const QRectF bounds = rect();
    m_center = QPointF(float(bounds.center().x()), float(bounds.center().y()));
    // A widget of 220 by 200 gets a radius of 90. At 20 points or less on the shorter side the
    // radius is not positive, and painting and hit testing stop early.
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
        // Key 1 sits at one o'clock: theta is 30 degrees clockwise from the top, and its sector
        // runs from 75 to 45 degrees counter-clockwise from three o'clock, with the same middle.
        // Key 12 ends up at the top.
        const double theta = qDegreesToRadians(30.0 * (i + 1));
        HVXKeywheelSegment& segment = m_segments[size_t(index)];
        segment.setPath(sector(m_center, from, to, 75.0 - 30.0 * i));
        segment.setCenter(m_center +
                          QPointF(labelRadius * std::sin(theta), -labelRadius * std::cos(theta)));
    }
    // The fitted labels belong to the old centres, so -1 makes the next labels() call fit them
    // again.
    m_labelsNotation = -1;
}

void HVXKeywheelControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

void HVXKeywheelControl::paintEvent(QPaintEvent*) {
    if (m_radius <= 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<HVXKeywheelLabel>& shown = labels(keyViewOption());
    const bool anyKeySelected = !selectedKeys().isEmpty();
    for (size_t index = 0; index < m_segments.size(); ++index)
        m_segments[index].draw(painter, shown[index], anyKeySelected);
    // Painted last, so it covers whatever the inner ring's strokes leave inside the hole.
    painter.fillPath(m_centerDisc, Qt::white);
}

const std::vector<HVXKeywheelLabel>& HVXKeywheelControl::labels(qint64 notation) const {
    // Fitting measures every pair of labels, so the result is kept until the notation or the
    // geometry changes. The returned reference shows the new labels after a later refit.
    if (notation == m_labelsNotation) return m_labels;
    QStringList texts;
    for (const HVXKeywheelSegment& segment : m_segments) {
        const qint64 row = HVXIndexForKeywheelKey(segment.key());
        // A code without a table row still adds an empty text, which keeps texts and segments at
        // the same index.
        texts.append(row == HVXNotFound ? QString() : HVXKeyString(row, HVXKeyNotation(notation)));
    }
    const double innerSize =
        notation == HVXKeyNotationKeywheel ? kKeywheelCodeInnerSize : kNoteNameInnerSize;
    m_labels = fittedLabels(texts, m_segments, innerSize, kOuterSize);
    const auto minorSuffix = [](const QString& text) { return text.endsWith(QLatin1Char('m')); };
    // The short names are a second attempt, made only when the first fit left an inner label below
    // the readable size and the notation writes minor keys with an "m".
    if (std::any_of(m_labels.begin(), m_labels.begin() + kKeysPerRing, isUnreadable) &&
        std::any_of(texts.begin(), texts.begin() + kKeysPerRing, minorSuffix)) {
        // The musical shorthand for a minor key, its tonic in lower case ("c#" for "C#m"), is
        // as short as the major key's name and still tells the rings apart.
        for (qsizetype index = 0; index < kKeysPerRing; ++index) {
            if (!minorSuffix(texts[index])) continue;
            texts[index].chop(1);
            texts[index] = texts[index].toLower();
        }
        // Starts again from the full sizes, since the shorter texts may fit at a larger size than
        // the first attempt reached.
        m_labels = fittedLabels(texts, m_segments, innerSize, kOuterSize);
    }
    m_labelsNotation = notation;
    return m_labels;
}

// Null for a point on the centre disc or in the band between the wheel and the rim. On a shared
// edge the earlier segment wins.
HVXKeywheelSegment* HVXKeywheelControl::segmentAt(const QPointF& point) {
    for (HVXKeywheelSegment& segment : m_segments) {
        if (segment.path().contains(point)) return &segment;
    }
    return nullptr;
}

void HVXKeywheelControl::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // Presses outside the rim go to the base class, which ignores them so that the parent widget
    // can handle them.
    if (!isEnabled() || !containsPoint(point)) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The centre clears the selection in either selection mode.
    if (m_centerDisc.contains(point)) {
        setSelectedKeys({});
        return;
    }
    HVXKeywheelSegment* segment = segmentAt(point);
    if (!segment) return;
    // Outside single selection a click toggles its own segment and leaves the others alone. It
    // bypasses setSelectedKeys, so it has to notify and log by itself.
    if (m_selectionMode != kSingleSelection) {
        segment->setSelected(!segment->isSelected());
        selectionDidChange();
        HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Select Keywheel Filter"));
    } else if (segment->isSelected()) {
        // In single selection a click on a selected key clears it, and a click on another key
        // replaces the selection.
        setSelectedKeys({});
    } else {
        setSelectedKeys({segment->key()});
    }
}

void HVXKeywheelControl::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled()) update();
    QWidget::mouseReleaseEvent(event);
}

// The tip gives what the wheel does not show: the Keywheel code when names are displayed, the
// names when codes are. Sharp and flat spellings are joined by a slash only where they differ. An
// unknown key has no tip.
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
    // The loop goes on after a hit, so that the segment the pointer has just left loses its hover
    // flag.
    for (HVXKeywheelSegment& segment : m_segments) {
        segment.setHovered(segment.path().contains(point));
        if (segment.isHovered()) hit = &segment;
    }
    const QPoint global = event->globalPosition().toPoint();
    // The tip changes only when the pointer enters another segment or leaves the rings, not on
    // each move within a segment.
    if (hit && hit != m_hoveredSegment) {
        showToolTip(toolTipForKey(hit->key(), keyViewOption()), global);
    } else if (!hit && m_hoveredSegment) {
        // The hint appears on moving from a segment to the centre while something is selected; any
        // other way off the rings hides the tip.
        const bool clears = !selectedKeys().isEmpty() && m_centerDisc.contains(point);
        showToolTip(clears ? tr("Click to clear the filter") : QString(), global);
    }
    m_hoveredSegment = hit;
    update();
}

void HVXKeywheelControl::showToolTip(const QString& text, const QPoint& globalPosition) {
    // The widget's own tip is set as well, so that the one Qt shows after a pause has the same
    // text.
    setToolTip(text);
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(globalPosition, text, this);
    }
}

void HVXKeywheelControl::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        // Moves stop once the pointer is outside, so the last hover shade has to be removed here.
        for (HVXKeywheelSegment& segment : m_segments) segment.setHovered(false);
        update();
    }
    QWidget::leaveEvent(event);
}
