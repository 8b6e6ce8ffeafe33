#pragma once
/*
 * HVXApplicationStyle: the Fusion style with roomier push buttons, whose titles get the side
 * margins of the program's own buttons instead of Fusion's few pixels. Radio and check box marks
 * get a ring in the text colour at kRingAlpha: Fusion's outline (the window colour darkened)
 * reads at about 2:1 on the light surface and vanishes on the dark one.
 */
#include <QProxyStyle>

class HVXApplicationStyle : public QProxyStyle {
public:
    HVXApplicationStyle();

    static constexpr int kPushButtonSideMargin = 10;
    static constexpr int kPushButtonMinimumHeight = 24;
    static constexpr double kRingAlpha = 0.6;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
