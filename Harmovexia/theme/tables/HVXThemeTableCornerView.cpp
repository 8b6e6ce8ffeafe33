/*
 * Fills the corner beside a table header with one colour, which a theme change resets through
 * appearanceChanged().
 */
#include "HVXThemeTableCornerView.h"

#include <QPaintEvent>
#include <QPainter>

#include "HVXThemeTableHeaderView.h"

HVXThemeTableCornerView::HVXThemeTableCornerView(QWidget* parent)
    : QWidget(parent),
      m_backgroundColor(HVXThemeHeaderBackgroundColor()),
      m_themedView(*this, [this] { appearanceChanged(); }) {
    // Qt no longer clears the background first, so paintEvent() has to cover the whole exposed
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HVXThemeTableCornerView::setBackgroundColor(const QColor& color) {
    if (color == m_backgroundColor) return;
    m_backgroundColor = color;
    update();
}

// The height matches the header's, and the Fixed vertical policy holds it there.
QSize HVXThemeTableCornerView::sizeHint() const { return {0, HVXThemeTableHeaderView::kHeight}; }

void HVXThemeTableCornerView::appearanceChanged() {
    setBackgroundColor(HVXThemeHeaderBackgroundColor());
}

void HVXThemeTableCornerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect() & rect(), m_backgroundColor);
}
