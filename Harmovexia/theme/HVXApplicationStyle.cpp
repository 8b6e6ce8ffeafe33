/*
 * Adjusts the Fusion style in two places: push buttons get more room, and radio buttons and check
 * boxes get an extra outline. Both overrides let the base style work first and then add to its
 * result.
 */
#include "HVXApplicationStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <algorithm>

HVXApplicationStyle::HVXApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize HVXApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                            const QSize& contents, const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton) return size;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // A button without text keeps its width but still gets the minimum height below; one with text
    // grows by the margin on both sides.
    if (button && !button->text.isEmpty()) size.rwidth() += 2 * kPushButtonSideMargin;
    size.setHeight(std::max(size.height(), kPushButtonMinimumHeight));
    return size;
}

void HVXApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                        QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool mark = element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox;
    if (!mark) return;
    QColor ring = option->palette.color(QPalette::Text);
    ring.setAlphaF(kRingAlpha);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ring, 1.0));
    painter->setBrush(Qt::NoBrush);
    // Half a unit of inset keeps the 1-wide pen inside the indicator: a 16 by 16 rectangle gives a
    // ring path of 15 by 15.
    const QRectF bounds = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton)
        painter->drawEllipse(bounds);
    else
        painter->drawRoundedRect(bounds, 2.0, 2.0);
    painter->restore();
}
