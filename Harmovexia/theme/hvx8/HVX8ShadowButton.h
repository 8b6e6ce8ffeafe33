#pragma once
/*
 * HVX8ShadowButton: a button that casts a shadow while the pointer is over it (in the active
 * window) and it is enabled: the palette's shadow colour of the look, 5 points down, blur 10,
 * fading in. The shadow goes at once while the button is pressed, when it is disabled or when
 * the pointer leaves, and comes back when a press ends, wherever the pointer is. Its size hint is
 * 10 points wider than its cell's. It draws through an HVX8ButtonCell unless given another cell.
 */
#include "Harmovexia/theme/HVXCellButton.h"

class HVX8ShadowButton : public HVXCellButton {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 200;

    explicit HVX8ShadowButton(QWidget* parent = nullptr);
    explicit HVX8ShadowButton(std::unique_ptr<HVXCell> cell, QWidget* parent = nullptr);

    bool wantsShadow() const { return m_wantsShadow; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setWantsShadow(bool wantsShadow);
    void updateShadow();

    bool m_wantsShadow = false;
};
