#pragma once
/*
 * HVXSongSegmentsView: the base of the editor's segment strips. It shows the segments of one song
 * property (songKeyPathForSegments), sorted by the subclass and observed for the key paths it
 * draws; it keeps a selection (HVXSegmentStrip) and hands clicks and context-menu requests to its
 * delegate.
 *
 * Every segment is drawn in its rectangle (rectForSegment) with the subclass's background, the
 * strip's caption and the segment's pop-up text with a 6-point triangle at its right end. The
 * caption shows once, in the first segment whose visible part fits caption, pop-up text and 4
 * points. Texts are measured on the visible part of a segment, so they stay on screen while the
 * editor scrolls. Changing one segment's selection repaints only its rectangle.
 *
 * When the song's segments change, those that left it leave the selection. Main thread only.
 */
#include <QColor>
#include <QFont>
#include <QList>
#include <memory>
#include <vector>

#include "HVXNewWaveformView.h"
#include "HVXSegmentStrip.h"

class QMenu;
class Observe;
class HVXSongSegmentsView;

class HVXSongSegmentsViewDelegate {
public:
    virtual ~HVXSongSegmentsViewDelegate() = default;
    virtual void songSegmentsViewSegmentClicked(HVXSongSegmentsView& view,
                                                const HVXSegmentStrip::Segment& segment,
                                                double time) = 0;
    // The menu to show for a segment, or nullptr; the view does not keep it.
    virtual QMenu* songSegmentsViewContextMenuForSegment(HVXSongSegmentsView& view,
                                                         const HVXSegmentStrip::Segment& segment,
                                                         double time) = 0;
};

class HVXSongSegmentsView : public HVXNewWaveformView {
    Q_OBJECT
public:
    using Segment = HVXSegmentStrip::Segment;

    static constexpr double kLabelMargin = 4.0;

    explicit HVXSongSegmentsView(QWidget* parent = nullptr);
    ~HVXSongSegmentsView() override;

    const QList<Segment>& segments() const { return m_strip.segments(); }
    void setSegments(QList<Segment> segments);
    const HVXSegmentStrip::Selection& selectedSegments() const {
        return m_strip.selectedSegments();
    }
    HVXSegmentStrip& strip() { return m_strip; }

    HVXSongSegmentsViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(HVXSongSegmentsViewDelegate* delegate) { m_delegate = delegate; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows);

    QStringList songKeyPathsTriggeringRedraw() const override;

    virtual QString songKeyPathForSegments() const = 0;
    // The song's segments, unsorted.
    virtual QList<Segment> segmentsOfSong() const = 0;
    virtual QStringList segmentKeyPathsTriggeringRedraw() const { return {}; }
    virtual QList<Segment> sortSegments(QList<Segment> segments) const = 0;
    virtual QRectF rectForSegment(const Segment& segment) const = 0;
    // The strip's caption; none by default.
    virtual QString labelString() const { return {}; }
    // None when the segment has no pop-up text.
    virtual QString popUpStringForSegment(const Segment& segment) const = 0;
    virtual QColor popUpColorForSegment(const Segment& segment) const;

    QRectF visibleRectForSegment(const Segment& segment) const;
    Segment segmentAtLocation(const QPointF& location) const;
    Segment firstSegmentFitting(double width) const;
    QString labelStringForSegment(const Segment& segment) const;
    // The pop-up text's rectangle; empty when the segment has none or it does not fit.
    QRectF popUpRectForSegment(const Segment& segment) const;

    QColor textColor() const;
    // The caption's and the pop-up texts' colour: textColor() softened, still at least 4.5:1
    // against the strip in either look.
    QColor captionColor() const;
    QFont labelFont() const;

protected:
    void songWasUpdatedFor(const QString& keyPath) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Draws behind a segment's texts; a null segment means a song without segments.
    virtual void drawBackgroundForSegment(QPainter& painter, const Segment& segment,
                                          const QRectF& rect) const = 0;
    virtual void segmentValueForKeyPathWasUpdated(const Segment& segment, const QString& keyPath);
    // After the hook above: the whole view repaints, unless a subclass asked for its own parts.
    virtual void redrawForSegmentChange() { update(); }
    virtual double labelYOffset() const { return 2.0; }
    virtual QRectF rectForLabel(const QSizeF& textSize, const Segment& segment) const;
    QRectF rectForPopup(const QSizeF& textSize, const Segment& segment) const;
    QSizeF textSize(const QString& text) const;

private:
    void drawLabelForSegment(QPainter& painter, const Segment& segment) const;
    void drawPopUpForSegment(QPainter& painter, const Segment& segment) const;
    void observeSegments();
    void repaintSegment(const Segment& segment);
    QPointF locationOf(const QPointF& widgetPosition) const;

    HVXSegmentStrip m_strip;
    HVXSongSegmentsViewDelegate* m_delegate = nullptr;
    bool m_allowsSelection = false;
    std::vector<std::unique_ptr<Observe>> m_segmentObservations;
};
