#pragma once
/*
 * The themed external scrollers (bars outside their scroll area, HVXExternalScroller).
 *
 * HVXHarmovexiaExternalScroller fades out (opacity to 0 through a QGraphicsOpacityEffect) while
 * the area's content is no wider than its visible width, equal widths included, and back in when
 * it is wider; only scroll notices whose source is the area or a widget inside it count.
 * HVXThemeExternalScroller also takes the look's scroller and slot colours at every paint, so
 * colours set by other code last until its next paint.
 */
#include "platform/toolkit/HVXExternalScroller.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

class HVXHarmovexiaExternalScroller : public HVXExternalScroller {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 250;

    explicit HVXHarmovexiaExternalScroller(QWidget* parent = nullptr);

    // The opacity the bar is at or fading toward.
    double targetOpacity() const { return m_targetOpacity; }
    double opacity() const;
    void scrollViewDidScroll(QObject* source) override;

private:
    QGraphicsOpacityEffect* m_effect;
    QPropertyAnimation* m_fade;
    double m_targetOpacity = 1.0;
};

class HVXThemeExternalScroller : public HVXHarmovexiaExternalScroller {
    Q_OBJECT
public:
    using HVXHarmovexiaExternalScroller::HVXHarmovexiaExternalScroller;

protected:
    void paintEvent(QPaintEvent* event) override;
};
