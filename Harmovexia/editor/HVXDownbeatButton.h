#pragma once
/*
 * HVXDownbeatButton: the editor's check-downbeat button, a Blendora button that also reports the
 * mouse going up.
 *
 * - With nothing connected to mouseUpAction() it is exactly its base button.
 * - With a receiver connected, a press keeps tracking (the button stays down and keeps its auto
 *   repeat) while the pointer is outside, until the release, which emits mouseUpAction() once.
 */
#include "Harmovexia/theme/HVXBlendoraButton.h"

class HVXDownbeatButton : public HVXBlendoraButton {
    Q_OBJECT
public:
    explicit HVXDownbeatButton(QWidget* parent = nullptr);

signals:
    void mouseUpAction();

protected:
    bool hitButton(const QPoint& position) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hasMouseUpAction() const;

    bool m_tracking = false;
};
