#pragma once
/*
 * The themed text fields.
 * - HVXThemeTextFieldCell: the colour rule of a themed field. textColor(): light look lightColor
 *   (else black) enabled, 222222 highlighted, C3CFD7 disabled; dark look darkColor (else white),
 *   C3CFD7 highlighted, white at alpha 0.2 disabled; a disabled cell ignores the custom colours.
 *   backgroundColor(): white light, 21242B dark. maxLineHeight > 0 caps each line's height (the
 *   HVX8 clamped layout); 0 keeps the plain layout.
 * - HVXThemeTextField: a borderless QLineEdit drawn by that rule; while it is not being edited
 *   and maxLineHeight > 0, its text is drawn with the capped line height. While editing, the
 *   editor's background is the cell's and its caret the text colour; focused from the keyboard
 *   it shows the focus ring (HVXFocusRing).
 * - HVXThemeSecureTextField: the same rule in password mode over a rounded (radius 2) white or
 *   21242B fill; the editor keeps the field's own background.
 * Both re-apply their colours on each theme change and when enabled or disabled.
 */
#include <QColor>
#include <QLineEdit>

#include "HVXThemedView.h"

class HVXThemeTextFieldCell {
public:
    QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color) { m_darkColor = color; }
    QColor lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color) { m_lightColor = color; }
    double maxLineHeight() const { return m_maxLineHeight; }
    void setMaxLineHeight(double height) { m_maxLineHeight = height; }

    QColor textColor(bool enabled, bool highlighted) const;
    static QColor backgroundColor();

private:
    QColor m_darkColor;
    QColor m_lightColor;
    double m_maxLineHeight = 0;
};

class HVXThemeTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit HVXThemeTextField(QWidget* parent = nullptr);

    HVXThemeTextFieldCell& cell() { return m_cell; }
    // Applies the cell's colours now (after changing them).
    virtual void applyColors();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HVXThemeTextFieldCell m_cell;
    HVXThemedView m_themedView{*this, [this] { applyColors(); }};
};

class HVXThemeSecureTextField : public HVXThemeTextField {
    Q_OBJECT
public:
    explicit HVXThemeSecureTextField(QWidget* parent = nullptr);

    void applyColors() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
