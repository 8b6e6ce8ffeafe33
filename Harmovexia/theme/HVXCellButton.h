#pragma once
/*
 * HVXCellButton: a QAbstractButton that hosts a cell and paints through it. The cell's state is
 * the button's: enabled, highlighted while pressed (isDown), On while checked, Mixed when set so
 * and not checked, and the button's tag. Clicks, keys and toggling are QAbstractButton's; focused
 * from the keyboard it draws the focus ring (HVXFocusRing) over the cell.
 */
#include <QAbstractButton>
#include <memory>

#include "HVXCell.h"

class HVXCellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HVXCellButton(std::unique_ptr<HVXCell> cell, QWidget* parent = nullptr);
    ~HVXCellButton() override;

    HVXCell& cell() const { return *m_cell; }
    template <class Cell>
    Cell& cellAs() const {
        return static_cast<Cell&>(*m_cell);
    }

    HVXCellState cellState() const;
    int tag() const { return m_tag; }
    void setTag(int tag);
    // On checks the button, Off and Mixed uncheck it; a toggle ends the mixed state.
    void setValue(HVXCellValue value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<HVXCell> m_cell;
    int m_tag = 0;
    bool m_mixed = false;
};
