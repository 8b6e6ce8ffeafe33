/*
 * Builds the clean-up screen and runs its two bulk operations. Typed text and popover choices end
 * up in the search string and the two property lists; stateChanged then lets updateControls
 * refresh buttons and option fields, and a reload lets the table cells highlight the new search.
 * replaceAll and trimAll hand those values to the clean-up code and get a count back through a
 * callback. loadView makes the widgets and must come before viewDidLoad, which fills the lists,
 * embeds the table and attaches its overlays. Setters may be called earlier, so they store their
 * value and skip parts that do not exist yet.
 */
#include "TagCleanupViewController.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "TagCleanupBackdrops.h"
#include "TagCleanupLook.h"
#include "TagEditingTableHeaderView.h"
#include "TagEditingTableView.h"
#include "TagEditingToolbar.h"
#include "TagOptionsViewController.h"
#include "platform/toolkit/HVXBeep.h"

namespace {

constexpr double kTabWidth = 96;

void printCount(const char* verb, qint64 count) {
    std::printf("%s %lld instances\n", verb, static_cast<long long>(count));
    std::fflush(stdout);
}

// Builds the progress line from two counts, each with its own singular: 1 and 1 give "Replaced 1
// instance in 1 row", 5 and 2 give "Replaced 5 instances in 2 rows". With 0 instances the row part
// is dropped, leaving "Replaced 0 instances".
QString replacedLine(qint64 instances, qint64 rows) {
    const QString counted = instances == 1 ? QObject::tr("Replaced 1 instance")
                                           : QObject::tr("Replaced %1 instances").arg(instances);
    if (instances == 0) return counted;
    return rows == 1 ? QObject::tr("%1 in 1 row").arg(counted)
                     : QObject::tr("%1 in %2 rows").arg(counted).arg(rows);
}

}  // namespace

TagCleanupViewController::TagCleanupViewController()
    : m_replaceOptions(std::make_unique<TagOptionsViewController>(QStringLiteral("replace"))),
      m_trimOptions(std::make_unique<TagOptionsViewController>(QStringLiteral("trim"))) {
    m_replaceOptions->setViewController(this);
    m_trimOptions->setViewController(this);
    m_tableViewController.setFilesController(&m_filesController);
    // Connected before there is a view; updateControls returns at once until it is loaded.
    connect(this, &TagCleanupViewController::stateChanged, this,
            &TagCleanupViewController::updateControls);
    // What a replace did is news only until its rows are saved or reverted.
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    // The signal is used in one direction only: when changes appear the line stays, and when none
    // remain it is emptied. Passing this as context ends the connection together with the screen.
    connect(&registry, &ChangeRegistry::hasChangesChanged, this, [this, &registry] {
        if (!registry.hasChanges()) setReplaceProgress(QString());
    });
}

// Defined here because the header only forward-declares TagOptionsViewController, and the
// unique_ptr members need the complete type to delete it.
TagCleanupViewController::~TagCleanupViewController() = default;

// The order is a contract with the popovers: checkedOptionProperties pairs position n with the box
// tagged kFirstTag + n. Reordering or shortening this list without the boxes would apply a run to
// the wrong property or index past the end.
const TagCleanupProperties& TagCleanupViewController::cleanupOptionProperties() {
    static const TagCleanupProperties properties{
        TagEditingPropertyID::Artist,        TagEditingPropertyID::Title,
        TagEditingPropertyID::Key,           TagEditingPropertyID::Genre,
        TagEditingPropertyID::Album,         TagEditingPropertyID::Grouping,
        TagEditingPropertyID::PrimaryComment};
    return properties;
}

QString TagCleanupViewController::optionTitle(TagEditingPropertyID property) {
    return property == TagEditingPropertyID::PrimaryComment ? QStringLiteral("Comment")
                                                            : property.rawValue();
}

QString TagCleanupViewController::optionsString(const TagCleanupProperties& properties) {
    QStringList titles;
    for (const TagEditingPropertyID property : properties) titles.append(optionTitle(property));
    return titles.join(QStringLiteral(", "));
}

