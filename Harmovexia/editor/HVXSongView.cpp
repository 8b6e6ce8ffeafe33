/*
 * Swaps the song on display, repaints on its changes and converts between project times and x
 * positions. First load and later changes both reach songWasUpdatedFor(), where subclasses refresh
 * their caches. Each conversion builds a new HVXTimeAxis from the stored values, so a changed
 * margin or scale applies from the next call.
 */
#include "HVXSongView.h"

#include "store/HVXDataSong.h"

HVXSongView::HVXSongView(QWidget* parent)
    : QWidget(parent), m_themedView(*this, [this] { themeDidChange(); }) {}

HVXSongView::~HVXSongView() = default;

void HVXSongView::setSong(std::shared_ptr<HVXDataSong> song) {
    const QStringList keyPaths = songKeyPathsTriggeringRedraw();
    if (!m_songObserver.replaceSong(std::move(song), keyPaths, [this](const QString& keyPath) {
            songValueChanged(keyPath);
        })) {
        return;
    }
    // What an initial notification of every key path would do.
    for (const QString& keyPath : keyPaths) songWasUpdatedFor(keyPath);
    update();
    updateGeometry();
}

void HVXSongView::setSongDuration(double duration) {
    if (duration == m_songDuration) return;
    m_songDuration = duration;
    update();
}

HVXTimeAxis HVXSongView::timeAxis() const {
    return {m_boundsOrigin.x(), m_leftEdgeMargin, m_leftEdgeTime, pointsPerSecond()};
}

double HVXSongView::xLocationOfProjectTime(double time) const {
    return timeAxis().xLocationOfProjectTime(time);
}

double HVXSongView::projectTimeAtXLocation(double x) const {
    return timeAxis().projectTimeAtXLocation(x);
}

double HVXSongView::rightEdgeTime() const { return timeAxis().rightEdgeTime(width()); }

void HVXSongView::songWasUpdatedFor(const QString&) {}

void HVXSongView::themeDidChange() { HVXThemedView::repaintSubtree(*this); }

void HVXSongView::songValueChanged(const QString& keyPath) {
    // update() only schedules a paint, so the hook still runs first and the paint sees its
    // refreshed caches.
    update();
    songWasUpdatedFor(keyPath);
}
