#pragma once
/*
 * RegionSelectableTableItemDelegate: the painter delegate of the tag editor's spreadsheet, the
 * song tables' delegate (row look, cells) with the spreadsheet's editing and tips.
 *
 * - Every column paints a RegionSelectableTableCellView unless setColumnCell gave another.
 * - The editor of a cell is a SearchMatchDisplayingTextField::FieldEditor in the cell's font,
 *   loaded with the model's EditRole text and written back through setData (EditRole). It is
 *   laid over the cell less the row's top and bottom point. indexForEditor tells which cell an
 *   open (or just closed) editor edits.
 * - A cell whose model gives a tip (Qt::ToolTipRole: the file's path) shows it over the whole
 *   cell; other cells show the themed cells' expansion tip.
 * Main thread.
 */
#include <QHash>
#include <QPersistentModelIndex>

#include "Harmovexia/library/views/SongTableItemDelegate.h"

class RegionSelectableTableView;

class RegionSelectableTableItemDelegate : public SongTableItemDelegate {
    Q_OBJECT
public:
    explicit RegionSelectableTableItemDelegate(RegionSelectableTableView& view);

    QModelIndex indexForEditor(const QWidget* editor) const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    mutable QHash<const QWidget*, QPersistentModelIndex> m_editedIndexes;
};
