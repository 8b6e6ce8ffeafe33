#pragma once
/*
 * HVXUpdateButton: the update button, an HVXButton whose cell is an HVXUpdateButtonCell.
 * The cell writes its title in off-white with a grey shadow in "Helvetica Neue" 13, and replaces
 * the interior: the current theme's table highlight image (source-out; none without a theme or
 * image), a blue rounded outline of radius 2, and the title centred across, 6 points from the top.
 */
#include "platform/toolkit/HVXButton.h"

class HVXUpdateButtonCell : public HVXButtonCell {
public:
    QColor textColor() const override;
    QColor textShadowColor() const override;
    QFont font() const override;

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXButtonCellState& state) const override;
};

class HVXUpdateButton : public HVXButton {
    Q_OBJECT
public:
    using HVXButton::HVXButton;

protected:
    std::unique_ptr<HVXButtonCell> cellClass() const override;
};
