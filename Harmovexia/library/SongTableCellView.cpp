/*
 * Keeps the row's song object next to the cell's text and draws in white or black according to the
 * current look.
 */
#include "SongTableCellView.h"

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXFonts.h"

SongTableCellView::SongTableCellView() { setFont(HVXFonts::shared().tabularDigitsFont(font())); }

void SongTableCellView::takeValues(const QModelIndex& index) {
    HVXThemeCell::takeValues(index);
    m_object = SongTableObjectAt(index);
    // Checked after the base class has run, so a placeholder never replaces text.
    if (stringValue().isEmpty() && !m_placeholder.isEmpty()) setStringValue(m_placeholder);
}

QColor SongTableCellView::textColor(bool) const { return foregroundColor(); }

QColor SongTableCellView::foregroundColor() const {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black);
}
