/*
 * Resolves the view's colours for the current look and paints the placeholder. Each colour setter
 * stores its value and runs applyColors(), which reads the look's pair through the getters and
 * puts it in the widget's palette; the base class then paints text and background from there. The
 * placeholder's colour is not in that palette: it is chosen each time the placeholder is painted.
 */
#include "HVXThemeTextView.h"

#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"

namespace {

// An invalid QColor means not set. The members keep it, so the default is looked up at each read.
QColor orDefault(const QColor& color, const QColor& fallback) {
    return color.isValid() ? color : fallback;
}

}  // namespace

HVXThemeTextView::HVXThemeTextView(QWidget* parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    // Tab moves to the next control; otherwise no key would leave the view.
    setTabChangesFocus(true);
    // The theme observer only reacts to later changes, so the first colours are set here.
    applyColors();
}

void HVXThemeTextView::setPlaceholderString(const QString& text) {
    m_placeholderString = text;
    // QTextEdit paints on its viewport, so that is the widget to repaint.
    viewport()->update();
}

HVXAttributedString HVXThemeTextView::placeholderAttributedString() const {
    return {m_placeholderString, font(),
            HVXAppearance::usingDarkMode() ? HVXColors::darkDividerColor()
                                           : HVXColors::lightGrayColor()};
}

QColor HVXThemeTextView::darkTextColor() const {
    return orDefault(m_darkTextColor, QColor(Qt::white));
}
void HVXThemeTextView::setDarkTextColor(const QColor& color) {
    m_darkTextColor = color;
    applyColors();
}
QColor HVXThemeTextView::lightTextColor() const {
    return orDefault(m_lightTextColor, QColor(Qt::black));
}
void HVXThemeTextView::setLightTextColor(const QColor& color) {
    m_lightTextColor = color;
    applyColors();
}
QColor HVXThemeTextView::darkBackgroundColor() const {
    return orDefault(m_darkBackgroundColor, HVXColors::darkBackgroundColor());
}
void HVXThemeTextView::setDarkBackgroundColor(const QColor& color) {
    m_darkBackgroundColor = color;
    applyColors();
}
QColor HVXThemeTextView::lightBackgroundColor() const {
    return orDefault(m_lightBackgroundColor, HVXColors::lightBackgroundColor());
}
void HVXThemeTextView::setLightBackgroundColor(const QColor& color) {
    m_lightBackgroundColor = color;
    applyColors();
}

void HVXThemeTextView::applyColors() {
    const bool dark = HVXAppearance::usingDarkMode();
    // Starting from the present palette keeps the roles not set below.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, dark ? darkTextColor() : lightTextColor());
    palette.setColor(QPalette::Base, dark ? darkBackgroundColor() : lightBackgroundColor());
    setPalette(palette);
}

void HVXThemeTextView::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    if (!document()->isEmpty()) return;
    const double margin = document()->documentMargin();
    QPainter painter(viewport());
    // With Qt's default document margin of 4 the point is (4 + 5, 4 - 5) = (9, -1).
    placeholderAttributedString().draw(
        painter, QPointF(margin + kPlaceholderOffset, margin - kPlaceholderOffset));
}
