#pragma once
/*
 * HVX8PopupButton: a pop-up button (a QComboBox) without bezel or border, painted by its cell
 * HVX8PopupButtonCell: the current item's title, white in the dark look and dark grey in the
 * light one whether enabled or not, left-aligned in a title rectangle that starts at x = 5, and
 * the pop-up arrow in the same colour, and the focus ring (HVXFocusRing) while focused from the
 * keyboard. The list itself is the combo box's.
 */
#include <QComboBox>
#include <memory>

#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8PopupButtonCell : public HVXStandardButtonCell {
public:
    static constexpr double kArrowWidth = 18;

    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;
    // The title rectangle made from the plain pop-up layout's r: x 5, 2 points higher, width
    // maxX(r) + 5.
    static QRectF adjustedTitleRect(const QRectF& inherited);

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

protected:
    Qt::Alignment titleAlignment() const override { return Qt::AlignLeft | Qt::AlignVCenter; }
};

class HVX8PopupButton : public QComboBox {
    Q_OBJECT
public:
    explicit HVX8PopupButton(QWidget* parent = nullptr);
    ~HVX8PopupButton() override;

    HVX8PopupButtonCell& cell() const { return *m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<HVX8PopupButtonCell> m_cell;
};
