#pragma once
/*
 * HVXBlendoraButton: a borderless button drawn by an HVXBlendoraButtonCell: its image (the
 * alternate image while disabled) moved 10 points right, and its title in "Helvetica Neue" 13
 * moved 16 points right, centred vertically and raised 2 points, in slate blue 3F4F68 (half
 * toward black while pressed, B1C2DF while disabled). In the dark look the title is the light
 * grey C3CFD7 (half toward black while pressed) and the slate while disabled. A hidden button
 * draws nothing.
 */
#include "HVXCellButton.h"
#include "HVXStandardButtonCell.h"

class HVXBlendoraButtonCell : public HVXStandardButtonCell {
public:
    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXCellState& state) const override;
};

class HVXBlendoraButton : public HVXCellButton {
    Q_OBJECT
public:
    explicit HVXBlendoraButton(QWidget* parent = nullptr);

    HVXBlendoraButtonCell& blendoraCell() const { return cellAs<HVXBlendoraButtonCell>(); }
};
