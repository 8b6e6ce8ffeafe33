/*
 * Collects the search text, the replacement and the checked columns, and runs a clean-up processor
 * over the rows shown in the table. loadView() builds the fields and two empty host widgets, which
 * viewDidLoad() fills with the checkboxes and the progress strip. replaceAll() goes through the
 * virtual startOperation(), where the subclass picks another processor, while run() and the
 * handling of the strip are shared. The end of a run comes back through the files controller and
 * closes the strip.
 */
#include "FindReplaceViewController.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/tageditor/table/TagEditingTableViewController.h"
#include "platform/toolkit/HVXBeep.h"

namespace {

// The properties holding texts, in display order.
const QList<TagEditingPropertyID> kTextPropertiesInDisplayOrder = {
    TagEditingPropertyID::Artist,
    TagEditingPropertyID::Album,
    TagEditingPropertyID::Title,
    TagEditingPropertyID::Genre,
    TagEditingPropertyID::PrimaryComment,
    TagEditingPropertyID::Grouping,
    TagEditingPropertyID::Key};

}  // namespace

FindReplaceViewController::FindReplaceViewController() {
    connect(&m_columnCheckboxes, &PropertyCheckboxesViewController::didToggle, this,
            &FindReplaceViewController::recomputePropertiesToSearch);
}

FindReplaceViewController::~FindReplaceViewController() = default;

QWidget* FindReplaceViewController::loadView() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    // Without the text fields a stretch takes their place and keeps the button at the trailing
    // edge.
    if (showsTextFields()) {
        auto* find = new QLineEdit;
        find->setPlaceholderText(tr("Find"));
        find->setClearButtonEnabled(true);
        // textChanged comes with every keystroke, so the table follows the search text while it is
        // typed. The replacement is only stored, without a repaint.
        connect(find, &QLineEdit::textChanged, this, &FindReplaceViewController::setSearchString);
        auto* replace = new QLineEdit;
        replace->setPlaceholderText(tr("Replace with"));
        connect(replace, &QLineEdit::textChanged, this,
                &FindReplaceViewController::setReplacementString);
        controls->addWidget(find, 1);
        controls->addWidget(replace, 1);
    } else {
        controls->addStretch(1);
    }
    auto* button = new QPushButton(buttonTitle());
    button->setObjectName(QStringLiteral("replaceAllButton"));
    connect(button, &QPushButton::clicked, this, &FindReplaceViewController::replaceAll);
    controls->addWidget(button);
    layout->addLayout(controls);
    m_columnCheckboxesView = new QWidget;
    m_progressView = new QWidget;
    layout->addWidget(m_columnCheckboxesView);
    layout->addWidget(m_progressView);
    return panel;
}

void FindReplaceViewController::viewDidLoad() {
    placeChildViewController(m_columnCheckboxes, *m_columnCheckboxesView);
    m_columnCheckboxes.setLeftLabelText(tr("Perform replace inside these columns:"));
    recomputePropertiesToSearch();
    placeChildViewController(m_progressContainer, *m_progressView);
    // The strip is only given its panel here; replaceAll() opens it when a run has started.
    m_progressContainer.setPresentedViewController(&m_progress);
    m_progress.setLeftLabelText(tr("Replacing..."));
    m_progressContainer.hide();
    m_columnCheckboxes.setPropertiesToShow(kTextPropertiesInDisplayOrder);
    m_columnCheckboxes.updateCheckboxes();
}

void FindReplaceViewController::setSearchString(const QString& text) {
    m_searchString = text;
    reloadTagTable();
}

// The base returns early when the value is unchanged, but the table is repainted in either case.
void FindReplaceViewController::setActive(bool active) {
    TagEditingUtilityViewController::setActive(active);
    reloadTagTable();
}

void FindReplaceViewController::recomputePropertiesToSearch() {
    TagCleanupProperties properties;
    const QList<TagEditingPropertyID> shown = m_columnCheckboxes.propertiesToShow();
    // Going through allProperties() instead of the shown list gives a fixed order, whatever order
    // the properties were set in. A property without a checkbox yields null and is left out.
    for (const TagEditingPropertyID property : TagEditingPropertyID::allProperties()) {
        const QCheckBox* box = m_columnCheckboxes.checkbox(property);
        if (shown.contains(property) && box && box->isChecked()) properties.append(property);
    }
    m_propertiesToSearch = properties;
    reloadTagTable();
}

void FindReplaceViewController::reloadTagTable() {
    if (m_delegate) TagCleanupReloadTable(m_delegate->tableViewController());
}

void TagCleanupReloadTable(TagEditingTableViewController& table) {
    // The cells are painted on the viewport, so that is what has to be updated. Asking
    // isViewLoaded() first keeps a mere repaint from creating the view.
    if (table.isViewLoaded()) table.tableView()->viewport()->update();
}

void FindReplaceViewController::replaceAll() {
    // Taking the focus away ends an edit in progress, so this has to come before the rows are
    // handed to the processor.
    if (QWidget* focused = view()->window()->focusWidget()) focused->clearFocus();
    if (m_delegate) m_delegate->tableViewController().resetMouseDownInfo();
    // The run may finish after the panel has been deleted; the guarded pointer is then null and
    // the completion does nothing.
    const QPointer<FindReplaceViewController> self(this);
    HVXError error;
    std::shared_ptr<HVXProgress> progress = startOperation(
        [self] {
            if (self) self->hideProgress();
        },
        &error);
    // Null means that nothing was started and no completion will come, so the strip must stay
    // shut: nothing would close it again.
    if (!progress) {
        HVXBeep();
        return;
    }
    m_progressContainer.show();
    m_progress.setProgress(std::move(progress));
}

std::shared_ptr<HVXProgress> FindReplaceViewController::startOperation(
    std::function<void()> completion, HVXError* error) {
    // The check also protects shownRows(), which uses the files controller without testing it.
    if (!hasSearchText() || !filesController()) {
        HVXError::set(error, tagCleanupError(TagCleanupError::missingInput));
        return nullptr;
    }
    return run(std::make_shared<FindReplaceProcessor>(m_searchString, m_replacementString,
                                                      shownRows(), m_propertiesToSearch),
               std::move(completion));
}

std::shared_ptr<HVXProgress> RemoveExtraSpacesViewController::startOperation(
    std::function<void()> completion, HVXError* error) {
    // No search text is asked for here, as this panel has no field to enter one; the files
    // controller is still needed by shownRows().
    if (!filesController()) {
        HVXError::set(error, tagCleanupError(TagCleanupError::missingInput));
        return nullptr;
    }
    return run(std::make_shared<ExtraSpaceRemovingProcessor>(shownRows(), propertiesToSearch()),
               std::move(completion));
}

TagCleanupFiles FindReplaceViewController::shownRows() const {
    // Takes the arranged rows, so files filtered out of the table are left alone. Callers must
    // have checked that filesController() is not null.
    return filesController()->arrangedObjects();
}

std::shared_ptr<HVXProgress> FindReplaceViewController::run(
    std::shared_ptr<TagCleanupProcessor> processor, std::function<void()> completion) {
    // Guarded because the controller may be gone when the run ends; cleanupCompletion() is static
    // and then receives a null pointer.
    const QPointer<TagEditingFilesController> files = filesController();
    processor->run([files, completion = std::move(completion)](qint64 numberOfChanges) {
        // The number of changes goes to the files controller; the inner lambda drops it, since the
        // panel's completion only closes the strip.
        TagEditingFilesController::cleanupCompletion(
            numberOfChanges, [completion](qint64) { completion(); }, files);
    });
    return processor->progress();
}
