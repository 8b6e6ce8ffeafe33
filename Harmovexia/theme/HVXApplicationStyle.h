#pragma once
/*
 * HVXApplicationStyle: the Fusion style with roomier push buttons, whose titles get the side
 * margins of the program's own buttons instead of Fusion's few pixels.
 */
#include <QProxyStyle>

class HVXApplicationStyle : public QProxyStyle {
public:
    HVXApplicationStyle();

    static constexpr int kPushButtonSideMargin = 10;
    static constexpr int kPushButtonMinimumHeight = 24;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};