// Walks the tags rather than the child widgets, so the result is in option order however the boxes
// are laid out. The box tagged 12 is index 2 and adds Key. A tag without a box counts as
// unchecked.
TagCleanupProperties TagCleanupViewController::checkedOptionProperties(QWidget& view) {
    TagCleanupProperties checked;
    for (int index = 0; index < TagOptionsViewController::kTagCount; ++index) {
        const QAbstractButton* box = TagOptionsViewController::buttonWithTag(
            view, TagOptionsViewController::kFirstTag + index);
        if (box && box->isChecked()) checked.append(cleanupOptionProperties().at(index));
    }
    return checked;
}

// Out-of-range tags are clamped, so -3 selects Replace (0) and 5 selects Trim (1). The early
// return also ends any echo: the selectedTabIndexChanged handler selects the segment in the tab
// control, whose own signal is connected back to this method.
void TagCleanupViewController::selectTab(int tag) {
    const int index = std::clamp(tag, 0, 1);
    if (index == m_selectedTabIndex) return;
    m_selectedTabIndex = index;
    emit selectedTabIndexChanged();
}

// The text must be stored before the reload, because the cells read it back through m_tableSearch
// while they are drawn.
void TagCleanupViewController::setSearchString(const QString& text) {
    m_searchString = text;
    emit stateChanged();
    reloadTable();
}

// The replacement is not tested: an empty one is valid and removes each match.
bool TagCleanupViewController::canReplace() const {
    return !m_searchString.isEmpty() && !m_propertiesToReplace.isEmpty();
}

// The toolbar and overlays exist only after loading, so the controller is kept here for loadView
// and viewDidLoad to pass on. Afterwards a change reaches all holders directly.
void TagCleanupViewController::setCollectionsController(HVXArrayController* controller) {
    m_collectionsController = controller;
    m_tableViewController.setCollectionsController(controller);
    if (m_tableOverlays) m_tableOverlays->setCollectionsController(controller);
    if (m_toolbar) m_toolbar->setCollectionsController(controller);
}

// Rereads the whole set of boxes, found as the children of the sender's parent, instead of adding
// or removing one property; the list therefore cannot drift from what is checked. The title
// decides which list changes and must match the strings given in the constructor: "replace" takes
// the first branch, any other title counts as trim. Only the replace list affects highlighting, so
// only that branch reloads the table.
void TagCleanupViewController::optionsChanged(QAbstractButton& sender,
                                              TagOptionsViewController& options) {
    QWidget& boxes = *sender.parentWidget();
    if (options.title() == QStringLiteral("replace")) {
        m_propertiesToReplace = checkedOptionProperties(boxes);
        emit stateChanged();
        reloadTable();
    } else {
        m_propertiesToTrim = checkedOptionProperties(boxes);
        emit stateChanged();
    }
}

// Filters which rows are shown. It is separate from searchString, the Find text that is
// highlighted and replaced.
void TagCleanupViewController::searchTags(const QString& query) {
    m_tableViewController.searchTags(query);
}

// Needs a loaded view: m_searchField is null until loadView has run.
void TagCleanupViewController::focusSearchField() { m_searchField->setFocus(); }

// Starts a replace over the rows arranged at this moment, so a filter typed in the search field
// limits what is changed. The work reports back through a callback that may come after the screen
// or the files controller is gone, hence the weak pointers. An empty property list is not tested
// here; updateControls keeps the button disabled for it.
void TagCleanupViewController::replaceAll() {
    TagEditingFilesController* files = m_tableViewController.filesController();
    if (m_searchString.isEmpty() || !files) {
        HVXBeep();
        return;
    }
    // The edit is ended before the rows are handed to the processor, so that no cell editor is
    // still open on a row the run changes.
    endEditing();
    m_tableViewController.resetMouseDownInfo();
    // Set before run, so that a completion arriving straight away is not overwritten by this text.
    setReplaceProgress(tr("Replacing..."));
    const QPointer<TagEditingFilesController> weakFiles(files);
    const auto processor = std::make_shared<FindReplaceProcessor>(
        m_searchString, m_replaceString, files->arrangedObjects(), m_propertiesToReplace);
    // The callback is handed to the processor itself, so capturing the shared pointer could make
    // the processor own itself and never be freed.
    const std::weak_ptr<FindReplaceProcessor> weakProcessor = processor;
    processor->run([weakFiles, weakProcessor, screen = QPointer(this)](qint64 numberOfChanges) {
        const std::shared_ptr<FindReplaceProcessor> done = weakProcessor.lock();
        const qint64 rows = done ? done->numberOfRowsChanged() : 0;
        // The line shows the count this completion passes on, while the row count is taken from
        // the processor beforehand. The count is printed even when the screen has been destroyed;
        // only the label update depends on it.
        TagEditingFilesController::cleanupCompletion(
            numberOfChanges,
            [screen, rows](qint64 count) {
                printCount("replaced", count);
                if (screen) screen->setReplaceProgress(replacedLine(count, rows));
            },
            weakFiles);
    });
}

