#include "HVXApplicationStyle.h"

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
    if (button && !button->text.isEmpty()) size.rwidth() += 2 * kPushButtonSideMargin;
    size.setHeight(std::max(size.height(), kPushButtonMinimumHeight));
    return size;
}
