#pragma once
/*
 * HVXSquareButton and HVXSquareAddButton: flat grey buttons over a vertical gradient (white 0.95
 * at the top to 0.89 at the bottom, both 0.1 darker while pressed).
 *
 * - HVXSquareButton: a disabled one shows 0.75 to 0.69 and a dark grey title; borderMask draws
 *   1-point 0.75 lines on the chosen edges (1 top, 2 right, 4 bottom, 8 left).
 * - HVXSquareAddButton: a tab with a 45° slanted right side, outlined in 0.75 and open at the
 *   bottom; the gradient only while enabled; the title never greyed.
 * Both titles sit centred, their top 12 points above the middle.
 */
#include "platform/toolkit/HVXButton.h"

class HVXSquareButtonCell : public HVXButtonCell {
public:
    enum Edge : unsigned { MinYEdge = 1, MaxXEdge = 2, MaxYEdge = 4, MinXEdge = 8 };

    unsigned borderMask() const { return m_borderMask; }
    void setBorderMask(unsigned mask) { m_borderMask = mask; }
    QRectF interiorRect(const QRectF& frame) const override { return frame; }

    static void fillGradient(QPainter& painter, const QRectF& frame, double top, double bottom);
    // The attributed title centred on frame, its top 12 points above the middle.
    static void drawTitle(QPainter& painter, const QRectF& frame, const HVXButtonTitle& title);

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXButtonCellState& state) const override;

private:
    unsigned m_borderMask = 0;
};

class HVXSquareAddButtonCell : public HVXButtonCell {
public:
    QRectF interiorRect(const QRectF& frame) const override { return frame; }

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXButtonCellState& state) const override;
};

class HVXSquareButton : public HVXButton {
    Q_OBJECT
public:
    explicit HVXSquareButton(QWidget* parent = nullptr);

    unsigned borderMask() const;
    void setBorderMask(unsigned mask);

protected:
    std::unique_ptr<HVXButtonCell> cellClass() const override;
};

class HVXSquareAddButton : public HVXButton {
    Q_OBJECT
public:
    explicit HVXSquareAddButton(QWidget* parent = nullptr);

protected:
    std::unique_ptr<HVXButtonCell> cellClass() const override;
};
