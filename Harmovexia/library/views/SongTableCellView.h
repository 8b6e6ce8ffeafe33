#pragma once
/*
 * The cells of the song tables (the library's and the tag editor's), painters drawn by
 * SongTableItemDelegate. Each reads its row's SongTableObject in takeValues().
 *
 * - SelectableCellView: cells that take the selected state of their row from SongTableRowView.
 * - SongTableCellView: the text cell; text in black, or white in the dark look, whatever the
 *   selection; digits of equal width (HVXFonts' tabular-digits font); an empty text shows the
 *   placeholder, when one is set.
 * Colours are picked at every draw, so a theme or key-colour change needs only a repaint.
 */
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/theme/tables/HVXThemeCell.h"

class QStaticText;

// The ink of the song tables' texts: white in the dark look, black in the light one, selected or
// not (the row's selection is a tint of the surface, which either reads on).
QColor SongTableForegroundColor();

class SelectableCellView {
public:
    virtual ~SelectableCellView() = default;
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }

private:
    bool m_selected = false;
};

class SongTableCellView : public HVXThemeCell, public SelectableCellView {
public:
    SongTableCellView();

    const QString& placeholderString() const { return m_placeholder; }
    void setPlaceholderString(const QString& placeholder) { m_placeholder = placeholder; }
    const SongTableObject& objectValue() const { return m_object; }
    void setObjectValue(const SongTableObject& object) { m_object = object; }

    void takeValues(const QModelIndex& index) override;
    QColor textColor(bool highlighted) const override;
    virtual QColor foregroundColor() const;

protected:
    // The text as the themed cell lays it out, from a cache of laid-out texts: a table repaints
    // the same few hundred strings over and over.
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
    // Draws the string, elided to rect's width, at alignment in rect (top unless AlignVCenter).
    void drawString(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                    const QColor& color) const {
        drawString(painter, rect, alignment, color, stringValue());
    }
    // The same for another text in the cell's font.
    void drawString(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                    const QColor& color, const QString& text) const;
    // A text as drawString lays it out: elided and prepared (from a cache; valid until the next
    // text is placed) and the rectangle it takes.
    struct PlacedString {
        const QStaticText* text;
        QRectF rect;
    };
    PlacedString placeString(const QRectF& rect, Qt::Alignment alignment,
                             const QString& text) const;
    void drawPlacedString(QPainter& painter, const PlacedString& placed, const QColor& color) const;

private:
    QString m_placeholder;
    SongTableObject m_object;
};
