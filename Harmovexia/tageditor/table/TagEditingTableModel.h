#pragma once
/*
 * TagEditingTableModel: the tag editor's spreadsheet as a table model, one row per arranged row
 * of a TagEditingFilesController (in its order, following its filtering), one column per
 * identifier: a PropertyID raw value or "path" (the file's location).
 *
 * - Display: texts as they are, AdditionalComments joined with "; ", Energy and Bpm as numbers
 *   (the cell's formatter writes them), the HasID3v1, HasID3v2, HasSerato and HasTraktor flags
 *   as a check mark or nothing; "path" shows the path the song's bookmark recorded.
 * - Editing writes the row's wrapper, as the cells' binding does: texts as typed, Energy and Bpm
 *   read in the current locale without group separators (empty is nothing, other text is
 *   refused); HasID3v1 is checked or unchecked (Qt::CheckStateRole). Assigning the value already
 * held still marks the wrapper changed. Artwork, AdditionalComments, the tag item's flags and
 * "path" are not editable.
 * - With an undo manager, every edit that changes a value registers its inverse there; undoing
 *   (and redoing) sets the value back through the same road, announces it through the change
 *   registry as a made change of that row and registers the opposite step.
 * - Tips (Qt::ToolTipRole): the path of the row's file (its song's fasterFileURL), none without
 *   one; in "path" the song tables' path tip ("File not found", "File path does not exist" or
 *   "CLICK TO REVEAL:\n" and the path).
 * - FileRole gives the row's TagEditingFile (std::shared_ptr) for every column.
 * Main thread.
 */
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "Harmovexia/tageditor/TagEditingValue.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"

class HVXUndoManager;
class TagEditingFile;

class TagEditingTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        FileRole = Qt::UserRole + 0x5400,
        // The column's identifier, from headerData.
        ColumnIdentifierRole,
    };
    static inline const QString kPathIdentifier = QStringLiteral("path");

    // Columns "path", then every PropertyID in the order of allProperties.
    static QStringList defaultColumnIdentifiers();

    explicit TagEditingTableModel(TagEditingFilesController* filesController,
                                  QObject* parent = nullptr);

    TagEditingFilesController* filesController() const { return m_filesController; }
    const QStringList& columnIdentifiers() const { return m_identifiers; }
    void setColumnIdentifiers(const QStringList& identifiers);
    QString columnIdentifier(int column) const { return m_identifiers.value(column); }
    // The column of an identifier, -1 when none.
    int columnOfIdentifier(const QString& identifier) const;
    std::optional<TagEditingPropertyID> propertyIDAt(int column) const;
    // The arranged row, null outside the rows.
    std::shared_ptr<TagEditingFile> fileAt(int row) const;
    // Tells the views that every value of the row may have changed.
    void reloadRow(int row);
    void setUndoManager(HVXUndoManager* undoManager) { m_undoManager = undoManager; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Every column but the artwork sorts (its identifier is its sort key) through the files
    // controller's sortByColumn.
    void sort(int column, Qt::SortOrder order) override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void followFilesController();
    // The row of file among the arranged rows, -1 when it is not shown.
    int rowOfFile(const TagEditingFile& file) const;
    // Sets the value and registers the step back to previous.
    void changeValue(const std::shared_ptr<TagEditingFile>& file, TagEditingPropertyID id,
                     const TagEditingValue& value, const TagEditingValue& previous);
    void undoValue(const std::shared_ptr<TagEditingFile>& file, TagEditingPropertyID id,
                   const TagEditingValue& value, const TagEditingValue& previous);

    QPointer<TagEditingFilesController> m_filesController;
    QStringList m_identifiers;
    // The property of each identifier, read once.
    QList<std::optional<TagEditingPropertyID>> m_propertyIDs;
    HVXUndoManager* m_undoManager = nullptr;
};

Q_DECLARE_METATYPE(std::shared_ptr<TagEditingFile>)
