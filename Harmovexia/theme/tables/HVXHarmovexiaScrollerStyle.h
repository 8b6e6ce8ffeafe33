#pragma once
/*
 * HVXHarmovexiaScrollerStyle: the one proxy style (over the application style) that lays out and
 * paints every HVXHarmovexiaScroller; other widgets get the base style unchanged. shared() is made
 * on first use and lives as long as the application.
 */
#include <QProxyStyle>

class HVXHarmovexiaScroller;

class HVXHarmovexiaScrollerStyle : public QProxyStyle {
    Q_OBJECT
public:
    static HVXHarmovexiaScrollerStyle& shared();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    // The standard scroll bar extent of the base style.
    int standardExtent() const;

private:
    HVXHarmovexiaScrollerStyle();
};
