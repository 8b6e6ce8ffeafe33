/*
 * Shows the selected collection's name beside the buttons that save or revert all tag changes.
 * Clicks go straight to the table controller, while the registry's signals decide whether the
 * buttons are enabled. The name has two sources of change, a new selection and a renamed
 * collection, and both end in showCollectionName.
 */
#include "TagEditingToolbar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataSongCollection.h"

namespace {

constexpr int kButtonWidth = 128;
constexpr int kButtonHeight = 24;
constexpr double kCollectionNamePoints = 15.0;

TagEditingButton* makeButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new TagEditingButton(parent);
    button->tagEditingCell().setTitle(title);
    button->setObjectName(name);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

}  // namespace

TagEditingToolbar::TagEditingToolbar(TagEditingTableViewController& table, ChangeRegistry& registry,
                                     QWidget* parent)
    : QWidget(parent),
      m_registry(registry),
      m_collectionLabel(new QLabel(this)),
      m_saveButton(makeButton(tr("Save All Changes"), QStringLiteral("saveChangesButton"), this)),
      m_revertButton(
          makeButton(tr("Revert All Changes"), QStringLiteral("revertChangesButton"), this)) {
    setObjectName(QStringLiteral("tagEditingToolbar"));
    m_collectionLabel->setObjectName(QStringLiteral("collectionNameLabel"));
    m_collectionLabel->setFont(
        HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), kCollectionNamePoints));
    // Names are user text, so one such as "<b>Mix</b>" is shown literally instead of being read as
    // markup.
    m_collectionLabel->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(m_collectionLabel, 1);
    layout->addWidget(m_revertButton);
    layout->addWidget(m_saveButton);
    connect(m_saveButton, &QAbstractButton::clicked, &table,
            &TagEditingTableViewController::saveChangesToTags);
    connect(m_revertButton, &QAbstractButton::clicked, &table,
            &TagEditingTableViewController::undoAllChanges);
    // Both signals are needed, because the enabled state combines unsaved changes with a save in
    // progress.
    connect(&m_registry, &ChangeRegistry::hasChangesChanged, this,
            &TagEditingToolbar::updateButtons);
    connect(&m_registry, &ChangeRegistry::savingChanged, this, &TagEditingToolbar::updateButtons);
    // The signals report changes only, so the initial state is read here.
    updateButtons();
    watchSelectedCollection();
}

TagEditingToolbar::~TagEditingToolbar() = default;

void TagEditingToolbar::setCollectionsController(HVXArrayController* controller) {
    // Harmless on the first call, when the connection is still empty. Without it, the earlier
    // controller would go on triggering updates.
    disconnect(m_selectionConnection);
    m_collections = controller;
    if (controller)
        m_selectionConnection = connect(controller, &HVXArrayController::selectionChanged, this,
                                        &TagEditingToolbar::watchSelectedCollection);
    // Called directly, since setting a controller does not itself emit selectionChanged.
    watchSelectedCollection();
}

// Follows the first selected object only. The previous observation is dropped before anything
// else, so a collection no longer selected cannot overwrite the label. No controller, no selection
// or an object of another class empties the label and leaves nothing observed.
void TagEditingToolbar::watchSelectedCollection() {
    m_nameObservation.reset();
    const QList<HVXArrayController::Object> selected =
        m_collections ? m_collections->selectedObjects() : QList<HVXArrayController::Object>();
    const auto collection =
        selected.isEmpty() ? nullptr
                           : std::dynamic_pointer_cast<HVXDataSongCollection>(selected.first());
    showCollectionName(collection ? collection->name() : QString());
    if (!collection) return;
    // The callback ignores the value it receives and reads name() again. It captures a plain
    // pointer, so the callback itself does not keep the collection alive.
    m_nameObservation =
        std::make_unique<Observe>(selected.first(), QStringLiteral("name"),
                                  [this, collection = collection.get()](const QVariant&) {
                                      showCollectionName(collection->name());
                                  });
}

void TagEditingToolbar::showCollectionName(const QString& name) {
    m_collectionLabel->setText(name);
}

// With unsaved changes and a save running, both buttons are disabled; they return when
// savingChanged reports the end if changes remain.
void TagEditingToolbar::updateButtons() {
    // A save under way takes no second save nor a revert.
    const bool changes = m_registry.hasChanges() && !m_registry.isSaving();
    m_saveButton->setEnabled(changes);
    m_revertButton->setEnabled(changes);
}
