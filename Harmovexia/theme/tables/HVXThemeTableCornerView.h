#pragma once
/*
 * HVXThemeTableCornerView: the square above a themed table's vertical scroller, beside the
 * header; it fills itself with backgroundColor() (dark1Color or lightPaleGrayColor, reset on
 * every theme change). Derived corner views (the song table's) draw more over it.
 */
#include <QWidget>

#include "HVXThemeTableHeaderCell.h"
#include "Harmovexia/theme/HVXThemedView.h"

class HVXThemeTableCornerView : public QWidget, public HVXThemeBackgroundHost {
    Q_OBJECT
public:
    explicit HVXThemeTableCornerView(QWidget* parent = nullptr);

    QColor backgroundColor() const override { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    virtual void appearanceChanged();
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor;
    HVXThemedView m_themedView;
};
