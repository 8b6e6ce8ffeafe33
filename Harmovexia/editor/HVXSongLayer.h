#pragma once
/*
 * HVXSongLayer: the base of the editor's song layers, a layer showing one song on the time axis
 * of its bounds. Unlike a view it has no settable scale: it always fits the whole song into its
 * width after the margin (1 point per second when the duration is not a positive number).
 *
 * - setSong() with another song repaints the layer and calls songWasUpdatedFor() once for every
 *   key path of songKeyPathsTriggeringRedraw(); to none it only repaints. After a change of one
 *   of those key paths of the song the layer repaints and calls the hook with it.
 * - songDuration repaints only when it really changes.
 * - parentView is the widget whose state the layer shows; it is not owned.
 * Main thread only.
 */
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "HVXSongObserver.h"
#include "HVXTimeAxis.h"
#include "platform/toolkit/HVXLayer.h"

class HVXDataSong;

class HVXSongLayer : public HVXLayer {
public:
    HVXSongLayer();
    ~HVXSongLayer() override;

    const std::shared_ptr<HVXDataSong>& song() const { return m_songObserver.song(); }
    void setSong(std::shared_ptr<HVXDataSong> song);
    QWidget* parentView() const { return m_parentView.data(); }
    void setParentView(QWidget* view) { m_parentView = view; }

    double songDuration() const { return m_songDuration; }
    void setSongDuration(double duration);
    double leftEdgeMargin() const { return m_leftEdgeMargin; }
    void setLeftEdgeMargin(double margin) { m_leftEdgeMargin = margin; }
    double leftEdgeTime() const { return m_leftEdgeTime; }
    void setLeftEdgeTime(double time) { m_leftEdgeTime = time; }

    double pointsPerSecond() const;
    double leftEdgeOffsetInPoints() const { return m_leftEdgeTime * pointsPerSecond(); }
    // Moves leftEdgeTime to offset / pointsPerSecond; nothing on a scale of 0.
    void setLeftEdgeOffsetInPoints(double offset);
    double xLocationOfProjectTime(double time) const;
    double projectTimeAtXLocation(double x) const;
    double rightEdgeTime() const;

    virtual QStringList songKeyPathsTriggeringRedraw() const { return {}; }

protected:
    virtual void songWasUpdatedFor(const QString& keyPath);
    // After every real replacement of the song, also by none.
    virtual void songWasReplaced() {}

private:
    HVXTimeAxis timeAxis() const;

    QPointer<QWidget> m_parentView;
    double m_songDuration = 0.0;
    double m_leftEdgeMargin = 0.0;
    double m_leftEdgeTime = 0.0;
    HVXSongObserver m_songObserver;
};
