#pragma once
/*
 * TagEditingButton and its cell TagEditingButtonCell: the tag editor's toolbar button. The cell
 * draws a rounded bezel (radius 3) graded from a light to a slightly darker blue-grey, top to
 * bottom, flat light in the On state, and a dark grey title; these colours are fixed, the same in
 * both looks. The button draws wholly at half opacity while disabled.
 */
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXStandardButtonCell.h"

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
    // 1.0 while enabled, 0.5 while disabled.
    double alphaValue() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateAlpha();
};
