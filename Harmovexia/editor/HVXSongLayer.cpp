/*
 * Binds a layer to one song and maps the song's seconds to points. setSong gives the observer a
 * handler that repaints and then calls songWasUpdatedFor. Each conversion builds its HVXTimeAxis
 * from the current bounds, margin and left edge time, so a resize takes effect without any cached
 * scale to refresh.
 */
#include "HVXSongLayer.h"

#include "store/HVXDataSong.h"

HVXSongLayer::HVXSongLayer() = default;

HVXSongLayer::~HVXSongLayer() = default;

void HVXSongLayer::setSong(std::shared_ptr<HVXDataSong> song) {
    const QStringList keyPaths = songKeyPathsTriggeringRedraw();
    const bool replaced =
        m_songObserver.replaceSong(std::move(song), keyPaths, [this](const QString& keyPath) {
            setNeedsDisplay();
            songWasUpdatedFor(keyPath);
        });
    if (!replaced) return;
    // What an initial notification of every key path would do.
    if (this->song()) {
        for (const QString& keyPath : keyPaths) songWasUpdatedFor(keyPath);
    }
    // Runs after the key path hooks, so an override meets state they have already refreshed.
    songWasReplaced();
    setNeedsDisplay();
}

void HVXSongLayer::setSongDuration(double duration) {
    if (duration == m_songDuration) return;
    m_songDuration = duration;
    setNeedsDisplay();
}

double HVXSongLayer::pointsPerSecond() const {
    return HVXTimeAxis::fittingPointsPerSecond(bounds().width(), m_leftEdgeMargin, m_songDuration);
}

void HVXSongLayer::setLeftEdgeOffsetInPoints(double offset) {
    // The position is stored in seconds: at 4 points per second an offset of 20 becomes 5 seconds,
    // and a later width change keeps that time rather than the offset.
    const double scale = pointsPerSecond();
    if (scale != 0.0) m_leftEdgeTime = offset / scale;
}

HVXTimeAxis HVXSongLayer::timeAxis() const {
    return {bounds().left(), m_leftEdgeMargin, m_leftEdgeTime, pointsPerSecond()};
}

double HVXSongLayer::xLocationOfProjectTime(double time) const {
    return timeAxis().xLocationOfProjectTime(time);
}

double HVXSongLayer::projectTimeAtXLocation(double x) const {
    return timeAxis().projectTimeAtXLocation(x);
}

double HVXSongLayer::rightEdgeTime() const { return timeAxis().rightEdgeTime(bounds().width()); }

void HVXSongLayer::songWasUpdatedFor(const QString&) {}
