/*
 * Shows a song's cue points as flagged markers, with a play button at the hovered segment and a
 * tint over the lead-in before the first cue point. Each of these is a Sublayer whose drawing
 * calls back into this layer, while layoutSublayers computes the frames and place() applies them.
 * A changed cue point list refreshes m_segments, the sublayers and the observations before the
 * layout; time, bounds and hover changes go to the layout directly. Layout dereferences the button
 * and tint pointers, so the constructor already builds those sublayers.
 */
#include "HVXSongSegmentMarkersLayer.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include "Harmovexia/songtags/HVXDataSong+TagsSegments.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"

using Edges = HVXPixelAlignment::Edges;

// A marker, the play button or the tint: drawn by the markers layer, placed by its layout.
class HVXSongSegmentMarkersLayer::Sublayer : public HVXLayer {
public:
    using Draw = std::function<void(QPainter&)>;
    explicit Sublayer(Draw draw) : m_draw(std::move(draw)) {}

    // Starts false, so a fresh sublayer draws nothing until place() has given it a frame.
    bool visible = false;
    double flagWidth = HVXSongSegmentMarkersLayer::kFullFlagWidth;
    // The layout caps a squeezed flag one point below the full width, so this comparison separates
    // the two cases exactly.
    bool fullFlag() const { return flagWidth >= HVXSongSegmentMarkersLayer::kFullFlagWidth; }

protected:
    void drawInContext(QPainter& painter, const QRectF&) override {
        if (visible) m_draw(painter);
    }

private:
    Draw m_draw;
};

namespace {

QFont labelFont() { return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 14); }

}  // namespace

HVXSongSegmentMarkersLayer::HVXSongSegmentMarkersLayer() { rebuildMarkers(); }

HVXSongSegmentMarkersLayer::~HVXSongSegmentMarkersLayer() = default;

QStringList HVXSongSegmentMarkersLayer::songKeyPathsTriggeringRedraw() const {
    return {QStringLiteral("sortedCuePoints")};
}

void HVXSongSegmentMarkersLayer::songWasUpdatedFor(const QString&) {
    m_segments = song() ? HVXDataSongTags::cuePointSegments(*song()) : QList<CuePointSegment>();
    // The draw closures hold an index and not a segment, so the same sublayers serve a new list of
    // equal length; only a different count needs new ones.
    if (qsizetype(m_markerLayers.size()) != m_segments.size()) rebuildMarkers();
    observeCuePoints();
    layoutSublayers();
}

// The base call comes first because the time scale used by the layout follows from the width of
// the new bounds.
void HVXSongSegmentMarkersLayer::setBounds(const QRectF& bounds) {
    HVXSongLayer::setBounds(bounds);
    layoutSublayers();
    setNeedsDisplay();
}

// Replaces all sublayers and the raw pointers to them. The new ones are hidden and have no frame,
// so a layout must follow before anything shows. Markers are added first, then the play button,
// then the tint.
void HVXSongSegmentMarkersLayer::rebuildMarkers() {
    removeAllSublayers();
    m_markerLayers.clear();
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        m_markerLayers.push_back(static_cast<Sublayer*>(&addSublayer(
            std::make_unique<Sublayer>([this, i](QPainter& painter) { drawMarker(painter, i); }))));
    }
    m_playButtonLayer = static_cast<Sublayer*>(&addSublayer(
        std::make_unique<Sublayer>([this](QPainter& painter) { drawPlayButton(painter); })));
    m_dimmingLayer =
        static_cast<Sublayer*>(&addSublayer(std::make_unique<Sublayer>([this](QPainter& painter) {
            QColor tint = HVXColors::darkBlueColor();
            tint.setAlphaF(0.1f);
            painter.fillRect(m_dimmingLayer->bounds(), tint);
        })));
}

void HVXSongSegmentMarkersLayer::observeCuePoints() {
    // Dropping the old observations first keeps callbacks from cue points that have left the song
    // from reaching this layer.
    m_cuePointObservations.clear();
    if (!song()) return;
    for (const std::shared_ptr<HVXDataCuePoint>& cuePoint : song()->cuePoints()) {
        for (const QString& key : {QStringLiteral("time"), QStringLiteral("name")}) {
            m_cuePointObservations.push_back(
                std::make_unique<Observe>(cuePoint.get(), key, [this, key](const QVariant&) {
                    // A new name leaves the marker's frame and flag width as they were, so place()
                    // would return early and the old label would stay; the markers are therefore
                    // repainted explicitly. A new time needs only the layout.
                    if (key == QLatin1String("name")) redrawMarkers();
                    layoutSublayers();
                }));
        }
    }
}

