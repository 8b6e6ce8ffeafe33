/*
 * Keeps a label's tool tip in step with whether its text fits, and makes another label act as a
 * button. Text, font and size changes lead to updateToolTip(), which measures afresh, while
 * ActionTextField turns presses and keys into one signal.
 */
#include "ExpansionToolTipTextField.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "HVXFocusRing.h"

namespace {

constexpr double kFieldFocusRingRadius = 3.0;

}  // namespace

// QLabel::setText() is not virtual, so text set through it directly leaves the old tool tip until
// the next font or size change.
void ExpansionToolTipTextField::setStringValue(const QString& text) {
    setText(text);
    updateToolTip();
}

void ExpansionToolTipTextField::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateToolTip();
}

void ExpansionToolTipTextField::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ExpansionToolTipTextField::updateToolTip() {
    // With no flags set, newlines break the text, so two lines need the height of two.
    const QSize needed = fontMetrics().size(0, text());
    const QRect room = contentsRect();
    const bool fits = needed.width() <= room.width() && needed.height() <= room.height();
    setToolTip(fits ? QString() : text());
}

void ActionTextField::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit action(this);
}

void ActionTextField::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that one passes; Shift+Space goes to QLabel.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return QLabel::keyPressEvent(event);
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)
        return QLabel::keyPressEvent(event);
    event->accept();
    emit action(this);
}

void ActionTextField::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    HVXFocusRing::drawIfShown(*this, painter, kFieldFocusRingRadius);
}