// The text is kept as well as shown, because makeReplaceTab creates the label from it when the
// view is loaded later.
void TagCleanupViewController::setReplaceProgress(const QString& line) {
    m_replaceProgress = line;
    if (m_replaceProgressLabel) m_replaceProgressLabel->setText(line);
}

void TagCleanupViewController::trimAll() {
    TagEditingFilesController* files = m_tableViewController.filesController();
    if (!files) {
        HVXBeep();
        return;
    }
    // The callback captures nothing of the screen, so it can run after the screen is gone.
    // Trimming leaves replaceProgress alone.
    files->trim(m_propertiesToTrim, [](qint64 count) { printCount("trimmed", count); });
}

// Taking the focus from the window's focus widget closes an open cell editor. The window is asked
// rather than the application, so this works while another window is active.
void TagCleanupViewController::endEditing() {
    if (!isViewLoaded()) return;
    if (QWidget* focused = view()->window()->focusWidget()) focused->clearFocus();
}

void TagCleanupViewController::reloadTable() { TagCleanupReloadTable(m_tableViewController); }

QWidget* TagCleanupViewController::loadView() {
    auto* screen = new QWidget;
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new TagEditingToolbar(m_tableViewController, ChangeRegistry::sharedRegistry());
    m_toolbar->setCollectionsController(m_collectionsController);
    layout->addWidget(m_toolbar);

    auto* operations = new TaggingBackgroundView;
    operations->setObjectName(QStringLiteral("operations"));
    auto* operationsLayout = new QVBoxLayout(operations);
    operationsLayout->setContentsMargins(12, 10, 12, 10);
    operationsLayout->setSpacing(8);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, &TagCleanupViewController::searchTags);
    // The search field was created above but is placed further down, in the row between the
    // operations and the table.
    operationsLayout->addWidget(makeTabRow());
    // Page order is the tab index used by selectTab and by the segments: Replace is 0, Trim is 1.
    m_tabs = new QStackedWidget;
    m_tabs->addWidget(makeReplaceTab());
    m_tabs->addWidget(makeTrimTab());
    operationsLayout->addWidget(m_tabs);
    layout->addWidget(operations);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 8, 12, 8);
    searchRow->addWidget(m_searchField);
    layout->addLayout(searchRow);
    // Stays empty until viewDidLoad places the table in it; the stretch of 1 gives it all spare
    // height.
    m_songTableContainerView = new QWidget;
    layout->addWidget(m_songTableContainerView, 1);

    // The index held by the screen is the source, and both the page and the highlighted segment
    // follow it, whether the change came from a click or from a call to selectTab.
    connect(this, &TagCleanupViewController::selectedTabIndexChanged, this, [this] {
        m_tabs->setCurrentIndex(m_selectedTabIndex);
        m_tabControl->cell().selectSegment(m_selectedTabIndex);
        m_tabControl->update();
    });
    m_themedView = std::make_unique<HVXThemedView>(*screen, [this] { styleTextFields(); });
    return screen;
}

QWidget* TagCleanupViewController::makeTabRow() {
    m_tabControl = new HVX8SegmentedControl;
    for (const QString& title : {tr("Replace"), tr("Trim")})
        m_tabControl->cell().addSegment(title, kTabWidth);
    // Selected before the signal is connected, so the initial choice does not come back as a
    // click.
    m_tabControl->cell().selectSegment(0);
    connect(m_tabControl, &HVX8SegmentedControl::selectedSegmentChanged, this,
            &TagCleanupViewController::selectTab);
    return m_tabControl;
}

