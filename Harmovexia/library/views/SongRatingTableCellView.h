#pragma once
/*
 * SongRatingTableCellView: the rating column, the rating control's dots (RatingStars) drawn for
 * the row's Rateable. Drawing only reads: a stored rating outside 0 to 5 shows no lit dot and is
 * never written back. A press on a dot (pressStar) sets or clears the rating as the control
 * does and writes it (0 for cleared) into the row's object; a queue row without a song lights
 * the dots it was given and stores nothing. A row without an object takes no press.
 */
#include <QHash>
#include <memory>
#include <optional>

#include "SongTableCellView.h"

class SongRatingTableCellView : public HVXThemeCell, public SelectableCellView {
public:
    void takeValues(const QModelIndex& index) override;
    const SongTableObject& objectValue() const { return m_object; }
    void setObjectValue(const SongTableObject& object) { m_object = object; }

    // The rating the dots show.
    std::optional<int> rating() const;
    // A press at point of a cell of frame; true when it hit a dot of a row that takes ratings.
    bool pressStar(const QRectF& frame, const QPointF& point);

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

private:
    // The dots of rows that could not store them (queue rows without a song), by row.
    struct UnstoredRating {
        std::weak_ptr<HVXAnalysisFile> row;
        std::optional<int> rating;
    };

    const UnstoredRating* unstoredRating() const;

    SongTableObject m_object;
    QHash<const HVXAnalysisFile*, UnstoredRating> m_unstored;
};
