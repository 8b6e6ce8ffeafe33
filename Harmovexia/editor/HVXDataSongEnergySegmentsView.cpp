/*
 * Feeds the energy lane with the song's energy segments and turns each energy into pop-up text and
 * a faint pill colour. It also finds the segment with the most visible width, and repaints that
 * segment when the first segment's start moves.
 */
#include "HVXDataSongEnergySegmentsView.h"

#include <cmath>

#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"

QString HVXDataSongEnergySegmentsView::energyText(float energy) {
    // Rounding comes first because "%.0f" alone takes halves to the even digit: 6.5 would print as
    // 6, whereas roundf makes it 7.
    return QString::asprintf("%.0f", double(std::roundf(energy)));
}

QList<HVXSongSegmentsView::Segment> HVXDataSongEnergySegmentsView::segmentsOfSong() const {
    QList<Segment> segments;
    for (const auto& segment : song()->energySegments()) segments.append(segment);
    return segments;
}

QString HVXDataSongEnergySegmentsView::labelString() const { return tr("Energy Level ").toUpper(); }

QString HVXDataSongEnergySegmentsView::popUpStringForSegment(const Segment& segment) const {
    const auto* energy = qobject_cast<const HVXDataSongEnergySegment*>(segment.get());
    return energy ? energyText(energy->energy()) : QString();
}

QColor HVXDataSongEnergySegmentsView::pillColorForSegment(const Segment& segment) const {
    QColor color = popUpColorForSegment(segment);
    color.setAlphaF(0.2f);
    return color;
}

HVXSongSegmentsView::Segment HVXDataSongEnergySegmentsView::segmentWithWidestOnScreenRect() const {
    if (segments().isEmpty()) return nullptr;
    // Starting from the first segment with a strict comparison keeps the earlier one on ties, and
    // returns the first when none has a visible width.
    Segment widest = segments().first();
    double widestWidth = 0.0;
    for (const Segment& segment : segments()) {
        const double width = visibleRectForSegment(segment).width();
        if (width > widestWidth) {
            widest = segment;
            widestWidth = width;
        }
    }
    return widest;
}

void HVXDataSongEnergySegmentsView::segmentValueForKeyPathWasUpdated(const Segment& segment,
                                                                     const QString& keyPath) {
    if (segments().isEmpty() || segment != segments().first() ||
        keyPath != QLatin1String("startTime")) {
        return;
    }
    const QRectF before(bounds().x(), bounds().y(),
                        xLocationOfProjectTime(startTime(segment)) - bounds().x(),
                        bounds().height());
    // Subtracting the bounds' origin gives widget coordinates: with bounds starting at 100 and the
    // segment at 340, the stretch 100 to 340 becomes 0 to 240.
    update(before.translated(-bounds().topLeft()).toAlignedRect());
    const QRectF widest = rectForSegment(segmentWithWidestOnScreenRect());
    update(widest.translated(-bounds().topLeft()).toAlignedRect());
}
