/*
 * Listens for closing cell editors and works back from the editor widget to the cell, its file and
 * its property, then tells the shared change registry. Each lookup depends on the one before it,
 * and the first that fails ends the report.
 */
#include "TableCellEditingController.h"

#include <QWidget>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "RegionSelectableTableItemDelegate.h"
#include "RegionSelectableTableView.h"
#include "TagEditingTableModel.h"

TableCellEditingController::TableCellEditingController(QObject* parent)
    : QObject(parent), m_changeRegistry(ChangeRegistry::sharedRegistry()) {}

void TableCellEditingController::setTableView(RegionSelectableTableView* tableView) {
    // Drops the link to the previous table's delegate first, so that its editors no longer report
    // here; passing null thus just stops the listening.
    disconnect(m_editorClosing);
    m_tableView = tableView;
    if (!tableView) return;
    m_editorClosing = connect(&tableView->regionDelegate(), &QAbstractItemDelegate::closeEditor,
                              this, [this](QWidget* editor) { controlTextDidEndEditing(editor); });
}

void TableCellEditingController::controlTextDidEndEditing(QWidget* field) {
    if (field) registerEdit(field);
}

void TableCellEditingController::registerEdit(QWidget* field) {
    if (!m_tableView || !m_tableView->model()) return;
    const QModelIndex index = m_tableView->regionDelegate().indexForEditor(field);
    // The row and column are meaningful just for the model they came from, so an index of another
    // model is refused.
    if (!index.isValid() || index.model() != m_tableView->model()) return;
    const auto file =
        index.data(TagEditingTableModel::FileRole).value<std::shared_ptr<TagEditingFile>>();
    if (!file) return;
    const QString identifier =
        m_tableView->model()
            ->headerData(index.column(), Qt::Horizontal, TagEditingTableModel::ColumnIdentifierRole)
            .toString();
    const std::optional<TagEditingPropertyID> id = TagEditingPropertyID::fromRawValue(identifier);
    if (!id) return;
    const auto wrapper = file->wrapper(*id);
    if (!wrapper || !wrapper->hasChanged()) return;
    // The flag is raised before the change is posted, so whoever reacts to the post runs after it.
    m_changeRegistry.setHasChanges(true);
    m_changeRegistry.postChange(ChangeRegistry::ChangeKind::made, file.get(), {*id}, index.row());
}
