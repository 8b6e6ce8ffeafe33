#pragma once
/*
 * TagEditingToolbar: the strip above the tag table. It names the collection whose songs the
 * table lists (the selected collection of the collections controller, none without one; a rename
 * shows at once) and
 * offers Save and Revert of every staged change, both enabled while the change registry has
 * changes; they run the table's saveChangesToTags and undoAllChanges. Main thread.
 */
#include <QPointer>
#include <QWidget>
#include <memory>

class ChangeRegistry;
class HVXArrayController;
class Observe;
class QLabel;
class TagEditingButton;
class TagEditingTableViewController;

class TagEditingToolbar : public QWidget {
    Q_OBJECT
public:
    TagEditingToolbar(TagEditingTableViewController& table, ChangeRegistry& registry,
                      QWidget* parent = nullptr);
    ~TagEditingToolbar() override;

    void setCollectionsController(HVXArrayController* controller);

    QLabel& collectionLabel() const { return *m_collectionLabel; }
    TagEditingButton& saveButton() const { return *m_saveButton; }
    TagEditingButton& revertButton() const { return *m_revertButton; }

private:
    // Shows the selected collection's name and follows its renames.
    void watchSelectedCollection();
    void showCollectionName(const QString& name);
    void updateButtons();

    ChangeRegistry& m_registry;
    QPointer<HVXArrayController> m_collections;
    QMetaObject::Connection m_selectionConnection;
    std::unique_ptr<Observe> m_nameObservation;
    QLabel* m_collectionLabel;
    TagEditingButton* m_saveButton;
    TagEditingButton* m_revertButton;
};
