#pragma once
/*
 * HVXButtonCell: the toolkit's button cell, a small painter a button draws through.
 *
 * - The title is drawn from three hooks a subclass answers: textColor(), textShadowColor() (an
 *   invalid colour: no shadow; the shadow lies one point below the text) and font().
 *   attributedTitle() joins the title with them.
 * - drawWithFrame() draws the bezel step (nothing here) and then the interior step, which a
 *   subclass replaces; the inherited interior centres the title inside interiorRect(frame), the
 *   frame less a 2-point margin.
 * - Frames are in the button's y-down coordinates; the state is handed in at every draw.
 *
 * Main thread only, as all drawing.
 */
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

struct HVXButtonCellState {
    bool enabled = true;
    bool highlighted = false;  // pressed
};

// A one-line title in one font and colour, with an optional shadow one point below.
struct HVXButtonTitle {
    QString text;
    QFont font;
    QColor color;
    QColor shadowColor;

    QSizeF size() const;
    // Draws with the top-left corner of the line at origin.
    void draw(QPainter& painter, const QPointF& origin) const;
};

class HVXButtonCell {
public:
    HVXButtonCell() = default;
    HVXButtonCell(const HVXButtonCell&) = delete;
    HVXButtonCell& operator=(const HVXButtonCell&) = delete;
    virtual ~HVXButtonCell() = default;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    virtual QColor textColor() const;
    virtual QColor textShadowColor() const { return {}; }
    virtual QFont font() const;
    HVXButtonTitle attributedTitle() const;

    virtual QRectF interiorRect(const QRectF& frame) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXButtonCellState& state) const;
    // The title's size plus the margins.
    QSizeF cellSize() const;

protected:
    virtual void drawBezel(QPainter& painter, const QRectF& frame,
                           const HVXButtonCellState& state) const;
    virtual void drawInterior(QPainter& painter, const QRectF& frame,
                              const HVXButtonCellState& state) const;

private:
    static constexpr double kInteriorMargin = 2;
    QString m_title;
};
