#pragma once
/*
 * TagEditingBackgroundView: the plain view behind the tag table, filled with the table cells'
 * background (dark2Color in the dark look, white in the light one), repainted when the look
 * changes.
 */
#include <QWidget>

#include "Harmovexia/theme/HVXThemedView.h"

class TagEditingBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit TagEditingBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HVXThemedView m_themedView{*this};
};