void HVXSongSegmentMarkersLayer::setHidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    setNeedsDisplay();
}

void HVXSongSegmentMarkersLayer::setMouseDownOnButton(bool down) {
    if (down == m_mouseDownOnButton) return;
    m_mouseDownOnButton = down;
    // Only the button's colour depends on this state, so its own repaint is enough and no layout
    // is needed.
    m_playButtonLayer->setNeedsDisplay();
}

void HVXSongSegmentMarkersLayer::setHoveredSegment(const std::optional<CuePointSegment>& segment) {
    if (segment == m_hoveredSegment) return;
    m_hoveredSegment = segment;
    // The play button's frame and visibility follow the hovered segment, and the layout repaints
    // it at both its old and its new place.
    layoutSublayers();
}

void HVXSongSegmentMarkersLayer::setSegmentBeingDragged(
    const std::optional<CuePointSegment>& segment) {
    if (segment == m_segmentBeingDragged) return;
    m_segmentBeingDragged = segment;
    redrawMarkers();
}

void HVXSongSegmentMarkersLayer::redrawMarkers() {
    for (Sublayer* marker : m_markerLayers) marker->setNeedsDisplay();
}

QRectF HVXSongSegmentMarkersLayer::aligned(const QRectF& rect, Edges edges) const {
    // Without a parent view there is no pixel ratio to align to. The empty result hides everything
    // placed from it, as the layout shows only frames that are not empty.
    if (!parentView()) return {};
    return HVXPixelAlignment::aligned(rect, parentView()->devicePixelRatioF(), edges);
}

bool HVXSongSegmentMarkersLayer::isFirstSegment(const CuePointSegment& segment) const {
    return !m_segments.isEmpty() && segment == m_segments.first();
}

// Moves, shows or hides one sublayer and repaints only if something changed. The flag width counts
// as a change too: when a neighbour moves, a marker can keep its frame and still need a narrower
// or wider flag.
void HVXSongSegmentMarkersLayer::place(Sublayer& layer, const QRectF& frame, bool visible,
                                       double flagWidth) {
    // A sublayer being hidden keeps its last frame, so the repaint below covers the place where it
    // was drawn.
    const QRectF target = visible ? frame : layer.frame();
    if (target == layer.frame() && visible == layer.visible && flagWidth == layer.flagWidth) return;
    // The old place must be marked before the frame moves, and the new one after it, or the former
    // image would remain on screen.
    if (layer.visible) layer.setNeedsDisplay();
    layer.setPosition(target.topLeft());
    layer.setBounds(QRectF(QPointF(), target.size()));
    layer.visible = visible;
    layer.flagWidth = flagWidth;
    if (visible) layer.setNeedsDisplay();
}

void HVXSongSegmentMarkersLayer::layoutSublayers() {
    const QRectF& b = bounds();
    const bool hasSegments = !m_segments.isEmpty();
    const double x0 = xLocationOfProjectTime(0.0);
    // The tint runs from time 0 to the first cue point. A first cue point at 0 gives an empty
    // rectangle, which hides it.
    const QRectF dimming =
        hasSegments ? aligned(QRectF(x0, b.top(),
                                     xLocationOfProjectTime(m_segments.first().startTime()) - x0,
                                     b.height()),
                              Edges::Nearest)
                    : QRectF();
    place(*m_dimmingLayer, dimming, hasSegments && !dimming.isEmpty());

    const bool showsButton = hasSegments && m_hoveredSegment && !isFirstSegment(*m_hoveredSegment);
    const QRectF button = showsButton ? playButtonRectForSegment(m_hoveredSegment) : QRectF();
    place(*m_playButtonLayer, button, showsButton && !button.isEmpty());

    const QList<QPainterPath> paths = segmentMarkerPaths();
    std::vector<QRectF> frames;
    for (const QPainterPath& path : paths) {
        const QRectF pathBounds = path.boundingRect();
        // The frame width is fixed, whatever width the flag gets below. An empty path yields a
        // frame of no height, which still takes its slot so that indices match the segments, and
        // is then hidden as empty.
        frames.push_back(
            QRectF(pathBounds.left(), pathBounds.top(), kMarkerWidth, pathBounds.height()));
    }
    const size_t count = std::min(m_markerLayers.size(), frames.size());
    for (size_t i = 0; i < count; ++i) {
        // A flag takes the room up to the next marker (or the edge): full at 50 points, never
        // narrower than the compact 20.
        const double nextLeft = i + 1 < frames.size() ? frames[i + 1].left() : b.right();
        const double room = nextLeft - frames[i].left() - 2.0;
        // Where the full flag does not fit, a gap of 35 points gives 35 - 2 = 33, and a gap of 15
        // gives 13, raised to 20, so that flag overlaps the next marker.
        const double flagWidth = nextLeft - frames[i].right() > -2.0
                                     ? kFullFlagWidth
                                     : std::clamp(room, kCompactFlagWidth, kFullFlagWidth - 1.0);
        place(*m_markerLayers[i], frames[i], !frames[i].isEmpty(), flagWidth);
    }
}

