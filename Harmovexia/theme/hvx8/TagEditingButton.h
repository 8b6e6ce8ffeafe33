#pragma once
/*
 * TagEditingButton and its cell TagEditingButtonCell: the tag editor's toolbar button. The cell
 * draws a rounded bezel (radius 3) graded from a light to a slightly darker blue-grey, top to
 * bottom, flat light in the On state, and a dark grey title; these colours are fixed, the same in
 * both looks. The button draws wholly at half opacity while disabled; in the dark look at a
 * quarter, since half of its light bezel still stands out from the dark surface like a button
 * that acts.
 */
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXStandardButtonCell.h"
#include "platform/foundation/HVXNotificationCenter.h"

class TagEditingButtonCell : public HVXStandardButtonCell {
public:
    static constexpr double kCornerRadius = 3.0;

    // The bezel's top and bottom colours for state.
    static std::pair<QColor, QColor> bezelColors(const HVXCellState& state);
    static QColor titleColor();

protected:
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;
    QRectF drawTitle(QPainter& painter, const HVXAttributedString& title, const QRectF& frame,
                     const HVXCellState& state) const override;
};

class TagEditingButton : public HVXCellButton {
    Q_OBJECT
public:
    explicit TagEditingButton(QWidget* parent = nullptr);

    TagEditingButtonCell& tagEditingCell() const { return cellAs<TagEditingButtonCell>(); }
    static constexpr double kDisabledAlpha = 0.5;
    static constexpr double kDarkDisabledAlpha = 0.25;

    // 1.0 while enabled, kDisabledAlpha (dark look: kDarkDisabledAlpha) while disabled.
    double alphaValue() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateAlpha();

    HVXNotificationObserver m_themeObserver;
};
