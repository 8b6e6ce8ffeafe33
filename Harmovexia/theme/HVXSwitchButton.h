#pragma once
/*
 * HVXSwitchButton: the on/off switch, a checkable button painted as a 43 × 20 track (radius 10)
 * centred in the widget with a 14-point round knob 3 points inside it: at the right end on an
 * accent-coloured track while on, at the left end on a neutral track otherwise. An optional
 * onTitle stands 10 points left of the track (right aligned) and offTitle 10 points right of it,
 * in the button's font, 3 points below centre. Colours follow the look (dark / light): neutral
 * track 393C49 / C3CFD7, accent track 0099DD / 0069B3, knob A6A7AA (white while on) / white,
 * titles A6A7AA / 7C7C7D.
 * Its natural size is floor(w_on + w_off + 63) + 1 by 20 (64 × 20 without titles).
 * The knob slides to its new end in about 0.25 s when the state changes. A press on the title of
 * the current state is ignored; any other press switches as a checkable button does, and so does
 * Space while it has the focus. Focused from the keyboard, the track wears the focus ring
 * (HVXFocusRing).
 */
#include <QAbstractButton>
#include <QVariantAnimation>

#include "HVXThemedView.h"

class HVXSwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kMaxControlWidth = 43.0;
    static constexpr double kMaxControlHeight = 20.0;
    static constexpr double kDefaultKnobMargin = 3.0;
    static constexpr double kDefaultTextMargin = 10.0;
    static constexpr int kSlideMilliseconds = 250;

    explicit HVXSwitchButton(QWidget* parent = nullptr);

    QString onTitle() const { return m_onTitle; }
    void setOnTitle(const QString& title);
    QString offTitle() const { return m_offTitle; }
    void setOffTitle(const QString& title);

    QSize sizeHint() const override;
    // The natural width for titles of those widths, and the track's place in bounds.
    static double naturalWidth(double onTitleWidth, double offTitleWidth);
    static QRectF trackRect(const QRectF& bounds);
    QRectF trackRect() const { return trackRect(QRectF(rect())); }
    QRectF onTitleRect() const;
    QRectF offTitleRect() const;
    // Where the knob rests for the current state; knobRect() is where it is drawn now.
    QRectF restingKnobRect() const;
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QSizeF titleSize(const QString& title) const;
    QColor trackColor(bool dark) const;
    void slideKnob();

    QString m_onTitle;
    QString m_offTitle;
    double m_knobX = 0;
    bool m_knobPlaced = false;
    QVariantAnimation m_slide;
    HVXThemedView m_themedView{*this};
};
