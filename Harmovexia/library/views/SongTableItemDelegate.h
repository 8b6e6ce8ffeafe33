#pragma once
/*
 * SongTableItemDelegate: the painter delegate of the song tables. For each cell it draws the
 * row's slice with its SongTableRowView (background, top line, selection), writes the row's
 * selected state into the row's cells and draws the column's cell over it. A press on the
 * rating column's dots rates the row (and selects nothing); a tool tip over the path column
 * covers the whole cell and is worked out at the request.
 */
#include "Harmovexia/theme/tables/HVXThemeItemDelegate.h"
#include "SongTableRowView.h"

class SongTableItemDelegate : public HVXThemeItemDelegate {
    Q_OBJECT
public:
    explicit SongTableItemDelegate(QAbstractItemView& view);

    SongTableRowView& rowView() const { return m_rowView; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // Loads the row view for index's row.
    void prepareRowView(const QModelIndex& index) const;

    QAbstractItemView& m_view;
    mutable SongTableRowView m_rowView;
};
