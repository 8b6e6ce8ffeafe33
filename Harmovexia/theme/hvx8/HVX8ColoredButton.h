#pragma once
/*
 * HVX8ColoredButton: a button with a coloured rounded background (radius 2.5), chosen from the
 * look when the button is made (dark button colour, or light grey background) and kept
 * afterwards. Its cell, HVX8ColoredButtonCell, draws that background only inside an
 * HVX8ColoredButton, moves the title by iconTitleOffset and the image 1 point down, and recolours
 * the title with textColor when one is set (20 % toward black while pressed, half alpha while
 * disabled); without one the title keeps its configured colour.
 */
#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8ColoredButtonCell : public HVXStandardButtonCell {
public:
    double iconTitleOffset() const { return m_iconTitleOffset; }
    void setIconTitleOffset(double offset);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    // The title colour for state, none without textColor.
    QColor currentTextColor(const HVXCellState& state) const;
    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;

private:
    double m_iconTitleOffset = -1.0;
    QColor m_textColor;
};

class HVX8ColoredButton : public HVXCellButton {
    Q_OBJECT
public:
    explicit HVX8ColoredButton(QWidget* parent = nullptr);

    HVX8ColoredButtonCell& coloredCell() const { return cellAs<HVX8ColoredButtonCell>(); }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

private:
    QColor m_backgroundColor;
};
