#include "BorderedTextField.h"

#include <QPainter>

BorderedTextField::BorderedTextField(std::unique_ptr<BorderedTextFieldCell> cell, QWidget* parent)
    : QLabel(parent), m_cell(std::move(cell)) {
    m_cell->setControlView(this);
}

BorderedTextField::~BorderedTextField() = default;

void BorderedTextField::paintEvent(QPaintEvent*) {
    // Brought up to date without the setters' repaint: this paint shows the values.
    m_cell->setControlView(nullptr);
    m_cell->setStringValue(text());
    m_cell->setFont(font());
    m_cell->setControlView(this);
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()), {isEnabled()});
}
