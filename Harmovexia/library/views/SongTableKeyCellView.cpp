#include "SongTableKeyCellView.h"

#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "analysis/HVXKeyTable.h"
#include "store/HVXDataSong.h"

QString SongTableKeyCellView::key() const {
    const std::shared_ptr<HVXDataSong> song = SongTableShownSong(objectValue());
    return song ? song->key() : QString();
}

QRectF SongTableKeyCellView::badgeRect(const QRectF& frame) {
    QRectF badge = frame.adjusted(12.0, 5.0, -12.0, -5.0);
    badge.setWidth(kBadgeWidth);
    return badge;
}

QColor SongTableKeyCellView::foregroundColor() const {
    if (key() == HVXNoKeyCode && HVXAppearance::usingDarkMode()) return Qt::white;
    return Qt::black;
}

void SongTableKeyCellView::drawWithFrame(QPainter& painter, const QRectF& frame,
                                         const HVXCellState& state) const {
    const QString code = key();
    const QColor color = code.isEmpty() ? QColor() : HVXColors::keyColor(code);
    if (color.isValid()) {
        QPainterPath badge;
        badge.addRoundedRect(badgeRect(frame), 2.0, 2.0);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(badge, color);
        painter.restore();
    }
    SongTableCellView::drawWithFrame(painter, frame, state);
}

void SongTableKeyCellView::drawInterior(QPainter& painter, const QRectF& frame,
                                        const HVXCellState& state) const {
    drawString(painter, badgeRect(frame), Qt::AlignCenter, textColor(state.highlighted));
}
