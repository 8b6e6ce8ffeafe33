/*
 * Places stored song segments on the time axis and paints their pills. A segment's start and
 * length are read again on each call and turned into x positions, from which its rectangle,
 * caption place and pill follow. The derived lane supplies the pill colour, the rule for negative
 * widths and the key paths of its own value.
 */
#include "HVXDataSongSegmentsLaneView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/managedobjects/HVXManagedObject.h"

namespace {

// A null segment, or one that is not an HVXManagedObject, reads as 0.
double storedValue(const HVXSongSegmentsView::Segment& segment, const QString& key) {
    const auto* object = qobject_cast<const HVXManagedObject*>(segment.get());
    return object ? object->value(key).toDouble() : 0.0;
}

}  // namespace

double HVXDataSongSegmentsLaneView::startTime(const Segment& segment) {
    return storedValue(segment, QStringLiteral("startTime"));
}

double HVXDataSongSegmentsLaneView::endTime(const Segment& segment) {
    return startTime(segment) + storedValue(segment, QStringLiteral("length"));
}

QList<HVXSongSegmentsView::Segment> HVXDataSongSegmentsLaneView::sortSegments(
    QList<Segment> segments) const {
    // The stable sort keeps segments with equal starts in the order they came in.
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return startTime(a) < startTime(b);
    });
    return segments;
}

QRectF HVXDataSongSegmentsLaneView::rectForSegment(const Segment& segment) const {
    if (!segment) return {};
    const double x0 = xLocationOfProjectTime(startTime(segment));
    const double x1 = xLocationOfProjectTime(endTime(segment));
    // With clamping, x0 = 50 and x1 = 40 give a width of 0, without it -10. Written as !(x1 > x0),
    // the test also turns a NaN into 0.
    const double width = clampsNegativeWidth() && !(x1 > x0) ? 0.0 : x1 - x0;
    return QRectF(x0, bounds().y(), width, bounds().height());
}

QStringList HVXDataSongSegmentsLaneView::segmentKeyPathsTriggeringRedraw() const {
    return HVXSongSegmentsView::segmentKeyPathsTriggeringRedraw()
           << valueKeyPaths() << QStringLiteral("startTime") << QStringLiteral("length");
}

QRectF HVXDataSongSegmentsLaneView::rectForLabel(const QSizeF& size, const Segment& segment) const {
    const QRectF visible = visibleRectForSegment(segment);
    // An empty rectangle means that the caption does not fit in the visible part.
    if (visible.isEmpty() || size.width() + kLabelMargin > visible.width()) return {};
    return QRectF(visible.left() + 3.0, visible.bottom() - size.height(), size.width(),
                  size.height());
}

void HVXDataSongSegmentsLaneView::drawBackgroundForSegment(QPainter& painter,
                                                           const Segment& segment,
                                                           const QRectF& rect) const {
    const QRectF inset = rect.adjusted(1.0, 3.0, -1.0, -3.0);
    // A segment 2 points wide or less has nothing left after the inset and gets no pill.
    if (inset.width() <= 0.0) return;
    const QRectF pill(inset.left(), inset.top(), inset.width(), 4.0);
    QPainterPath path;
    path.addRoundedRect(pill, 2.0, 2.0);
    painter.fillPath(path, pillColorForSegment(segment));
}
