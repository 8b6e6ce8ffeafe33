/*
 * Draws a row's rating as dots and applies presses to it, with no widget per row. takeValues loads
 * the row, and rating(), pressStar and drawWithFrame then work on that row. Ratings that cannot be
 * stored are kept in m_unstored, which outlasts the change from one row to the next.
 */
#include "SongRatingTableCellView.h"

#include <QPainter>

#include "Harmovexia/library/Rateable.h"
#include "RatingView.h"

void SongRatingTableCellView::takeValues(const QModelIndex& index) {
    HVXThemeCell::takeValues(index);
    m_object = SongTableObjectAt(index);
}

const SongRatingTableCellView::UnstoredRating* SongRatingTableCellView::unstoredRating() const {
    const auto found = m_unstored.constFind(m_object.file.get());
    // The key is a bare address, which a new row may reuse after the old one is freed; comparing
    // the locked weak pointer keeps it from inheriting the old rating.
    if (found == m_unstored.cend() || found->row.lock() != m_object.file) return nullptr;
    return &*found;
}

std::optional<int> SongRatingTableCellView::rating() const {
    const std::unique_ptr<Rateable> rateable = RateableFor(m_object);
    if (!rateable) return std::nullopt;
    if (!rateable->canStore()) {
        const UnstoredRating* unstored = unstoredRating();
        return unstored ? unstored->rating : std::nullopt;
    }
    return rateable->rating();
}

bool SongRatingTableCellView::pressStar(const QRectF& frame, const QPointF& point) {
    const std::unique_ptr<Rateable> rateable = RateableFor(m_object);
    if (!rateable) return false;
    // Rounded to whole pixels just as in drawWithFrame, so the areas that take presses match the
    // dots drawn. For a cell at x = 100 and 103 wide, a press at 125 is 25 inside and hits dot 2.
    const QRect bounds = frame.toAlignedRect();
    const int value = RatingStars::valueAt(bounds.size(), (point - bounds.topLeft()).toPoint());
    if (value == 0) return false;
    const std::optional<int> after = RatingStars::ratingAfterClick(rating(), value);
    if (rateable->canStore()) {
        rateable->setRating(after);
    } else if (m_object.file) {
        // Entries of rows that no longer exist are cleared out before each insertion, so the table
        // does not grow with them.
        m_unstored.removeIf([](const auto& entry) { return entry.value().row.expired(); });
        m_unstored.insert(m_object.file.get(), {m_object.file, after});
    } else {
        return false;
    }
    return true;
}

void SongRatingTableCellView::drawWithFrame(QPainter& painter, const QRectF& frame,
                                            const HVXCellState&) const {
    // A row that has a song but none to show gets no dots at all, unlike an unrated row, which
    // gets unlit ones.
    const bool deletedSong = m_object.song && !SongTableShownSong(m_object);
    if (m_object.isEmpty() || deletedSong) return;
    const std::optional<int> shown = rating();
    const QRect bounds = frame.toAlignedRect();
    const QList<QRect> stars = RatingStars::starFrames(bounds.size());
    for (int index = 0; index < stars.size(); ++index)
        RatingStars::drawStar(painter, stars[index].translated(bounds.topLeft()),
                              RatingStars::isLit(shown, index + 1));
}
