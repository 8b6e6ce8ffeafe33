#pragma once
/*
 * RoundedView: a view filled with its look's colour (darkColor, else dark2Color; lightColor,
 * else white) inside rounded corners of radius: all four, only the left ones (leftOnly), only
 * the top ones (topOnly) or, with both, only the top-left one. The corners are an antialiased
 * clip path of its own painting. A theme change repaints it and every widget below it.
 *
 * SongTableSearchBarView: the bar above the song table that holds the search field, a rounded
 * view with a 1-point line along its bottom edge while drawSeparator is on (darkHighlightColor,
 * or lineColor in the light look). Main thread only.
 */
#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include "Harmovexia/theme/HVXThemedView.h"

class RoundedView : public QWidget {
    Q_OBJECT
public:
    explicit RoundedView(QWidget* parent = nullptr);

    QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color);
    QColor lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool leftOnly() const { return m_leftOnly; }
    void setLeftOnly(bool leftOnly);
    bool topOnly() const { return m_topOnly; }
    void setTopOnly(bool topOnly);

    QColor backgroundColor() const;
    // The outline painting is clipped to, in widget coordinates.
    QPainterPath cornerPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws inside the corner clip, after the fill.
    virtual void drawContent(QPainter&) {}

private:
    QColor m_darkColor;
    QColor m_lightColor;
    double m_radius = 0.0;
    bool m_leftOnly = false;
    bool m_topOnly = false;
    HVXThemedView m_themedView;
};

class SongTableSearchBarView : public RoundedView {
    Q_OBJECT
public:
    using RoundedView::RoundedView;

    bool drawSeparator() const { return m_drawSeparator; }
    void setDrawSeparator(bool drawSeparator);
    QColor separatorColor() const;

protected:
    void drawContent(QPainter& painter) override;

private:
    bool m_drawSeparator = true;
};
