/*
 * Turns the sorted segments of a song into a painted, clickable strip. A song change comes in
 * through songWasUpdatedFor(), which hands a freshly sorted list to setSegments(); that replaces
 * the list in m_strip, renews the observations and repaints. Painting, label placement and hit
 * testing all work in bounds() coordinates, so widget positions are shifted by the bounds origin
 * on the way in and rectangles are shifted back for update(). Measuring and drawing share
 * labelFont(), which keeps the fit tests true to what is painted.
 */
#include "HVXSongSegmentsView.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "HVXPixelAlignment.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "platform/foundation/Observe.h"

namespace {

// NaN and infinite positions or widths fail here, so they reach neither the painter nor the
// integer conversion in repaintSegment().
bool isUsable(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.width()) && rect.width() > 0.0 &&
           rect.height() > 0.0;
}

}  // namespace

HVXSongSegmentsView::HVXSongSegmentsView(QWidget* parent) : HVXNewWaveformView(parent) {
    m_strip.selectionChanged = [this](const Segment& segment) { repaintSegment(segment); };
}

HVXSongSegmentsView::~HVXSongSegmentsView() = default;

void HVXSongSegmentsView::setSegments(QList<Segment> segments) {
    // An equal list leaves selection and observations alone. After a real change the order
    // matters, because observeSegments() reads the new list back from m_strip.
    if (segments == m_strip.segments()) return;
    m_strip.setSegments(std::move(segments));
    observeSegments();
    update();
}

void HVXSongSegmentsView::setAllowsSelection(bool allows) {
    if (allows == m_allowsSelection) return;
    m_allowsSelection = allows;
    update();
}

QStringList HVXSongSegmentsView::songKeyPathsTriggeringRedraw() const {
    return HVXNewWaveformView::songKeyPathsTriggeringRedraw() << songKeyPathForSegments();
}

void HVXSongSegmentsView::songWasUpdatedFor(const QString& keyPath) {
    HVXNewWaveformView::songWasUpdatedFor(keyPath);
    if (keyPath != songKeyPathForSegments()) return;
    // Without a song the list becomes empty, which also drops the observations of the previous
    // song's segments.
    setSegments(sortSegments(song() ? segmentsOfSong() : QList<Segment>()));
}

void HVXSongSegmentsView::observeSegments() {
    m_segmentObservations.clear();
    for (const Segment& segment : segments()) {
        for (const QString& keyPath : segmentKeyPathsTriggeringRedraw()) {
            // The callback holds the segment weakly, so observing doesn't keep it alive, and it
            // ignores a segment that has since left the list. The subclass hook runs before the
            // redraw request, so values it refreshes are ready for the paint.
            m_segmentObservations.push_back(std::make_unique<Observe>(
                segment.get(), keyPath,
                [this, weak = std::weak_ptr<QObject>(segment), keyPath](const QVariant&) {
                    const Segment changed = weak.lock();
                    if (!changed || !segments().contains(changed)) return;
                    segmentValueForKeyPathWasUpdated(changed, keyPath);
                    redrawForSegmentChange();
                }));
        }
    }
}

void HVXSongSegmentsView::segmentValueForKeyPathWasUpdated(const Segment&, const QString&) {}

QColor HVXSongSegmentsView::textColor() const {
    return HVXAppearance::usingDarkMode() ? HVXColors::lightBlueColor()
                                          : HVXColors::darkBlueColor();
}

QColor HVXSongSegmentsView::captionColor() const {
    QColor color = textColor();
    color.setAlphaF(0.8f);
    return color;
}

QColor HVXSongSegmentsView::popUpColorForSegment(const Segment&) const { return textColor(); }

QFont HVXSongSegmentsView::labelFont() const {
    return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Roboto-Medium"), 10);
}

QSizeF HVXSongSegmentsView::textSize(const QString& text) const {
    return QFontMetricsF(labelFont()).size(Qt::TextSingleLine, text);
}

QRectF HVXSongSegmentsView::visibleRectForSegment(const Segment& segment) const {
    const QRectF rect = rectForSegment(segment);
    // A hidden widget has an empty visible region, which would make every text fail its fit test;
    // the full rectangle stands in for it. The region is in widget coordinates and needs the
    // bounds origin added before the intersection.
    if (!isVisible()) return rect;
    const QRectF visible = QRectF(visibleRegion().boundingRect()).translated(bounds().topLeft());
    return rect.intersected(visible);
}

HVXSongSegmentsView::Segment HVXSongSegmentsView::segmentAtLocation(const QPointF& location) const {
    // Hit testing uses the full rectangles, while firstSegmentFitting() below measures only the
    // visible parts.
    return m_strip.segmentAtLocation(location,
                                     [this](const Segment& s) { return rectForSegment(s); });
}

HVXSongSegmentsView::Segment HVXSongSegmentsView::firstSegmentFitting(double width) const {
    return m_strip.firstSegmentFitting(
        width, [this](const Segment& s) { return visibleRectForSegment(s); });
}

QRectF HVXSongSegmentsView::rectForLabel(const QSizeF& size, const Segment& segment) const {
    const QRectF visible = visibleRectForSegment(segment);
    // The margin counts once for the whole width: a text 30 points wide needs at least 34 visible
    // points. An empty result tells callers not to draw.
    if (visible.isEmpty() || size.width() + kLabelMargin > visible.width()) return {};
    return QRectF(visible.center().x() - size.width() / 2.0,
                  visible.center().y() - size.height() / 2.0 - labelYOffset(), size.width(),
                  size.height());
}