std::optional<qsizetype> HVXSongSegmentMarkersLayer::markerWithFlagAt(
    const QPointF& location) const {
    if (m_hidden) return std::nullopt;
    const QRectF& b = bounds();
    const size_t count = std::min(m_markerLayers.size(), size_t(m_segments.size()));
    // Searches from the last marker back, so where flags overlap the later cue point wins. The
    // test uses the flag width from the last layout, not the full width of the frame.
    for (size_t i = count; i-- > 0;) {
        const Sublayer& marker = *m_markerLayers[i];
        if (!marker.visible) continue;
        const QRectF flag(marker.frame().left(), b.top() + b.height() - kFlagTop, marker.flagWidth,
                          kFlagHeight);
        if (HVXYUp::rect(b, flag).contains(location)) return qsizetype(i);
    }
    return std::nullopt;
}

QRectF HVXSongSegmentMarkersLayer::markerFrame(qsizetype index) const {
    return m_markerLayers.at(size_t(index))->frame();
}

bool HVXSongSegmentMarkersLayer::isFullFlag(qsizetype index) const {
    return m_markerLayers.at(size_t(index))->fullFlag();
}

double HVXSongSegmentMarkersLayer::flagWidth(qsizetype index) const {
    return m_markerLayers.at(size_t(index))->flagWidth;
}

QString HVXSongSegmentMarkersLayer::flagLabel(qsizetype index) const {
    if (index >= m_segments.size()) return {};
    const CuePointSegment& segment = m_segments[index];
    const QString name = segment.name().toUpper();
    if (isFullFlag(index)) return name;
    // The whole name wherever it fits the flag with 2 points either side.
    const double room = flagWidth(index) - 4.0;
    // A flag 33 points wide leaves 29 for the name; a longer name gives way to the segment's short
    // name. Measuring uses the same font and capitals as the drawing.
    return QFontMetricsF(labelFont()).horizontalAdvance(name) <= room
               ? name
               : segment.shortName().toUpper();
}

QRectF HVXSongSegmentMarkersLayer::dimmingFrame() const {
    // A hidden sublayer still holds its last frame, so visibility decides whether there is a frame
    // to report.
    return m_dimmingLayer->visible ? m_dimmingLayer->frame() : QRectF();
}

QRectF HVXSongSegmentMarkersLayer::playButtonFrame() const {
    return m_playButtonLayer->visible ? m_playButtonLayer->frame() : QRectF();
}

QRectF HVXSongSegmentMarkersLayer::playButtonRectForSegment(
    const std::optional<CuePointSegment>& segment) const {
    // The first segment never gets a play button; its start carries the downbeat button instead.
    if (m_segments.isEmpty() || !segment || isFirstSegment(*segment)) return {};
    const QRectF& b = bounds();
    const QRectF yUp(xLocationOfProjectTime(segment->startTime()),
                     b.center().y() - kPlayButtonSize / 2.0 - 0.5, kPlayButtonSize,
                     kPlayButtonSize);
    return aligned(HVXYUp::rect(b, yUp), Edges::Outward);
}

QRectF HVXSongSegmentMarkersLayer::highlightedRectForSegment(const CuePointSegment& segment) const {
    const double start = xLocationOfProjectTime(segment.startTime());
    const QRectF& b = bounds();
    return aligned(
        QRectF(start, b.top(), xLocationOfProjectTime(segment.endTime()) - start, b.height()),
        Edges::Outward);
}

HVXButtonTitle HVXSongSegmentMarkersLayer::checkDownbeatButtonLabel() {
    QFont font = HVXFonts::systemFont(10);
    font.setBold(true);
    return {QCoreApplication::translate("HVXSongSegmentMarkersLayer", "Check Downbeat"), font,
            QColor::fromRgbF(0.1f, 0.1f, 0.1f), QColor()};
}

