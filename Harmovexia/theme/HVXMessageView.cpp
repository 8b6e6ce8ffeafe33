/*
 * Stops mouse and hover events at a panel and colours the panel by the current look. A theme
 * change arrives through the HVXThemedView member, which calls the virtual appearanceChanged();
 * HVXNetworkMessageView colours its two labels there. setUpTextFields() runs only when called, so
 * the labels have to exist by then.
 */
#include "HVXMessageView.h"

#include <QEvent>
#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"

HVXMouseEventBlockingView::HVXMouseEventBlockingView(QWidget* parent) : QWidget(parent) {}

bool HVXMouseEventBlockingView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
            // Accepting keeps the event from the parent, and returning without the base call means
            // handlers such as mousePressEvent() are not run.
            event->accept();
            return true;
        default:
            return QWidget::event(event);
    }
}

void HVXMouseEventBlockingView::appearanceChanged() { HVXThemedView::repaintSubtree(*this); }

QColor HVXMessageView::backgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkBackgroundColor()
                                          : HVXColors::lightBackgroundColor();
}

void HVXMessageView::setUpTextFields() {
    const QColor background = backgroundColor();
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, background);
        label->setPalette(palette);
        // A label paints its Window colour only with auto-fill on.
        label->setAutoFillBackground(true);
    }
}

void HVXMessageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

void HVXNetworkMessageView::appearanceChanged() {
    const bool dark = HVXAppearance::usingDarkMode();
    // Each label is optional: one that is unset or already deleted reads as null and is skipped.
    if (m_messageTitle) HVXSetTextColor(*m_messageTitle, dark ? Qt::white : Qt::black);
    if (m_messageBody)
        HVXSetTextColor(*m_messageBody,
                        dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
}

void HVXSetTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    // Labels draw their text with WindowText and line edits with Text, so both roles are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}
