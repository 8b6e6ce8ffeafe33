#pragma once
/*
 * HVXCollectionThemeCell: a row of the collections sidebar. The name ("My Collection" for the
 * library) in "Jost-Book" 15, black or white in the dark look whatever the selection, 19 points
 * in and 2.5 points above the row's middle, elided at the tail; to its right the song count in a
 * pill-shaped badge that always ends at x = 236 (filled with lineColor, or darkHighlightColor in
 * the dark look). The library row, the queue row and a count of 0 have no badge. Colours are
 * picked at every draw. Main thread only.
 */
#include "Harmovexia/theme/tables/HVXThemeCell.h"

class HVXCollectionThemeCell : public HVXThemeCell {
public:
    static constexpr double kBadgeEnd = 236.0;

    bool isAnalysis() const { return m_analysis; }
    void setAnalysis(bool analysis) { m_analysis = analysis; }
    bool isLibrary() const { return m_library; }
    void setLibrary(bool library) { m_library = library; }
    quint64 numberOfSongs() const { return m_numberOfSongs; }
    void setNumberOfSongs(quint64 count) { m_numberOfSongs = count; }

    // The shown name: "My Collection" for the library, else the item's name.
    QString title() const;
    QColor textColor(bool highlighted) const override;
    // The count's text; empty when there is no badge.
    QString countString() const;
    QRectF titleRect(const QRectF& bounds) const;
    // The badge's rounded rectangle; empty when there is none.
    QRectF badgeRect(const QRectF& frame) const;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;

private:
    QRectF countTextRect(const QRectF& frame) const;

    bool m_analysis = false;
    bool m_library = false;
    quint64 m_numberOfSongs = 0;
};