QRectF HVXSongSegmentsView::rectForPopup(const QSizeF& size, const Segment& segment) const {
    const QRectF visible = visibleRectForSegment(segment);
    if (visible.isEmpty() || size.width() + kLabelMargin > visible.width()) return {};
    // The extra 12 points at the right end make room for the triangle. A 30-point text gets a
    // 42-point rectangle, and since the triangle spans 8 to 2 points before the right end, 4
    // points stay free between them.
    return QRectF(visible.right() - size.width() - 12.0, visible.top(), size.width() + 12.0,
                  visible.height());
}

QRectF HVXSongSegmentsView::popUpRectForSegment(const Segment& segment) const {
    const QString text = popUpStringForSegment(segment);
    return text.isNull() ? QRectF() : rectForPopup(textSize(text), segment);
}

QString HVXSongSegmentsView::labelStringForSegment(const Segment& segment) const {
    const QString label = labelString();
    if (label.isEmpty()) return QStringLiteral("");
    const QRectF labelRect = rectForLabel(textSize(label), segment);
    const QRectF popUpRect = popUpRectForSegment(segment);
    if (labelRect.isEmpty() || popUpRect.isEmpty()) return QStringLiteral("");
    // With a 40-point caption and a 30-point pop-up text, the pop-up rectangle is 42 wide, so 40 +
    // 42 + 4 = 86 visible points are needed. Only the segment that firstSegmentFitting() returns
    // for that width gets the caption.
    const float needed = float(labelRect.width() + popUpRect.width() + kLabelMargin);
    return firstSegmentFitting(needed) == segment ? label : QStringLiteral("");
}

void HVXSongSegmentsView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on drawing uses bounds() coordinates, so the dirty rectangle needs the opposite
    // shift: with an origin at x 300, a widget x of 10 becomes 310.
    painter.translate(-bounds().topLeft());
    const QRectF dirty = QRectF(event->rect()).translated(bounds().topLeft());
    painter.fillRect(dirty,
                     HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white));
    if (segments().isEmpty()) {
        if (song()) drawBackgroundForSegment(painter, nullptr, bounds());
        return;
    }
    const double scale = devicePixelRatioF();
    for (const Segment& segment : segments()) {
        // Only the background and the dirty test use the pixel-aligned rectangle; the texts are
        // placed from the unaligned visible part.
        const QRectF rect = HVXPixelAlignment::aligned(rectForSegment(segment), scale,
                                                       HVXPixelAlignment::Edges::Nearest);
        if (!isUsable(rect) || !rect.intersects(dirty)) continue;
        drawBackgroundForSegment(painter, segment, rect);
        drawLabelForSegment(painter, segment);
        drawPopUpForSegment(painter, segment);
    }
}

void HVXSongSegmentsView::drawLabelForSegment(QPainter& painter, const Segment& segment) const {
    const QString label = labelStringForSegment(segment);
    if (label.isEmpty()) return;
    const QRectF rect = rectForLabel(textSize(label), segment);
    painter.setPen(captionColor());
    painter.setFont(labelFont());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, label);
}

void HVXSongSegmentsView::drawPopUpForSegment(QPainter& painter, const Segment& segment) const {
    const QString text = popUpStringForSegment(segment);
    if (text.isNull()) return;
    const QRectF popUp = rectForPopup(textSize(text), segment);
    if (popUp.isEmpty()) return;
    // Moving just the top edge down by 10 lowers the centre by 5. In a strip 40 points high
    // starting at 0 the centre is 25, so the triangle points down from 22 to 28, level with the
    // text.
    const QRectF below = popUp.adjusted(0.0, 10.0, 0.0, 0.0);
    QPainterPath triangle;
    triangle.moveTo(below.right() - 8.0, below.center().y() - 3.0);
    triangle.lineTo(below.right() - 2.0, below.center().y() - 3.0);
    triangle.lineTo(below.right() - 5.0, below.center().y() + 3.0);
    triangle.closeSubpath();
    painter.fillPath(triangle, popUpColorForSegment(segment));
    painter.setPen(captionColor());
    painter.setFont(labelFont());
    painter.drawText(below, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void HVXSongSegmentsView::repaintSegment(const Segment& segment) {
    if (!segment) {
        update();
        return;
    }
    const QRectF rect = rectForSegment(segment).translated(-bounds().topLeft());
    // The extra pixel on each side covers edges that alignment moves in paintEvent(). A segment
    // from 10.4 to 20.6 rounds outward to 10 to 21 and repaints 9 to 22.
    if (isUsable(rect)) update(rect.toAlignedRect().adjusted(-1, 0, 1, 0));
}

QPointF HVXSongSegmentsView::locationOf(const QPointF& widgetPosition) const {
    return widgetPosition + bounds().topLeft();
}

void HVXSongSegmentsView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF location = locationOf(event->position());
    const double time = projectTimeAtXLocation(location.x());
    const Segment segment = segmentAtLocation(location);
    if (m_allowsSelection && segment) {
        m_strip.updateSelectionForClickedSegment(segment, event->modifiers());
    }
    // The delegate is told after the selection has changed, and also when no segment was hit, so
    // it has to accept a null segment.
    if (m_delegate) m_delegate->songSegmentsViewSegmentClicked(*this, segment, time);
}

void HVXSongSegmentsView::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF location = locationOf(event->pos());
    const Segment segment = segmentAtLocation(location);
    if (!segment) return;
    // A segment that is already selected keeps the whole selection, so a menu can act on several
    // segments. Otherwise it becomes the only selected one before the delegate supplies the menu.
    if (!m_strip.isSelected(segment)) m_strip.setSelectedSegments({segment});
    if (!m_delegate) return;
    const double time = projectTimeAtXLocation(location.x());
    if (QMenu* menu = m_delegate->songSegmentsViewContextMenuForSegment(*this, segment, time)) {
        menu->exec(event->globalPos());
    }
}
