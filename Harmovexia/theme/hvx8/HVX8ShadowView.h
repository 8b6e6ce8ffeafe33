#pragma once
/*
 * HVX8ShadowView: a transparent container of the HVX8 family that repaints itself and every view
 * below it on each theme change. It casts no shadow.
 */
#include <QWidget>

#include "Harmovexia/theme/HVXThemedView.h"

class HVX8ShadowView : public QWidget {
    Q_OBJECT
public:
    explicit HVX8ShadowView(QWidget* parent = nullptr) : QWidget(parent), m_themed(*this) {}

private:
    HVXThemedView m_themed;
};
