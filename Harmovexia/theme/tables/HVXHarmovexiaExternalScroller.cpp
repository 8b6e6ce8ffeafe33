/*
 * Turns scroll notices into fades: the range of the proxy bar picks a target opacity, and an
 * animation moves the graphics effect toward it. The theme variant refreshes its colours just
 * before the inherited painting uses them.
 */
#include "HVXHarmovexiaExternalScroller.h"

#include <QAbstractScrollArea>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

HVXHarmovexiaExternalScroller::HVXHarmovexiaExternalScroller(QWidget* parent)
    : HVXExternalScroller(parent),
      m_effect(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_effect, "opacity", this)) {
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
    m_fade->setDuration(kFadeMilliseconds);
}

double HVXHarmovexiaExternalScroller::opacity() const { return m_effect->opacity(); }

void HVXHarmovexiaExternalScroller::scrollViewDidScroll(QObject* source) {
    auto* widget = qobject_cast<QWidget*>(source);
    QScrollBar* proxy = proxyScroller();
    if (!widget || !proxy || !(widget == scrollView() || scrollView()->isAncestorOf(widget)))
        return;
    const double target = proxy->maximum() <= proxy->minimum() ? 0.0 : 1.0;
    // Further notices with the same target leave a running fade alone instead of restarting it.
    if (target == m_targetOpacity) return;
    m_targetOpacity = target;
    m_fade->stop();
    // Starting at the present opacity avoids a jump on reversal: a fade-out caught at 0.4 climbs
    // from 0.4 to 1.
    m_fade->setStartValue(m_effect->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}

void HVXThemeExternalScroller::paintEvent(QPaintEvent* event) {
    const bool dark = HVXAppearance::usingDarkMode();
    setControlColor(dark ? HVXColors::darkScrollerColor() : HVXColors::lightScrollerColor());
    setTrackColor(dark ? HVXColors::darkSlotColor() : HVXColors::lightSlotColor());
    HVXHarmovexiaExternalScroller::paintEvent(event);
}
