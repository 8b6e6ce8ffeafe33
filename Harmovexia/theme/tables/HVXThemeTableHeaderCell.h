#pragma once
/*
 * HVXThemeTableHeaderCell: one column's title in a themed table header (or the title of a
 * corner view), a painter in "Jost-Book" 15 elided at the tail.
 *
 * drawWithFrame(): the pressed fill while state.value is On (darkTextClickedColor or white 0.85),
 * otherwise the host's background (the controlView() as an HVXThemeBackgroundHost: the header or
 * the corner view); then the title in interiorRectForBounds(); then, when drawsDivider() and the
 * frame does not start at x 0, a one-point divider 9 points short of top and bottom.
 * drawSortIndicator() strokes the ten-by-five chevron (up when ascending) in textColor(), and only
 * when it fits wholly inside the frame. Every operation is virtual for derived headers (the song
 * table's corner title, the tag editor's header). Colours are picked at each draw.
 */
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>

#include "Harmovexia/theme/HVXCell.h"

// A view that a header cell draws on answers its background colour.
class HVXThemeBackgroundHost {
public:
    virtual ~HVXThemeBackgroundHost() = default;
    virtual QColor backgroundColor() const = 0;
};

// dark1Color in the dark look, lightPaleGrayColor in the light one.
QColor HVXThemeHeaderBackgroundColor();

class HVXThemeTableHeaderCell : public HVXCell {
public:
    // A cell with the title and alignment of a column (nothing else is taken).
    HVXThemeTableHeaderCell(QString title, Qt::Alignment alignment);

    const QString& title() const { return m_title; }
    Qt::Alignment alignment() const { return m_alignment; }
    const QFont& font() const { return m_font; }
    bool drawsDivider() const { return m_drawsDivider; }
    void setDrawsDivider(bool draws) { m_drawsDivider = draws; }
    bool isCornerCell() const { return m_isCornerCell; }
    void setIsCornerCell(bool corner) { m_isCornerCell = corner; }
    // Text colours when not highlighted; invalid means white (dark) or black (light).
    const QColor& darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color) { m_darkColor = color; }
    const QColor& lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color) { m_lightColor = color; }

    // (x + 12, y + 3, w - 16, h - 11) left-aligned, x + 4 otherwise; (x, y + 14, w, h - 28)
    // for a corner cell.
    virtual QRectF interiorRectForBounds(const QRectF& bounds) const;
    virtual QRectF sortIndicatorRectForBounds(const QRectF& bounds) const;
    // The chevron's open path for frame; empty when it does not fit inside frame.
    QPainterPath sortChevron(const QRectF& frame, bool ascending) const;
    virtual void drawSortIndicator(QPainter& painter, const QRectF& frame, bool ascending,
                                   bool highlighted) const;
    virtual QColor textColor(bool highlighted) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

protected:
    virtual void drawInterior(QPainter& painter, const QRectF& frame,
                              const HVXCellState& state) const;

private:
    QString m_title;
    Qt::Alignment m_alignment;
    QFont m_font;
    bool m_drawsDivider = true;
    bool m_isCornerCell = false;
    QColor m_darkColor;
    QColor m_lightColor;
};
