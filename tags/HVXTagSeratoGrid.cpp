/*
 * Parses a beat grid and moves times onto its beats. The encoded reader unwraps the text and hands
 * the raw bytes to gridWithData, which checks the length and cuts the data into points.
 * gridTimeForTime then takes the first segment that ends at or after the time, or falls back to
 * the last point's tempo. The points are used in stored order without sorting, so that choice
 * relies on ascending positions.
 */
#include "HVXTagSeratoGrid.h"

#include <cmath>

#include "HVXTagSeratoPayload.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
constexpr qsizetype kGridPointLength = 8;

// Steps of beatLength from origin to the nearest beat of time, halves away from zero.
double nearestBeat(double time, double origin, double beatLength) {
    // With origin 0.5 and beat length 0.5, time 10.3 is 19.6 steps away, rounds to 20 and gives
    // 10.5. Times before the origin give negative steps and work the same way.
    return std::round((time - origin) / beatLength) * beatLength + origin;
}
}  // namespace

// HVXTagSeratoGridPoint

std::optional<HVXTagSeratoGridPoint> HVXTagSeratoGridPoint::gridPointWithData(
    const QByteArray& data) {
    if (data.size() != kGridPointLength) {
        HVXLog(QStringLiteral("Serato grid point incorrect size: %1")
                   .arg(HVXTagSeratoDescribeBytes(data)));
        return std::nullopt;
    }
    // A point cannot tell whether it is the last one, so the same four bytes are read both ways
    // and gridTimeForTime picks by place in the list. The other reading is meaningless: a tempo of
    // 120.0 read as a count is 1123024896.
    return HVXTagSeratoGridPoint(HVXTagSeratoReadFloat(data, 0), HVXTagSeratoReadUInt32(data, 4),
                                 HVXTagSeratoReadFloat(data, 4));
}

QString HVXTagSeratoGridPoint::description() const {
    return QStringLiteral("HVXTagSeratoGridPoint{position = %1; beatsToNext = %2; tempo = %3}")
        .arg(m_position)
        .arg(m_beatsToNext)
        .arg(m_tempo);
}

// HVXTagSeratoGrid

std::optional<HVXTagSeratoGrid> HVXTagSeratoGrid::gridWithData(const QByteArray& data) {
    // Two version bytes and the four count bytes must be present before the count can be read.
    if (data.size() <= 5) {
        HVXLog(
            QStringLiteral("Serato grid data too short: %1").arg(HVXTagSeratoDescribeBytes(data)));
        return std::nullopt;
    }
    const uint64_t count = HVXTagSeratoReadUInt32(data, 2);
    // Computed in 64 bits so that a huge count cannot wrap and pass. Three points need 30 bytes; a
    // count of zero is accepted and gives an empty grid.
    if (uint64_t(data.size()) < 6 + kGridPointLength * count) {
        HVXLog(QStringLiteral("Serato grid data too short"));
        return std::nullopt;
    }
    HVXTagSeratoGrid grid;
    grid.m_major = int8_t(data[0]);
    grid.m_minor = int8_t(data[1]);
    for (uint64_t i = 0; i < count; ++i) {
        const auto point = HVXTagSeratoGridPoint::gridPointWithData(
            data.mid(qsizetype(6 + kGridPointLength * i), kGridPointLength));
        if (point) {
            grid.m_gridPoints.append(*point);
        }
    }
    return grid;
}

std::optional<HVXTagSeratoGrid> HVXTagSeratoGrid::gridWithEncodedData(const QByteArray& text) {
    const QByteArray raw = HVXTagSeratoDecodePayload(text, "grid");
    if (raw.isNull()) {
        return std::nullopt;
    }
    return gridWithData(raw);
}

double HVXTagSeratoGrid::gridTimeForTime(double time) const {
    // The empty check also protects the call to last() below.
    if (m_gridPoints.isEmpty() || !std::isfinite(time)) {
        return time;
    }
    for (qsizetype i = 0; i + 1 < m_gridPoints.size(); ++i) {
        const HVXTagSeratoGridPoint& point = m_gridPoints[i];
        const HVXTagSeratoGridPoint& next = m_gridPoints[i + 1];
        // A time before the first point falls in the first segment and is snapped backwards from
        // it. Segments with zero beats are passed over, which also avoids dividing by zero.
        if (time <= next.position() && point.beatsToNext() != 0) {
            // Points at 0.5 and 8.5 with 16 beats between them give 0.5 s per beat, so time 3.7
            // moves to 3.5.
            const float beatLength =
                (next.position() - point.position()) / float(point.beatsToNext());
            // A grid from a file may hold any float; only a real beat can place the time.
            if (!std::isfinite(point.position()) || !std::isfinite(beatLength) || beatLength <= 0) {
                HVXLog(QStringLiteral("Invalid grid marker positions: %1, %2")
                           .arg(point.position(), 0, 'f', 2)
                           .arg(next.position(), 0, 'f', 2));
                return time;
            }
            const double snapped = nearestBeat(time, point.position(), beatLength);
            // Very large times or tiny beat lengths can overflow in the division; the original
            // time is then returned.
            return std::isfinite(snapped) ? snapped : time;
        }
    }
    const HVXTagSeratoGridPoint& last = m_gridPoints.last();
    // Written as a negated comparison so that NaN is refused too.
    if (!(last.tempo() > 0) || !std::isfinite(last.tempo())) {
        HVXLog(QStringLiteral("Invalid grid marker tempo value: %1").arg(last.tempo(), 0, 'f', 2));
        return time;
    }
    if (!std::isfinite(last.position())) {
        HVXLog(QStringLiteral("Invalid grid marker position value: %1")
                   .arg(last.position(), 0, 'f', 2));
        return time;
    }
    // Serves times after the last point and grids with a single point. At 120 beats per minute a
    // beat lasts 0.5 s, so with the last point at 8.5, time 10.3 moves to 10.5.
    const double snapped = nearestBeat(time, last.position(), 60.0 / last.tempo());
    return std::isfinite(snapped) ? snapped : time;
}

QString HVXTagSeratoGrid::description() const {
    return HVXTagSeratoDescribeList("HVXTagSeratoGrid", m_major, m_minor, "gridPoints",
                                    m_gridPoints);
}
