#pragma once
/*
 * TagEditingTableHeaderView: the tag table's themed header, with the "file" image of the
 * application's resources drawn at its own size centred in the header of the visible "path"
 * column (the column whose TagEditingTableModel::ColumnIdentifierRole header data is "path"). Main
 * thread.
 */
#include <QImage>

#include "Harmovexia/theme/tables/HVXThemeTableHeaderView.h"

class TagEditingTableHeaderView : public HVXThemeTableHeaderView {
    Q_OBJECT
public:
    using HVXThemeTableHeaderView::HVXThemeTableHeaderView;

    // The image named "file"; null when the resource is missing.
    static const QImage& fileImage();
    // The rectangle the image is drawn in; null without a visible "path" column.
    QRect fileImageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
