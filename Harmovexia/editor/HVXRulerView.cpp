/*
 * Paints a time ruler: a background, then ticks and labels at whole multiples of a step chosen so
 * that labels do not crowd. Colour changes, scrolling and client view resizes only request a
 * repaint; the paint then reads the scale from the client view and the offset from the scroll bar
 * afresh, so no layout is kept between paints. The pixel arithmetic sits in static functions that
 * need no widget. Units live in one table shared by all rulers of the process, which supplies the
 * step cycle and the label suffix.
 */
#include "HVXRulerView.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "HVXSongView.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
constexpr double kTickWidth = 1.0;
constexpr double kTickHeight = 5.0;
constexpr double kLabelFontSize = 10.0;
constexpr double kDefaultBackgroundWhite = 0.94;

// Built on the first call, so code that registers a unit during static initialisation still finds
// the table ready.
QHash<QString, HVXRulerView::Unit>& unitRegistry() {
    static QHash<QString, HVXRulerView::Unit> registry = [] {
        QHash<QString, HVXRulerView::Unit> units;
        units.insert(QStringLiteral("Seconds"), {QStringLiteral("s"), 100.0f, {5.0, 6.0}, {0.5}});
        return units;
    }();
    return registry;
}
}  // namespace

void HVXRulerView::registerUnit(const QString& name, const QString& abbreviation,
                                double unitToPointsConversionFactor, QList<double> stepUpCycle,
                                QList<double> stepDownCycle) {
    if (stepUpCycle.isEmpty()) stepUpCycle = {2.0};
    if (stepDownCycle.isEmpty()) stepDownCycle = {0.5};
    // A second registration under the same name replaces the first.
    unitRegistry().insert(
        name, {abbreviation, float(unitToPointsConversionFactor), stepUpCycle, stepDownCycle});
}

// Returns a copy, so the answer stays valid when a later registration changes the table.
std::optional<HVXRulerView::Unit> HVXRulerView::unitWithName(const QString& name) {
    const auto found = unitRegistry().constFind(name);
    if (found == unitRegistry().constEnd()) return std::nullopt;
    return *found;
}

QString HVXRulerView::abbreviationForUnitWithName(const QString& name) {
    const auto unit = unitWithName(name);
    return unit ? unit->abbreviation : QString();
}

double HVXRulerView::conversionFactorForUnitWithName(const QString& name) {
    const auto unit = unitWithName(name);
    return unit ? unit->conversionFactor : 0.0;
}

QList<double> HVXRulerView::stepUpCycleForUnitWithName(const QString& name) {
    const auto unit = unitWithName(name);
    return unit ? unit->stepUpCycle : QList<double>();
}

QList<double> HVXRulerView::stepDownCycleForUnitWithName(const QString& name) {
    const auto unit = unitWithName(name);
    return unit ? unit->stepDownCycle : QList<double>();
}

// Grows the step until the labels that span the width fit in it. With width 800, 10 points per
// second and spacing 100 there are 80 values: step 1 needs 8000 points, step 5 needs 1600, and
// step 30 (5 times 6) needs about 267, so the answer is 30. An empty cycle leaves the step at 1.
int HVXRulerView::labelStep(double width, double pointsPerSecond, double spacing,
                            const QList<double>& stepUpCycle) {
    const double values = std::ceil(width / pointsPerSecond);
    int step = 1;
    for (qsizetype i = 0; !stepUpCycle.isEmpty() && values / step * spacing > width; ++i) {
        // The product is cut to a whole number, so a factor of 2.5 takes step 1 to 2.
        const int grown = int(float(stepUpCycle[i % stepUpCycle.size()]) * float(step));
        if (grown <= step) break;  // a cycle that never grows would loop forever
        step = grown;
    }
    return step;
}

// Centres the label on its tick, then corrects it at the edges. With width 500, a 30 point label
// over x 487 would start at 472 and end at 502, so it moves back to 470.
double HVXRulerView::labelX(double x, double labelWidth, bool first, double width) {
    double left = x - labelWidth / 2;
    // Only a label cut by the left edge is moved; one wholly outside keeps its place and stays out
    // of sight. A 30 point label over x 10 would start at -5 and starts at 5 instead.
    if (left < 0 && left > -labelWidth) left = labelWidth * 0.5 - 10.0;
    if (first) left = std::max(left, x);
    if (left + labelWidth > width && width > left) left = width - labelWidth;
    return left;
}

HVXRulerView::HVXRulerView(QWidget* parent) : QWidget(parent) {}

HVXRulerView::~HVXRulerView() = default;

QColor HVXRulerView::backgroundColor() const {
    // An invalid colour stands for the default, so setting one restores it.
    return m_backgroundColor.isValid()
               ? m_backgroundColor
               : QColor::fromRgbF(kDefaultBackgroundWhite, kDefaultBackgroundWhite,
                                  kDefaultBackgroundWhite);
}

