#pragma once
/*
 * HVX8DialogBackgroundView: the background of a dialog, filled with backgroundColor (the
 * palette's dark background in the dark look, white in the light one). On each theme change it
 * ends any editing in its window, takes the colour of the new look and repaints its subtree.
 * wantsShadow casts the palette's shadow of the look at the time it is set (7.5 points up in
 * y-up geometry, blur 35); the theme change does not renew it.
 */
#include <QWidget>

#include "Harmovexia/theme/HVXThemedView.h"

class HVX8DialogBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit HVX8DialogBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    // Stores the colour only; it shows at the next repaint.
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    bool wantsShadow() const { return m_wantsShadow; }
    void setWantsShadow(bool wantsShadow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QColor lookBackgroundColor();
    void appearanceChanged();

    QColor m_backgroundColor;
    bool m_wantsShadow = false;
    HVXThemedView m_themed;
};
