#include "ExpansionToolTipTextField.h"

#include <QEvent>
#include <QMouseEvent>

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
    const QSize needed = fontMetrics().size(0, text());
    const QRect room = contentsRect();
    const bool fits = needed.width() <= room.width() && needed.height() <= room.height();
    setToolTip(fits ? QString() : text());
}

void ActionTextField::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit action(this);
}
