#pragma once
/*
 * TableCellEditingController: announces the edits typed into the spreadsheet's cells. When a
 * cell's editor closes (its text already written into the row's wrapper by the delegate), the
 * edit is reported to the change registry: hasChanges becomes YES and a "made" change names the
 * row's file, the column's property and the row. Only a property column whose wrapper is
 * changed reports, so an edit closed without typing reports again while the wrapper is still
 * changed and not after a save; "path" and every missing piece (no table, an editor no longer in
 * the table, no file, no wrapper) end silently. It writes no values. Main thread.
 */
#include <QObject>
#include <QPointer>

class ChangeRegistry;
class RegionSelectableTableView;

class TableCellEditingController : public QObject {
    Q_OBJECT
public:
    explicit TableCellEditingController(QObject* parent = nullptr);

    ChangeRegistry& changeRegistry() const { return m_changeRegistry; }
    RegionSelectableTableView* tableView() const { return m_tableView; }
    // Follows the closing of the table's cell editors.
    void setTableView(RegionSelectableTableView* tableView);

    // The editor of a cell has closed.
    void controlTextDidEndEditing(QWidget* field);
    void registerEdit(QWidget* field);

private:
    ChangeRegistry& m_changeRegistry;
    QPointer<RegionSelectableTableView> m_tableView;
    QMetaObject::Connection m_editorClosing;
};
