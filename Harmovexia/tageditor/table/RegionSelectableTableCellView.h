#pragma once
/*
 * RegionSelectableTableCellView: the cell painter of the tag editor's spreadsheet. Besides the
 * text (a SearchMatchDisplayingTextField) it paints the theme background, the dashed edges of
 * the selected region's border and the fill handle. It knows nothing of regions: the table
 * (RegionSelectableTableView::updateCell) sets selectedEdges and fillHandleType before each
 * paint, and takeValues first clears them (prepareForReuse), so the column's one painter never
 * carries another cell's decoration. Setting paint state asks for no repaint: the table repaints
 * the cells whose decoration changed.
 *
 * Drawing, in the cell's frame:
 * 1. With shouldDrawBackground, the frame less one point at the top and the bottom is filled
 *    with the theme background (white, or dark2Color in the dark look), then with
 *    backgroundColor when the owner set one (the unsaved-edit tint), whose colour at full strength
 *    also fills a small triangle in the top left corner, so that the mark shows by its shape as
 *    well as its colour; the row's lines stay visible.
 * 2. The text.
 * 3. With a fill handle: a solid rounded frame (radius 3) inset by half of selectedEdgeWidth;
 *    otherwise each selected edge as a lightBlueColor line dashed 6 on, 4 off, the lines of
 *    adjacent edges meeting at the inset corner.
 * 4. The handle: glyph U+E3E0 of "MaterialIcons-Regular" 14 in lightBlueColor, or without that
 *    font a 10 x 10 framed square, in the 16 x 16 square fillHandleOrigin gives.
 * The geometry is written y-up (the visual bottom is the minimum y) and converted once through
 * HVXYUp. Tips come from the model's tool-tip role, through the delegate.
 * Main thread.
 */
#include <QList>
#include <memory>

#include "Harmovexia/library/views/SongTableCellView.h"
#include "SearchMatchDisplayingTextField.h"

class TagEditingFile;

enum class Edge { top = 0, bottom = 1, left = 2, right = 3 };
enum class FillHandleType { none = 0, bottom = 1, top = 2 };

class RegionSelectableTableCellView : public SongTableCellView {
public:
    static constexpr double kFillHandleSize = 16.0;
    static inline const QString kFillHandleFontName = QStringLiteral("MaterialIcons-Regular");
    static constexpr char32_t kFillHandleGlyph = 0xE3E0;

    RegionSelectableTableCellView();

    const QList<Edge>& selectedEdges() const { return m_selectedEdges; }
    void setSelectedEdges(const QList<Edge>& edges) { m_selectedEdges = edges; }
    FillHandleType fillHandleType() const { return m_fillHandleType; }
    void setFillHandleType(FillHandleType type) { m_fillHandleType = type; }
    double selectedEdgeWidth() const { return m_selectedEdgeWidth; }
    void setSelectedEdgeWidth(double width) { m_selectedEdgeWidth = width; }
    // The owner's tint; invalid is none. (HVXThemeCell::backgroundColor() is the theme's.)
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    bool shouldDrawBackground() const { return m_shouldDrawBackground; }
    void setShouldDrawBackground(bool draw) { m_shouldDrawBackground = draw; }

    SearchMatchDisplayingTextField& textField() { return m_textField; }
    const SearchMatchDisplayingTextField& textField() const { return m_textField; }
    const std::shared_ptr<TagEditingFile>& file() const { return m_file; }

    // The handle's square in y-up coordinates of bounds.
    QRectF fillHandleOrigin(const QRectF& bounds) const;
    // The same square where it is painted in frame (y-down).
    QRectF fillHandleRect(const QRectF& frame) const;
    // The edge's line in y-up coordinates of bounds.
    QLineF edgePath(Edge edge, const QRectF& bounds) const;

    void prepareForReuse();
    // Loads the row's file and value, clears the decoration, then lets the table decorate and
    // configure the cell.
    void takeValues(const QModelIndex& index) override;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
    void drawTintMark(QPainter& painter, const QRectF& background) const;
    void drawSelectionEdges(QPainter& painter, const QRectF& frame) const;
    void drawFillHandle(QPainter& painter, const QRectF& frame) const;

private:
    QList<Edge> m_selectedEdges;
    FillHandleType m_fillHandleType = FillHandleType::none;
    double m_selectedEdgeWidth = 1.0;
    QColor m_backgroundColor;
    bool m_shouldDrawBackground = true;
    SearchMatchDisplayingTextField m_textField;
    std::shared_ptr<TagEditingFile> m_file;
};