void HVXRulerView::setBackgroundColor(const QColor& color) {
    if (color == m_backgroundColor) return;
    m_backgroundColor = color;
    update();
}

QColor HVXRulerView::labelColor() const {
    return m_labelColor.isValid() ? m_labelColor : QColor(Qt::black);
}

void HVXRulerView::setLabelColor(const QColor& color) {
    if (color == m_labelColor) return;
    m_labelColor = color;
    update();
}

void HVXRulerView::setClientView(HVXSongView* view) {
    if (view == m_clientView) return;
    // The filter must leave the old view, or its resizes would go on reaching this ruler.
    if (m_clientView) m_clientView->removeEventFilter(this);
    m_clientView = view;
    if (view) view->installEventFilter(this);
    update();
}

void HVXRulerView::setScrollView(QAbstractScrollArea* scrollView) {
    // Drops what the old scroll bar had connected to this ruler, so a replaced scroll view no
    // longer triggers repaints.
    if (m_scrollView) m_scrollView->horizontalScrollBar()->disconnect(this);
    m_scrollView = scrollView;
    if (scrollView) {
        connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                qOverload<>(&QWidget::update));
    }
}

double HVXRulerView::scrolledX() const {
    return m_scrollView ? m_scrollView->horizontalScrollBar()->value() : 0.0;
}

double HVXRulerView::locationInRulerUnitsForPoint(const QPointF& point) const {
    const double scale = m_clientView ? m_clientView->pointsPerSecond() : 0.0;
    // Inverse of the x computed when painting. With scale 10, scroll 100 and no extra origin
    // offset, x 6 gives (100 - 6 + 6) / 10 = 10 seconds. It needs a client view with a non-zero
    // scale.
    return (scrolledX() - originOffset() + point.x()) / scale;
}

QString HVXRulerView::labelForValue(qint64 value) const {
    if (m_measurementUnits == QLatin1String("Seconds")) {
        const quint64 seconds = quint64(value);
        // The seconds are padded to two digits: 125 becomes 2:05.
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QString::number(value) + abbreviationForUnitWithName(m_measurementUnits);
}

QFont HVXRulerView::labelFont() const {
    QFont font = QWidget::font();
    font.setPointSizeF(kLabelFontSize);
    return font;
}

bool HVXRulerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_clientView) update();
    return QWidget::eventFilter(watched, event);
}

void HVXRulerView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (m_scrollView) m_scrollView->setFocus(Qt::MouseFocusReason);
}

void HVXRulerView::paintEvent(QPaintEvent* event) { drawHashMarksAndLabelsInRect(event->rect()); }

void HVXRulerView::drawHashMarksAndLabelsInRect(const QRectF& dirty) {
    QPainter painter(this);
    painter.fillRect(dirty, backgroundColor());
    const double scale = m_clientView ? m_clientView->pointsPerSecond() : 0.0;
    if (scale == 0.0 || !std::isfinite(scale)) {
        HVXLog(QStringLiteral("%1 invalid conversion factor (%2)")
                   .arg(QStringLiteral("-[HVXRulerView drawHashMarksAndLabelsInRect:]"))
                   .arg(scale, 0, 'f', 6));
        return;
    }
    const QColor color = labelColor();
    if (color.alpha() == 0) return;  // no tick or label would be drawn
    const double width = this->width();
    const double off = scrolledX() - originOffset();
    // Value 0 is the lowest the ruler starts from, even when the exposed area begins left of the
    // origin.
    const qint64 first = std::max<qint64>(0, qint64(std::floor((dirty.x() + off) / scale)));
    const qint64 span = qint64(std::ceil(dirty.width() / scale));
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    // Measures the label at the right end, whose value is the largest in view. It uses the full
    // width and not the exposed part, so a partial repaint picks the same step as a full one.
    const double spacing =
        metrics.horizontalAdvance(labelForValue(qint64((width + off) / scale))) + kLabelGap;
    const int step =
        labelStep(width, scale, spacing, stepUpCycleForUnitWithName(m_measurementUnits));
    painter.setFont(font);
    painter.setPen(color);
    const double labelY = height() * 0.25;
    // Starts at the multiple of step at or below the first exposed value, so labels keep their
    // values whatever part is repainted: first 7 with step 5 starts at k = -2, which is value 5.
    for (qint64 k = -(first % step); k <= span; k += step) {
        const double x = first * scale - off + k * scale;
        if (x >= width - kRightEdgeClearance) continue;
        painter.fillRect(QRectF(x, dirty.y(), kTickWidth, kTickHeight), color);
        const QString label = labelForValue(first + k);
        const double labelWidth = metrics.horizontalAdvance(label);
        painter.drawText(QPointF(labelX(x, labelWidth, k == 0, width), labelY + metrics.ascent()),
                         label);
    }
}
