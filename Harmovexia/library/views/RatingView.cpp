/*
 * Turns a size and a rating into a row of dots, and a press into a new rating. The RatingStars
 * functions hold no state, so the same geometry and click rule can serve a painter without
 * widgets. In the control, a StarView hands its press to RatingView, which works out the new
 * value, stores it and relights the dots before it tells the delegate.
 */
#include "RatingView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

namespace RatingStars {

// Dots have whole-pixel widths and the remainder goes around them: a width of 103 gives dots of 20
// and a margin of floor(1.5) = 1, so they start at 1, 21, 41, 61 and 81.
QList<QRect> starFrames(const QSize& size) {
    const int width = size.width() / kCount;
    const int margin = int(std::floor((size.width() - kCount * width) * 0.5));
    QList<QRect> frames;
    for (int value = 1; value <= kCount; ++value)
        frames.append(QRect(margin + (value - 1) * width, 0, width, size.height()));
    return frames;
}

// With a width of 103, x = 20 is the last pixel of dot 1 and x = 21 the first of dot 2, while x =
// 0 lies in the margin and gives 0.
int valueAt(const QSize& size, const QPoint& point) {
    const QList<QRect> frames = starFrames(size);
    for (int index = 0; index < frames.size(); ++index)
        if (frames[index].contains(point)) return index + 1;
    return 0;
}

std::optional<int> shownRating(std::optional<int> rating) {
    if (rating && (*rating < 0 || *rating > kCount)) return std::nullopt;
    return rating;
}

// A rating of 3 lights dots 1 to 3; both 0 and an absent rating light none.
bool isLit(std::optional<int> rating, int value) {
    const std::optional<int> shown = shownRating(rating);
    return shown && value <= *shown;
}

// Compares with the shown rating: at 3, a press on 3 clears it and a press on 5 gives 5. A rating
// of 7 counts as absent, so any dot pressed then sets its own value.
std::optional<int> ratingAfterClick(std::optional<int> rating, int value) {
    const std::optional<int> shown = shownRating(rating);
    if (shown && *shown == value) return std::nullopt;
    return value;
}

QColor dotColor(bool highlighted) {
    const bool dark = HVXAppearance::usingDarkMode();
    if (highlighted) return dark ? HVXColors::blue() : HVXColors::lightBlueColor();
    if (dark) return HVXColors::darkBlueGrayColor();
    QColor color = HVXColors::darkBlueColor();
    color.setAlphaF(0.1f);
    return color;
}

void drawStar(QPainter& painter, const QRectF& frame, bool highlighted) {
    // A frame 20 wide gives a circle of 12 with 4 free on either side; at 8 or less nothing is
    // left to draw.
    const double diameter = frame.width() - 8.0;
    if (diameter <= 0.0) return;
    const QRectF circle(frame.left() + 4.0, frame.center().y() - 0.5 * diameter, diameter,
                        diameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor(highlighted));
    painter.drawEllipse(circle);
    painter.restore();
}

}  // namespace RatingStars

StarView::StarView(RatingView& ratingView, int value)
    : QWidget(&ratingView), m_ratingView(&ratingView), m_value(value) {}

void StarView::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    update();
}

void StarView::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void StarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RatingStars::drawStar(painter, rect(), m_highlighted);
}

void StarView::mousePressEvent(QMouseEvent* event) {
    // Accepted for every button, so the press does not travel on to the parent widget, though only
    // the left one rates.
    event->accept();
    if (m_ratingView && event->button() == Qt::LeftButton) m_ratingView->starClicked(*this);
}

RatingView::RatingView(QWidget* parent) : QWidget(parent), m_themedView(*this) {
    for (int value = 1; value <= RatingStars::kCount; ++value)
        m_starViews.append(new StarView(*this, value));
    layoutStars();
}

void RatingView::setRating(std::optional<int> rating) { applyRating(rating); }

void RatingView::starClicked(const StarView& star) {
    // applyRating runs first, so the delegate is called with the new rating already stored and
    // shown, and only if it changed.
    if (applyRating(RatingStars::ratingAfterClick(m_rating, star.value())) && m_delegate)
        m_delegate->ratingDidChange(m_rating);
}

bool RatingView::applyRating(std::optional<int> rating) {
    const std::optional<int> before = m_rating;
    // Out-of-range values are dropped before the comparison below, so going from absent to 9 is no
    // change. Going from absent to 0 is one, though the dots look the same.
    m_rating = RatingStars::shownRating(rating);
    for (StarView* star : m_starViews)
        star->setHighlighted(RatingStars::isLit(m_rating, star->value()));
    return m_rating != before;
}

void RatingView::layoutStars() {
    const QList<QRect> frames = RatingStars::starFrames(size());
    for (StarView* star : m_starViews) star->setGeometry(frames[star->value() - 1]);
}

void RatingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutStars();
}
