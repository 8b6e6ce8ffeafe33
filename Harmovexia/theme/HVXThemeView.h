#pragma once
/*
 * HVXThemeView: a background view that fills itself with the look's colour: darkColor (else
 * 18191B) in the dark look, lightColor (else F0F5F7) in the light look, chosen at each paint.
 * An invalid colour means the palette default. It repaints its subtree on each theme change;
 * subclasses with outlets to re-colour override appearanceChanged().
 */
#include <QColor>
#include <QWidget>

#include "HVXThemedView.h"

class HVXThemeView : public QWidget {
    Q_OBJECT
public:
    explicit HVXThemeView(QWidget* parent = nullptr);

    QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color);
    QColor lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color);
    // The fill for the current look.
    QColor backgroundColor() const;

protected:
    virtual void appearanceChanged();
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_darkColor;
    QColor m_lightColor;
    HVXThemedView m_themedView{*this, [this] { appearanceChanged(); }};
};
