#pragma once
/*
 * HVXThemeCell: the text cell of every themed table, a painter drawn by HVXThemeItemDelegate (or
 * any host of HVXCell). It draws its string in "Jost-Book" 15, left-aligned and elided at the
 * tail, in the look's text colour; the row's selection is the table's to draw, never the cell's.
 *
 * Contract for subclasses (the link and warning cells here, the sidebar's and the song table's
 * cells later):
 * - takeValues(index) loads the cell from a model index before each draw (text from
 *   Qt::DisplayRole, alignment from Qt::TextAlignmentRole); override to read more roles and call
 *   the base.
 * - textColor(highlighted) is read at every draw; "highlighted" is the row being selected.
 * - drawInterior() draws the text into textRect(): titleRectForBounds() when the cell draws for a
 *   table (its controlView() is an item view), else the frame inset 4 by 2, both of textBounds(),
 *   the part of the frame a badge at the cell's end leaves to the text.
 * - expansionFrame() is null when the text fits and otherwise the rectangle that would show it
 *   whole; the delegate turns it into a tool tip.
 * - setUpFieldEditor() colours an editor the delegate opens over the cell.
 * Colours are picked at the moment of drawing (HVXAppearance::usingDarkMode()). Main thread only.
 */
#include <QColor>
#include <QFont>
#include <QString>

#include "Harmovexia/theme/HVXCell.h"

class QModelIndex;

// Model roles the themed cells read besides the display text and alignment.
enum HVXThemeCellRole {
    HVXShouldWarnRole = Qt::UserRole + 0x4400,  // bool: the link or warning look applies
    HVXHoveredRole,                             // bool: the pointer is over the cell
};

// The text colour of themed cells and column titles: lightGrayColor (dark look) or darkGray
// (light) while highlighted, else darkColor or lightColor, white or black when those are invalid.
QColor HVXThemeTextColor(bool highlighted, const QColor& darkColor, const QColor& lightColor);
// Left, leading, or no horizontal alignment at all.
bool HVXIsLeftAligned(Qt::Alignment alignment);

class HVXThemeCell : public HVXCell {
public:
    HVXThemeCell();

    const QString& stringValue() const { return m_stringValue; }
    void setStringValue(const QString& value);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    // Text colours when not highlighted; invalid means white (dark) or black (light).
    const QColor& darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color) { m_darkColor = color; }
    const QColor& lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color) { m_lightColor = color; }

    virtual void takeValues(const QModelIndex& index);
    virtual QColor textColor(bool highlighted) const;
    // White in the light look, dark2Color in the dark one.
    static QColor backgroundColor();
    // (x + 14, y + 7, w - 20, h - 7) for left-aligned text, x + 7 otherwise.
    static QRectF titleRectForBounds(const QRectF& bounds, Qt::Alignment alignment);
    QRectF textRect(const QRectF& frame) const;
    QRectF expansionFrame(const QRectF& frame) const;
    void setUpFieldEditor(QWidget& editor) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
    QSizeF cellSize() const override;

protected:
    virtual void drawInterior(QPainter& painter, const QRectF& frame,
                              const HVXCellState& state) const;
    // The part of frame the text may use: all of it unless a badge takes its end.
    virtual QRectF textBounds(const QRectF& frame) const { return frame; }
    // The part of frame left of badge, 4 points short of it.
    static QRectF frameBeforeBadge(const QRectF& frame, const QRectF& badge);
    // The width of the underline under the text (0: none); the link cell underlines.
    virtual double underlineWidth(bool highlighted) const;
    bool drawsInTable() const;

private:
    QString m_stringValue;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QFont m_font;
    QColor m_darkColor;
    QColor m_lightColor;
};

// The base of the link and warning cells: two flags set from outside (or read from
// HVXShouldWarnRole and HVXHoveredRole by takeValues); setting them does not redraw.
class HVXThemeWarnableCell : public HVXThemeCell {
public:
    bool shouldWarn() const { return m_shouldWarn; }
    void setShouldWarn(bool shouldWarn) { m_shouldWarn = shouldWarn; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }

    void takeValues(const QModelIndex& index) override;

private:
    bool m_shouldWarn = false;
    bool m_hovered = false;
};
