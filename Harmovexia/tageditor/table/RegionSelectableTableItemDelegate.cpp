/*
 * Connects the spreadsheet's cells to Qt's editing and tip machinery. An edit passes through
 * createEditor, setEditorData, updateEditorGeometry and setModelData, and the cell behind each
 * editor is remembered until the widget is destroyed. Cells or editors of other types fall back to
 * the song tables' delegate.
 */
#include "RegionSelectableTableItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

#include "RegionSelectableTableView.h"

namespace {

// The editor covers the cell but the row's top and bottom point, as the cell's background does.
constexpr int kEditorInset = 1;

}  // namespace

RegionSelectableTableItemDelegate::RegionSelectableTableItemDelegate(
    RegionSelectableTableView& view)
    : SongTableItemDelegate(view) {
    setDefaultCell(std::make_unique<RegionSelectableTableCellView>());
}

// An unknown editor gives an invalid index.
QModelIndex RegionSelectableTableItemDelegate::indexForEditor(const QWidget* editor) const {
    return m_editedIndexes.value(editor);
}

QWidget* RegionSelectableTableItemDelegate::createEditor(QWidget* parent,
                                                         const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const {
    // The cast fails when the column was given a painter that isn't a region cell; the base class
    // then makes the editor.
    auto* cell = dynamic_cast<RegionSelectableTableCellView*>(&cellForIndex(index));
    if (!cell) return SongTableItemDelegate::createEditor(parent, option, index);
    cell->takeValues(index);
    auto* editor = new SearchMatchDisplayingTextField::FieldEditor(parent);
    editor->setFont(cell->font());
    // A persistent index follows its row when the model moves or inserts rows during the edit.
    m_editedIndexes.insert(editor, QPersistentModelIndex(index));
    // The pointer serves only as a key here, because the editor is already being destroyed when
    // the signal arrives.
    connect(editor, &QObject::destroyed, this, [this, editor] { m_editedIndexes.remove(editor); });
    return editor;
}

void RegionSelectableTableItemDelegate::setEditorData(QWidget* editor,
                                                      const QModelIndex& index) const {
    auto* field = dynamic_cast<SearchMatchDisplayingTextField::FieldEditor*>(editor);
    if (!field) return SongTableItemDelegate::setEditorData(editor, index);
    field->setText(index.data(Qt::EditRole).toString());
}

void RegionSelectableTableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                     const QModelIndex& index) const {
    auto* field = dynamic_cast<SearchMatchDisplayingTextField::FieldEditor*>(editor);
    if (!field) return SongTableItemDelegate::setModelData(editor, model, index);
    // The text goes over as typed, even when empty or unchanged, so judging and converting it is
    // up to the model.
    model->setData(index, field->text(), Qt::EditRole);
}

void RegionSelectableTableItemDelegate::updateEditorGeometry(QWidget* editor,
                                                             const QStyleOptionViewItem& option,
                                                             const QModelIndex&) const {
    // A cell 24 high at y 0 gives an editor 22 high at y 1.
    editor->setGeometry(option.rect.adjusted(0, kEditorInset, 0, -kEditorInset));
}

bool RegionSelectableTableItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                                  const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) {
    const QString tip =
        event->type() == QEvent::ToolTip ? index.data(Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) return SongTableItemDelegate::helpEvent(event, view, option, index);
    // Passing the cell's rectangle makes Qt hide the tip once the pointer leaves the cell.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}
