#pragma once
/*
 * HVXTransportButton: the editor's skip button, a toolkit button whose cell draws only a glyph:
 * a triangle with a 10-point base and a 1-point bar at its tip, pointing left for tag 0 and right
 * for any other tag.
 *
 * - Glyph colour: "0399d6" while highlighted; else white (dark look) or lightBlueColor (light
 *   look) while enabled, lightGrayColor while disabled.
 * - glyph() maps the glyph's eight points into a frame: twice each point about the frame's
 *   centre, each coordinate computed in single precision and rounded half away from zero.
 * - The button repaints on every look change.
 * Main thread only.
 */
#include <QPolygonF>

#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/toolkit/HVXButton.h"

class HVXTransportButtonCell : public HVXButtonCell {
public:
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    static QColor color(const HVXButtonCellState& state);
    static QPolygonF glyph(const QRectF& frame, int tag);

protected:
    void drawInterior(QPainter& painter, const QRectF& frame,
                      const HVXButtonCellState& state) const override;

private:
    int m_tag = 0;
};

class HVXTransportButton : public HVXButton {
    Q_OBJECT
public:
    explicit HVXTransportButton(QWidget* parent = nullptr);

    int tag() const;
    void setTag(int tag);

protected:
    std::unique_ptr<HVXButtonCell> cellClass() const override;

private:
    HVXThemedView m_themedView;
};
