#pragma once
/*
 * TagEditingToolbar: the strip above the tag table. It names the collection whose songs the
 * table lists (the selected collection of the collections controller, none without one) and
 * offers Save and Revert of every staged change, both enabled while the change registry has
 * changes; they run the table's saveChangesToTags and undoAllChanges. Main thread.
 */
#include <QPointer>
#include <QWidget>

class ChangeRegistry;
class HVXArrayController;
class QLabel;
class TagEditingButton;
class TagEditingTableViewController;

class TagEditingToolbar : public QWidget {
    Q_OBJECT
public:
    TagEditingToolbar(TagEditingTableViewController& table, ChangeRegistry& registry,
                      QWidget* parent = nullptr);

    void setCollectionsController(HVXArrayController* controller);

    QLabel& collectionLabel() const { return *m_collectionLabel; }
    TagEditingButton& saveButton() const { return *m_saveButton; }
    TagEditingButton& revertButton() const { return *m_revertButton; }

private:
    void updateCollectionName();
    void updateButtons();

    ChangeRegistry& m_registry;
    QPointer<HVXArrayController> m_collections;
    QMetaObject::Connection m_selectionConnection;
    QLabel* m_collectionLabel;
    TagEditingButton* m_saveButton;
    TagEditingButton* m_revertButton;
};
