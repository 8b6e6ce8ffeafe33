#pragma once
/*
 * RatingView: the rating control, five round dots (StarView) standing for 1 to 5. A press on a
 * dot sets the rating to its value, or clears it when it is the current one, and reports the new
 * rating to the delegate. Setting the rating from outside (showing a row) only shows it: a value
 * outside 0 to 5 shows as none, and nothing is reported, so showing a row never writes it back.
 *
 * RatingStars holds the layout and drawing both the control and the rating column's cell use:
 * dots of width floor(w / 5) centred with the margin floor((w - 5s) / 2); each a circle of
 * diameter (dot width - 8) 4 points from its left edge, vertically centred, lit blue.
 * Main thread only.
 */
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "Harmovexia/theme/HVXThemedView.h"

class QPainter;
class RatingView;

namespace RatingStars {

inline constexpr int kCount = 5;
// The frame of the dot of each value 1 to 5 (index value - 1) in a control of size.
QList<QRect> starFrames(const QSize& size);
// The value of the dot under point, 0 when none.
int valueAt(const QSize& size, const QPoint& point);
// What a rating shows: absent for values outside 0 to 5.
std::optional<int> shownRating(std::optional<int> rating);
bool isLit(std::optional<int> rating, int value);
// The rating after a press on the dot of value.
std::optional<int> ratingAfterClick(std::optional<int> rating, int value);
QColor dotColor(bool highlighted);
// Draws the dot of a star in frame.
void drawStar(QPainter& painter, const QRectF& frame, bool highlighted);

}  // namespace RatingStars

class RatingViewDelegate {
public:
    virtual ~RatingViewDelegate() = default;
    virtual void ratingDidChange(std::optional<int> rating) = 0;
};

class StarView : public QWidget {
    Q_OBJECT
public:
    StarView(RatingView& ratingView, int value);

    int value() const { return m_value; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<RatingView> m_ratingView;
    int m_value;
    bool m_highlighted = false;
    bool m_selected = false;
};

class RatingView : public QWidget {
    Q_OBJECT
public:
    explicit RatingView(QWidget* parent = nullptr);

    RatingViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(RatingViewDelegate* delegate) { m_delegate = delegate; }
    std::optional<int> rating() const { return m_rating; }
    // Shows rating without reporting it.
    void setRating(std::optional<int> rating);
    const QList<StarView*>& starViews() const { return m_starViews; }
    // Sets the rating a press on star gives and reports it.
    void starClicked(const StarView& star);
    void layoutStars();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Stores rating (absent outside 0 to 5) and lights the dots; true when it changed.
    bool applyRating(std::optional<int> rating);

    RatingViewDelegate* m_delegate = nullptr;
    std::optional<int> m_rating;
    QList<StarView*> m_starViews;
    HVXThemedView m_themedView;
};
