#pragma once
/*
 * HVXButton: the toolkit's push button, drawn by an HVXButtonCell.
 *
 * - cellClass() is the cell-class hook: a subclass answers a new cell of its own class, made on
 *   the first use of cell() (so the subclass is complete by then) and kept for the button's life.
 * - The title lives in the cell (setTitle); the cell draws over the whole button with the
 *   button's state: enabled, and highlighted while pressed.
 * - Clicks, keys and the clicked() signal are QAbstractButton's.
 *
 * Main thread only.
 */
#include <QAbstractButton>
#include <memory>

#include "HVXButtonCell.h"

class HVXButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HVXButton(QWidget* parent = nullptr);
    ~HVXButton() override;

    HVXButtonCell& cell() const;
    void setTitle(const QString& title);
    HVXButtonCellState cellState() const;

    QSize sizeHint() const override;

protected:
    virtual std::unique_ptr<HVXButtonCell> cellClass() const;
    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::unique_ptr<HVXButtonCell> m_cell;
};
