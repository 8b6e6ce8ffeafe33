#pragma once
/*
 * The themed scroll views.
 *
 * HVXHarmovexiaScrollers gives any scroll area (a QScrollArea, a table view) two
 * HVXHarmovexiaScroller in place of its own bars: control colour lightScrollerColor or
 * darkScrollerColor, track colour lightSlotColor or darkSlotColor (both re-set on every theme
 * change), highlight the control colour blended with white at 0.3 and clear outlines; and a
 * corner square, shown only while both bars are, filled with the vertical bar's background
 * colour over HVXScrollCornerRect(). The area must outlive it (a member or child of the area).
 * The bars are HVXHarmovexiaScroller unless a maker of another kind is given (the collections
 * sidebar takes CollectionsScroller).
 *
 * HVXHarmovexiaScrollView is a QScrollArea equipped that way. Its background (when
 * drawsBackground() is on) lies under the bars and the corner square, so the corner is never
 * painted over by the background.
 */
#include <QColor>
#include <QRectF>
#include <QScrollArea>
#include <functional>

#include "HVXHarmovexiaScroller.h"
#include "Harmovexia/theme/HVXThemedView.h"

class QAbstractScrollArea;

// The square where the bars meet: (H.right, H.y, V.width, H.height) within bounds; with a border
// one point short of the bounds' right and bottom edges where it reaches them. Empty when either
// bar is missing (an empty rectangle).
QRectF HVXScrollCornerRect(const QRectF& bounds, const QRectF& horizontal, const QRectF& vertical,
                           bool bordered);

class HVXHarmovexiaScrollers {
public:
    using ScrollerMaker = std::function<HVXHarmovexiaScroller*(Qt::Orientation)>;

    explicit HVXHarmovexiaScrollers(QAbstractScrollArea& area,
                                    const ScrollerMaker& makeScroller = {});
    HVXHarmovexiaScrollers(const HVXHarmovexiaScrollers&) = delete;
    HVXHarmovexiaScrollers& operator=(const HVXHarmovexiaScrollers&) = delete;

    HVXHarmovexiaScroller& horizontal() const { return *m_horizontal; }
    HVXHarmovexiaScroller& vertical() const { return *m_vertical; }
    // Sets both bars' control and track colours for the current look.
    void appearanceChanged();

private:
    QAbstractScrollArea& m_area;
    HVXHarmovexiaScroller* m_horizontal;
    HVXHarmovexiaScroller* m_vertical;
    HVXThemedView m_themedView;
};

class HVXHarmovexiaScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit HVXHarmovexiaScrollView(QWidget* parent = nullptr);

    HVXHarmovexiaScrollers& scrollers() { return m_scrollers; }
    bool drawsBackground() const { return autoFillBackground(); }
    void setDrawsBackground(bool draws) { setAutoFillBackground(draws); }
    void setBackgroundColor(const QColor& color);

private:
    HVXHarmovexiaScrollers m_scrollers;
};
