#pragma once
/*
 * SongTitleTableCellView: the title column of the song table. Besides the "LQ" badge of the
 * warning cell, a row whose file is missing (SongTableFileMissingRole) shows a red "MISSING"
 * badge at the cell's right end in place of it, the title elided before it. Its text has the
 * ink of the table's other cells: the themed cell's selected grey would read dimmer than its row.
 */
#include "Harmovexia/theme/tables/HVXThemeWarningCell.h"

class SongTitleTableCellView : public HVXThemeWarningCell {
public:
    static QString missingBadgeText();
    // The badge's place: 4 points from the right, 8 from top and bottom, as wide as its text.
    QRectF missingBadgeRectForBounds(const QRectF& bounds) const;
    bool isFileMissing() const { return m_fileMissing; }

    void takeValues(const QModelIndex& index) override;
    QColor textColor(bool highlighted) const override;

protected:
    QRectF textBounds(const QRectF& frame) const override;
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;

private:
    QFont badgeFont() const;

    bool m_fileMissing = false;
};