QRectF HVXSongSegmentMarkersLayer::checkDownbeatButtonRectForSegment(
    const CuePointSegment& segment) const {
    if (!isFirstSegment(segment)) return {};
    const QSizeF label = checkDownbeatButtonLabel().size() + QSizeF(10.0, 10.0);
    const QRectF& b = bounds();
    // The 10 points added to the label leave 5 on each side. Measured from the bottom edge, this
    // origin puts the button against the top of the lane, 5 points right of the cue point.
    const QRectF yUp(xLocationOfProjectTime(segment.startTime()) + 5.0, b.bottom() - label.height(),
                     label.width(), label.height());
    return aligned(HVXYUp::rect(b, yUp), Edges::Outward);
}

QList<QPainterPath> HVXSongSegmentMarkersLayer::segmentMarkerPaths() const {
    QList<QPainterPath> paths;
    for (const CuePointSegment& segment : m_segments) {
        paths.append(markerPathAtLocation(xLocationOfProjectTime(segment.startTime()), true));
    }
    return paths;
}

QPainterPath HVXSongSegmentMarkersLayer::markerPathAtLocation(double x, bool fullSize) const {
    return markerPathAtLocation(x, fullSize ? kFullFlagWidth : kCompactFlagWidth);
}

QPainterPath HVXSongSegmentMarkersLayer::markerPathAtLocation(double x, double flagWidth) const {
    const QRectF& b = bounds();
    // The stem ends at the cue point's x: at a pixel ratio of 1, x = 100 gives a stem from 98 to
    // 100, and the flag starts at 98 as well.
    QRectF stem = aligned(QRectF(x - 2.0, b.top(), 2.0, b.height()), Edges::Nearest);
    // Shortened by the flag's height so the stem stops short of the lane's top. An empty rectangle
    // from aligned() gets a negative height here and so returns an empty path.
    stem.setHeight(stem.height() - kFlagHeight);
    const QRectF flag(stem.left(), b.top() + b.height() - kFlagTop, flagWidth, kFlagHeight);
    QPainterPath path;
    if (stem.isEmpty()) return path;
    path.addRect(HVXYUp::rect(b, stem));
    path.addRoundedRect(HVXYUp::rect(b, flag), 2.0, 2.0);
    return path;
}

void HVXSongSegmentMarkersLayer::drawMarker(QPainter& painter, qsizetype index) const {
    if (index >= m_segments.size()) return;
    const CuePointSegment& segment = m_segments[index];
    const double flagWidth = m_markerLayers[size_t(index)]->flagWidth;
    const QRectF frame = m_markerLayers[size_t(index)]->frame();
    painter.save();
    // The path and label are computed in the markers layer's coordinates, while the painter starts
    // at the sublayer's corner. With a frame at x = 98, this shift brings a point at 98 to local
    // 0.
    painter.translate(-frame.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(HVXColors::waveColor());
    // The path is rebuilt with the laid-out flag width, as the paths used for the frames always
    // have the full one.
    painter.drawPath(markerPathAtLocation(xLocationOfProjectTime(segment.startTime()), flagWidth));

    const QString label = flagLabel(index);
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(label);
    const QRectF& b = bounds();
    // Centres the label on the flag and not on the wider stem-to-frame area, so a squeezed flag
    // keeps its text in the middle.
    const QRectF yUp(frame.left() + (flagWidth - textWidth) / 2.0, b.bottom() - 22.0, textWidth,
                     metrics.height());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(HVXYUp::rect(b, yUp), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     label);
    painter.restore();
}

void HVXSongSegmentMarkersLayer::drawPlayButton(QPainter& painter) const {
    const QRectF b = m_playButtonLayer->bounds();
    // Works in the button's own coordinates, so no shift is needed. Rounding inward keeps the
    // shape from growing past its 30 by 31 points.
    const QRectF shape =
        aligned(QRectF(b.center().x() - 15.0, b.center().y() - 15.5, 30.0, 31.0), Edges::Inward);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_mouseDownOnButton ? HVXColors::darkGray() : HVXColors::waveColor());
    painter.drawRoundedRect(shape, 2.0, 2.0);
    const QPointF c = shape.center();
    const QPolygonF triangle{
        {c.x() - 4.0, c.y() - 6.0}, {c.x() - 4.0, c.y() + 6.0}, {c.x() + 6.0, c.y()}};
    painter.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPolygon(triangle);
    painter.restore();
}
