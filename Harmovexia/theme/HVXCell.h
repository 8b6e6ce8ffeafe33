#pragma once
/*
 * The cell base every custom cell and control of the interface draws through.
 *
 * A cell is a small painter: it holds its own configuration (colours, titles, offsets) but not
 * the control's state, which the host hands in at every draw as an HVXCellState. The same cell
 * therefore draws for a button (HVXCellButton), a plain widget or a table delegate.
 *
 * - drawWithFrame(painter, frame, state) draws the whole cell into frame, in the painter's y-down
 *   coordinates. Rules written in y-up geometry are converted through HVXYUp, never inline.
 * - controlView() is the widget the cell draws for, or null (inside a delegate); setters of cell
 *   properties store the value and call redisplay(), which repaints that widget.
 * - HVXStandardButtonCell adds a title, a font and images, drawn in overridable bezel, image and
 *   title steps, for every button-like cell.
 * - HVXPaintCell and HVXCellSizeHint are what a host widget's paintEvent and sizeHint call.
 * - HVXBlendColor is the one colour blend of the interface. A colour property that is "none" is
 *   an invalid QColor; blending it gives none, and callers treat none as "draw nothing" or fall
 *   back as their rule says.
 *
 * Main thread only, as all drawing.
 */
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;
class HVXCell;

// A button's on/off state; Mixed is the in-between state of a three-state control.
enum class HVXCellValue { Mixed = -1, Off = 0, On = 1 };

struct HVXCellState {
    bool enabled = true;
    bool highlighted = false;  // pressed
    HVXCellValue value = HVXCellValue::Off;
    int tag = 0;
};

// Paints cell over the whole of widget (from its paintEvent), antialiased, in state.
void HVXPaintCell(const HVXCell& cell, QWidget& widget, const HVXCellState& state);
// The cell's size asked for, in whole points, as a host's size hint.
QSize HVXCellSizeHint(const HVXCell& cell);

// color moved fraction (0 to 1) of the way toward target, alpha included; an invalid colour or
// fraction gives an invalid colour.
QColor HVXBlendColor(const QColor& color, double fraction, const QColor& target);

class HVXCell {
public:
    HVXCell() = default;
    HVXCell(const HVXCell&) = delete;
    HVXCell& operator=(const HVXCell&) = delete;
    virtual ~HVXCell() = default;

    virtual void drawWithFrame(QPainter& painter, const QRectF& frame,
                               const HVXCellState& state) const = 0;
    // The size the content asks for; hosts report it as their size hint.
    virtual QSizeF cellSize() const { return {}; }

    QWidget* controlView() const { return m_controlView; }
    void setControlView(QWidget* view) { m_controlView = view; }

protected:
    void redisplay() const {
        if (m_controlView) m_controlView->update();
    }

private:
    QPointer<QWidget> m_controlView;
};
