#pragma once
/*
 * HVXCellView: a plain widget that hosts a cell which takes no clicks (a text field cell, a
 * label-like cell) and paints it over its whole rectangle with the widget's enabled state.
 */
#include <QWidget>
#include <memory>

#include "Harmovexia/theme/HVXCell.h"

class HVXCellView : public QWidget {
    Q_OBJECT
public:
    explicit HVXCellView(std::unique_ptr<HVXCell> cell, QWidget* parent = nullptr);
    ~HVXCellView() override;

    template <class Cell>
    Cell& cellAs() const {
        return static_cast<Cell&>(*m_cell);
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<HVXCell> m_cell;
};