QWidget* TagCleanupViewController::makeReplaceTab() {
    auto* tab = new TagOperationsView;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    auto* find = new QLineEdit;
    find->setObjectName(QStringLiteral("replaceSearchField"));
    find->setPlaceholderText(tr("Find"));
    // Runs at each keystroke, so highlights and the Replace All button follow the text as it is
    // typed.
    connect(find, &QLineEdit::textChanged, this, &TagCleanupViewController::setSearchString);
    auto* replacement = new QLineEdit;
    replacement->setObjectName(QStringLiteral("replacementField"));
    replacement->setPlaceholderText(tr("Replace with"));
    connect(replacement, &QLineEdit::textChanged, this,
            &TagCleanupViewController::setReplaceString);
    m_replaceOptionsField = new TagOptionsTextField;
    m_replaceOptionsField->setPopover(m_replaceOptions->view());
    m_replaceButton = new QPushButton(tr("Replace All"));
    connect(m_replaceButton, &QPushButton::clicked, this, &TagCleanupViewController::replaceAll);
    m_replaceProgressLabel = new QLabel(m_replaceProgress);
    m_replaceProgressLabel->setObjectName(QStringLiteral("replaceProgress"));
    m_replaceProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(new QLabel(tr("Find:")), 0, 0);
    grid->addWidget(find, 0, 1);
    grid->addWidget(new QLabel(tr("Replace with:")), 0, 2);
    grid->addWidget(replacement, 0, 3);
    grid->addWidget(m_replaceButton, 0, 4, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("In:")), 1, 0);
    // Spans columns 1 to 3, ending below the replacement field, which leaves column 4 for the
    // progress label under the button.
    grid->addWidget(m_replaceOptionsField, 1, 1, 1, 3);
    grid->addWidget(m_replaceProgressLabel, 1, 4);
    return tab;
}

QWidget* TagCleanupViewController::makeTrimTab() {
    auto* tab = new TagOperationsView;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    m_trimOptionsField = new TagOptionsTextField;
    m_trimOptionsField->setPopover(m_trimOptions->view());
    m_trimButton = new QPushButton(tr("Trim All"));
    connect(m_trimButton, &QPushButton::clicked, this, &TagCleanupViewController::trimAll);
    grid->addWidget(new QLabel(tr("Trim spaces in:")), 0, 0);
    grid->addWidget(m_trimOptionsField, 0, 1);
    grid->addWidget(m_trimButton, 0, 2);
    // The stacked pages share one height and this one has a single row, so an empty stretching row
    // below keeps the controls at the top.
    grid->setRowStretch(1, 1);
    return tab;
}

// Completes what loadView built. The lists are filled here, so canReplace and canTrim are false
// before loading.
void TagCleanupViewController::viewDidLoad() {
    m_propertiesToReplace = cleanupOptionProperties();
    m_propertiesToTrim = cleanupOptionProperties();
    // Must precede the tableView() call below, which gives no table until the child's view is
    // loaded.
    placeChildViewController(m_tableViewController, *m_songTableContainerView);
    m_tableViewController.setTagCleanupViewController(&m_tableSearch);
    RegionSelectableTableView& table = *m_tableViewController.tableView();
    table.setThemeHeader(new TagEditingTableHeaderView(&table));
    auto* tagTable = qobject_cast<TagEditingTableView*>(&table);
    // A TagEditingTableView brings its own overlays, and a second set would stack duplicate views
    // on it. Any other table class gets a new set, which the table owns as its parent.
    m_tableOverlays = tagTable ? &tagTable->overlays() : new TagEditingTableOverlays(table);
    m_tableOverlays->setSearchField(m_searchField);
    m_tableOverlays->setCollectionsController(m_collectionsController);
    m_noFiles = NoFilesViewController::viewController();
    m_tableOverlays->setNoFilesView(m_noFiles->view());
    styleTextFields();
    // Needed because the lists were set above without emitting stateChanged.
    updateControls();
}

void TagCleanupViewController::updateControls() {
    if (!isViewLoaded()) return;
    m_replaceButton->setEnabled(canReplace());
    m_trimButton->setEnabled(canTrim());
    m_replaceOptionsField->setText(replaceOptionsString());
    m_trimOptionsField->setText(trimOptionsString());
}

// Each palette is derived from the widget's current one. The search covers line edits at any
// depth, including both tabs, but only those that exist now; one added later keeps its palette
// until the next call.
void TagCleanupViewController::styleTextFields() {
    if (auto* operations = view()->findChild<TaggingBackgroundView*>())
        operations->setPalette(tagCleanupPalette(operations->palette()));
    for (QLineEdit* field : view()->findChildren<QLineEdit*>())
        field->setPalette(tagCleanupPalette(field->palette()));
}
