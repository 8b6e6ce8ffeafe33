/*
 * Colours line edits for the light or dark look and paints them, with a cell supplying the colours
 * and an optional line-height cap. applyColors() copies the cell's colours into the palette that
 * QLineEdit paints with. The secure field paints its own rounded background first and then lets
 * the plain field's painting run over it.
 */
#include "HVXThemeTextField.h"

#include <QEvent>
#include <QPainter>

#include "HVXAppearance.h"
#include "HVXColors.h"
#include "HVXFocusRing.h"
#include "hvx8/HVX8FontTextFieldCell.h"

namespace {

constexpr double kSecureFieldRadius = 2;

void applyFieldColors(QLineEdit& field, const QColor& text, const QColor& background) {
    QPalette palette = field.palette();
    // Set without naming a colour group, so the colour also holds for the disabled and inactive
    // groups.
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, background);
    field.setPalette(palette);
    field.update();
}

}  // namespace

// Disabled wins over highlighted, and both win over the cell's own colour for the look; black or
// white serves when that colour is invalid.
QColor HVXThemeTextFieldCell::textColor(bool enabled, bool highlighted) const {
    if (HVXAppearance::usingDarkMode()) {
        if (!enabled) return HVXColors::darkDividerColor();
        if (highlighted) return HVXColors::lightGrayColor();
        return m_darkColor.isValid() ? m_darkColor : QColor(Qt::white);
    }
    if (!enabled) return HVXColors::lightGrayColor();
    if (highlighted) return HVXColors::darkGray();
    return m_lightColor.isValid() ? m_lightColor : QColor(Qt::black);
}

QColor HVXThemeTextFieldCell::backgroundColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white);
}

HVXThemeTextField::HVXThemeTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    applyColors();
}

void HVXThemeTextField::applyColors() {
    applyFieldColors(*this, m_cell.textColor(isEnabled(), false), m_cell.backgroundColor());
}

void HVXThemeTextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Setting the palette sends a change event of another type, so this does not call itself
    // again.
    if (event->type() == QEvent::EnabledChange) applyColors();
}

void HVXThemeTextField::paintEvent(QPaintEvent* event) {
    // A password is never drawn as plain text.
    if (m_cell.maxLineHeight() <= 0 || hasFocus() || echoMode() != QLineEdit::Normal) {
        QLineEdit::paintEvent(event);
        // Created only after QLineEdit has painted, since a widget takes one active painter at a
        // time; the ring thus lies over the text.
        QPainter painter(this);
        HVXFocusRing::drawIfShown(*this, painter, kSecureFieldRadius);
        return;
    }
    // With a cap set and no focus, a cell draws the text in place of the editor, so the background
    // has to be filled here too.
    HVX8FontTextFieldCell capped;
    capped.setStringValue(text());
    capped.setFont(font());
    capped.setTextColor(m_cell.textColor(isEnabled(), false));
    capped.setMaxLineHeight(m_cell.maxLineHeight());
    QPainter painter(this);
    painter.fillRect(rect(), m_cell.backgroundColor());
    capped.drawWithFrame(painter, QRectF(rect()), {});
}

HVXThemeSecureTextField::HVXThemeSecureTextField(QWidget* parent) : HVXThemeTextField(parent) {
    setEchoMode(QLineEdit::Password);
    // The base constructor applied its own opaque background; this replaces it with the
    // transparent one.
    applyColors();
}

void HVXThemeSecureTextField::applyColors() {
    // The rounded fill is painted below; the editor itself draws no background.
    applyFieldColors(*this, cell().textColor(isEnabled(), false), Qt::transparent);
}

void HVXThemeSecureTextField::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cell().backgroundColor());
        painter.drawRoundedRect(QRectF(rect()), kSecureFieldRadius, kSecureFieldRadius);
    }
    HVXThemeTextField::paintEvent(event);
}
