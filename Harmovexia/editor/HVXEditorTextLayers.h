#pragma once
/*
 * The two text painters of an editor without a song.
 *
 * - HVXEditorEmptyStateLayer: a vertical stem from 45 points above the bottom to 45 below the top
 *   with a small flag pointing right at its top, and "Double-click a track to edit cue points"
 *   centred 10 points above the bottom (HelveticaNeue 13, or a 13-point stand-in).
 * - HVXEditorMessageLayer: "Prepare your music" (CircularStd-Bold 24) centred at three quarters
 *   of the height and "Drag your file here..." (Helvetica 15) 40 points above the bottom.
 * Both are drawn in white on the dark look; the cue-point lane is white in the light look, so
 * there the empty state takes darkBlueColor.
 */
#include "platform/toolkit/HVXLayer.h"

class HVXEditorEmptyStateLayer : public HVXLayer {
public:
    static QString text();

protected:
    void drawInContext(QPainter& painter, const QRectF& dirty) override;
};

class HVXEditorMessageLayer : public HVXLayer {
public:
    static QString title();
    static QString subtitle();

protected:
    void drawInContext(QPainter& painter, const QRectF& dirty) override;
};
