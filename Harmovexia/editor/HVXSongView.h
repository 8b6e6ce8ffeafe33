#pragma once
/*
 * HVXSongView: the base of every editor lane, a widget showing one song on a horizontal time
 * axis (HVXTimeAxis over bounds(), leftEdgeMargin, leftEdgeTime and pointsPerSecond).
 *
 * - Setting the axis values only stores them, except songDuration, which repaints when it really
 *   changes. Nothing is clamped.
 * - A subclass lists the song properties it draws in songKeyPathsTriggeringRedraw() and rebuilds
 *   what it caches in songWasUpdatedFor(): after a change of one of them the view repaints and
 *   calls the hook with that key path. setSong() with another song calls the hook once for every
 *   key path at once (also when the new song is none), then repaints; the same song changes
 *   nothing.
 * - A look change calls themeDidChange(), which repaints the view and its children.
 * Main thread only.
 */
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "HVXSongObserver.h"
#include "HVXTimeAxis.h"
#include "Harmovexia/theme/HVXThemedView.h"

class HVXDataSong;

class HVXSongView : public QWidget {
    Q_OBJECT
public:
    explicit HVXSongView(QWidget* parent = nullptr);
    ~HVXSongView() override;

    const std::shared_ptr<HVXDataSong>& song() const { return m_songObserver.song(); }
    void setSong(std::shared_ptr<HVXDataSong> song);

    double songDuration() const { return m_songDuration; }
    virtual void setSongDuration(double duration);
    double leftEdgeMargin() const { return m_leftEdgeMargin; }
    void setLeftEdgeMargin(double margin) { m_leftEdgeMargin = margin; }
    double leftEdgeTime() const { return m_leftEdgeTime; }
    void setLeftEdgeTime(double time) { m_leftEdgeTime = time; }
    double leftEdgeOffsetInPoints() const { return m_leftEdgeOffsetInPoints; }
    void setLeftEdgeOffsetInPoints(double offset) { m_leftEdgeOffsetInPoints = offset; }
    virtual double pointsPerSecond() const { return m_pointsPerSecond; }
    void setPointsPerSecond(double pointsPerSecond) { m_pointsPerSecond = pointsPerSecond; }
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    // The view's own coordinate rectangle: its size, from an origin that a scrolling owner may
    // move (0, 0 unless set).
    QRectF bounds() const { return QRectF(m_boundsOrigin, QSizeF(size())); }
    void setBoundsOrigin(const QPointF& origin) { m_boundsOrigin = origin; }

    double xLocationOfProjectTime(double time) const;
    double projectTimeAtXLocation(double x) const;
    double rightEdgeTime() const;

    virtual QStringList songKeyPathsTriggeringRedraw() const { return {}; }

protected:
    virtual void songWasUpdatedFor(const QString& keyPath);
    virtual void themeDidChange();

private:
    HVXTimeAxis timeAxis() const;
    void songValueChanged(const QString& keyPath);

    double m_songDuration = 0.0;
    double m_leftEdgeMargin = 0.0;
    double m_leftEdgeTime = 0.0;
    double m_leftEdgeOffsetInPoints = 0.0;
    double m_pointsPerSecond = 0.0;
    QColor m_backgroundColor;
    QPointF m_boundsOrigin;
    HVXSongObserver m_songObserver;
    HVXThemedView m_themedView;
};
