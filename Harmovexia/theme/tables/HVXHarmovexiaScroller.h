#pragma once
/*
 * HVXHarmovexiaScroller: the themed scroll bar, always shown (Linux has no overlay style). It is
 * painted by HVXHarmovexiaScrollerStyle (a QProxyStyle over the application style): no arrow
 * buttons, a rounded slot in trackColor() and a rounded knob in controlColor(), or
 * highlightColor() while the knob itself is being dragged (isMouseDown()), both outlined in
 * lineColor() and clipped to their outlines. Part rectangles follow HVXScrollerGeometry.
 *
 * Contract for derived bars: scrollerWidth() is the bar's extent (21 points here; the collections
 * bar answers the style's own) and standardWidth() the width it is measured against (the style's
 * own here, 21 for the collections bar). backgroundColor() is not painted by the bar; the scroll
 * view fills the corner square with the vertical bar's. Main thread only.
 */
#include <QColor>
#include <QScrollBar>

class HVXHarmovexiaScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kWidth = 21;

    explicit HVXHarmovexiaScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    virtual int scrollerWidth() const { return kWidth; }
    virtual int standardWidth() const;
    // The visible share of the content, 0 when the bar has no page.
    double knobProportion() const;
    bool isMouseDown() const { return m_mouseDown; }

    // The background a new bar has: the corner square's colour in the light look.
    static QColor defaultBackgroundColor();
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    const QColor& controlColor() const { return m_controlColor; }
    void setControlColor(const QColor& color);
    const QColor& highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color);
    const QColor& lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);
    const QColor& trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setColor(QColor& member, const QColor& color);

    bool m_mouseDown = false;
    QColor m_backgroundColor;
    QColor m_controlColor;
    QColor m_highlightColor;
    QColor m_lineColor;
    QColor m_trackColor;
};

// The scroll bar of the collections sidebar: the style's standard width instead of 21.
class CollectionsScroller : public HVXHarmovexiaScroller {
    Q_OBJECT
public:
    using HVXHarmovexiaScroller::HVXHarmovexiaScroller;
    int scrollerWidth() const override { return HVXHarmovexiaScroller::standardWidth(); }
    int standardWidth() const override { return kWidth; }
};
