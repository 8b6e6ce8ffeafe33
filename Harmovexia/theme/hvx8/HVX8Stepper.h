#pragma once
/*
 * HVX8Stepper: a flat up-and-down stepper of two areas. A press on the upper half steps the
 * value up, on the lower half down; the pressed half lights up while the button is held.
 * clickedArea keeps the last pressed area after release. The halves are told apart in y-up
 * geometry: a press below the middle line is Bottom, on or above it Top.
 *
 * HVX8StepperCell draws it: the two halves with their chevrons (HVX8DrawStepper), a half in the
 * pressed colour only while its own stepper is highlighted on that area.
 */
#include <QWidget>
#include <memory>
#include <optional>

#include "Harmovexia/theme/HVXCell.h"

class HVX8StepperCell;

class HVX8Stepper : public QWidget {
    Q_OBJECT
public:
    enum class ClickArea { None = 0, Top = 1, Bottom = 2 };
    static std::optional<ClickArea> clickAreaFromRaw(int raw);

    explicit HVX8Stepper(QWidget* parent = nullptr);
    ~HVX8Stepper() override;

    ClickArea clickedArea() const { return m_clickedArea; }
    // The area a point (in the stepper's coordinates) falls in.
    ClickArea areaAt(const QPointF& point) const;
    bool isHighlighted() const { return m_highlighted; }

    double value() const { return m_value; }
    void setValue(double value);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    void setRange(double minimum, double maximum);
    double increment() const { return m_increment; }
    void setIncrement(double increment);

    QSize sizeHint() const override { return {20, 30}; }

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<HVX8StepperCell> m_cell;
    ClickArea m_clickedArea = ClickArea::None;
    bool m_highlighted = false;
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 59;
    double m_increment = 1;
};

class HVX8StepperCell : public HVXCell {
public:
    // The pressed colour (white at alpha 0.15 dark, dark grey at alpha 0.05 light) for the area
    // of a highlighted HVX8Stepper that was pressed; otherwise clear.
    QColor areaBackgroundColor(HVX8Stepper::ClickArea area, const HVXCellState& state) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
};
