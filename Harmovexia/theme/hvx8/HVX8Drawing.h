#pragma once
/*
 * The four drawing routines cells of the HVX8 family hand their drawing to, and the geometry
 * they lay out. Lengths that are negative, NaN or infinite count as 0.
 */
#include <QImage>
#include <QPainter>
#include <QRectF>

#include "Harmovexia/theme/HVXCell.h"

class HVX8ButtonCell;
class HVX8StepperCell;

double HVX8Finite(double value);
double HVX8Length(double value);

// The rectangle the bezel fills: bounds, or with roundTopOnly and a radius above 0, bounds
// reaching twice the radius past the bottom edge so that only the top corners show rounded.
QRectF HVX8BezelRect(const QRectF& bounds, double cornerRadius, bool roundTopOnly);
// Fills the bezel of cell over the control's bounds in its current bezel colour (none: nothing).
void HVX8DrawRoundedBezel(QPainter& painter, const HVX8ButtonCell& cell, const QRectF& bounds,
                          const HVXCellState& state);

// Fills the oval inscribed in frame: "0399D6" while highlighted, else the palette's light blue,
// light grey when disabled; the same in both looks.
void HVX8DrawPlayDisc(QPainter& painter, const QRectF& frame, const HVXCellState& state);

// The image's rectangle: at the frame's left edge, centred vertically, moved by iconOffset.
QRectF HVX8StateImageRect(const QRectF& frame, const QSizeF& image, double iconOffset);
// Draws image there, at half opacity when disabled; a null image draws nothing.
void HVX8DrawStateImage(QPainter& painter, const QImage& image, double iconOffset,
                        const QRectF& frame, const HVXCellState& state);

struct HVX8StepperHalves {
    QRectF top;
    QRectF bottom;
};
// The frame inset by 2 at the sides and 5 at top and bottom, split into upper and lower halves.
HVX8StepperHalves HVX8StepperHalvesOf(const QRectF& frame);
// A half's chevron box: the half inset by 5 horizontally and 2.5 vertically.
QRectF HVX8ChevronRect(const QRectF& half);
// Fills each half in the cell's area colour (radius 2) and strokes its chevron, pointing up in
// the upper half and down in the lower, white in the dark look and dark grey in the light one.
void HVX8DrawStepper(QPainter& painter, const HVX8StepperCell& cell, const QRectF& frame,
                     const HVXCellState& state);
