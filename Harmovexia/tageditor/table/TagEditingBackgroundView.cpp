/*
 * Fills the exposed part of the widget with the theme's cell background, asking for the colour
 * anew at each paint and storing none.
 */
#include "TagEditingBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

#include "Harmovexia/theme/tables/HVXThemeCell.h"

TagEditingBackgroundView::TagEditingBackgroundView(QWidget* parent) : QWidget(parent) {}

void TagEditingBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect() & rect(), HVXThemeCell::backgroundColor());
}
