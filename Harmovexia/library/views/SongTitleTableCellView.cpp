/*
 * Draws the title cell, with a badge at its right end when the song's file is missing.
 * takeValues() loads the flag, and both textBounds() and drawInterior() branch on it, so the title
 * gives up room exactly when the badge is drawn. Otherwise the warning cell does the work.
 */
#include "SongTitleTableCellView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QModelIndex>
#include <QPainter>
#include <algorithm>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "SongTableCellView.h"

namespace {

constexpr double kBadgePadding = 4.0;

}  // namespace

QString SongTitleTableCellView::missingBadgeText() {
    return QCoreApplication::translate("SongTitleTableCellView", "MISSING");
}

QFont SongTitleTableCellView::badgeFont() const {
    return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Helvetica Neue"), 11.0);
}

QRectF SongTitleTableCellView::missingBadgeRectForBounds(const QRectF& bounds) const {
    // The width follows the translated text, capped at the cell's. A text 48 wide gives 48 + 8 =
    // 56; in a cell 200 wide and 30 high the badge then spans x 140 to 196 and y 8 to 22.
    const double width = std::min(
        QFontMetricsF(badgeFont()).horizontalAdvance(missingBadgeText()) + 2 * kBadgePadding,
        bounds.width());
    return QRectF(bounds.right() - width - 4.0, bounds.top(), width, bounds.height())
        .adjusted(0.0, 8.0, 0.0, -8.0);
}

void SongTitleTableCellView::takeValues(const QModelIndex& index) {
    HVXThemeWarningCell::takeValues(index);
    // A model that has no value for this role gives an invalid variant, which reads as false, so
    // no badge appears.
    m_fileMissing = index.data(SongTableFileMissingRole).toBool();
}

QColor SongTitleTableCellView::textColor(bool) const { return SongTableForegroundColor(); }

QRectF SongTitleTableCellView::textBounds(const QRectF& frame) const {
    return m_fileMissing ? frameBeforeBadge(frame, missingBadgeRectForBounds(frame))
                         : HVXThemeWarningCell::textBounds(frame);
}

void SongTitleTableCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                          const HVXCellState& state) const {
    if (!m_fileMissing) {
        HVXThemeWarningCell::drawInterior(painter, frame, state);
        return;
    }
    const QRectF badge = missingBadgeRectForBounds(frame);
    // This calls the themed cell directly and passes over the warning cell's own drawing, which
    // would add its badge in the same cell.
    HVXThemeCell::drawInterior(painter, frame, state);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the rounded rectangle gets no outline; the pen is set again below because the
    // letters need one.
    painter.setPen(Qt::NoPen);
    // White letters read on it, and it stands out on both looks' rows.
    painter.setBrush(HVXColors::deepRed());
    painter.drawRoundedRect(badge, 2.0, 2.0);
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, missingBadgeText());
    painter.restore();
}
