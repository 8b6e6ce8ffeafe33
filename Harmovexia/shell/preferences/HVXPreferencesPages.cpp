// The preferences page's view: the section list beside a stack of one page per section.
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTextEdit>
#include <functional>
#include <optional>
#include <tuple>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/shell/preferences/HVXPreferencesRows.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/shell/preferences/HVXSettingsBinder.h"
#include "Harmovexia/theme/ExpansionToolTipTextField.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemeTextField.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowButton.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "analysis/HVXKeyTable.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXResources.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

// The list keeps this width; the page beside it takes the rest.
constexpr int kSectionListWidth = 200;

// The Traktor choice enables every folder and only files whose path names a collection.nml;
// the other files show greyed out and cannot be selected.
class TraktorCollectionFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The dialog asks with an index of this proxy, while paths are known only to the file model
    // beneath it, so the index is mapped first. With a source of another kind there is no path to
    // judge and the flags pass unchanged.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || HVXPreferencesViewController::traktorPanelShouldEnable(
                          files->filePath(mapToSource(index))))
            return flags;
        // Clearing both bits greys the row out and keeps it from being chosen; the file stays
        // listed, so the user still sees what the folder holds.
        return flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
};

// Returns the layout that a page's controls go into. It relies on makePage() having left the
// stretch as the last item: with the heading as item 0 and the stretch as item 1, count() is 2 and
// the content goes in at index 1, between them. Each call inserts a further layout, so a page
// calls it once and keeps the result.
QBoxLayout* body(QWidget* page) {
    // Controls go above the page's closing stretch.
    auto* layout = static_cast<QBoxLayout*>(page->layout());
    auto* content = new QVBoxLayout;
    content->setSpacing(10);
    layout->insertLayout(layout->count() - 1, content);
    return content;
}

// A tempo limit: a themed field with a stepper beside it. The field stores its value when it is
// committed (Return, Tab, leaving it), never half-typed; the stepper stores each step.
struct TempoControl {
    QString title;
    // Both limits belong to the range. The stepper stops at them, and typed numbers are checked
    // against them.
    int low;
    int high;
    // The widgets belong to the row's box, not to this struct. Copies therefore share them, which
    // lets the lambdas of the tempo page hold the struct by value.
    HVXThemeTextField* field;
    HVX8Stepper* stepper;
};

// The field's text as a value the control takes; none when it takes no such value.
std::optional<int> typedTempo(const TempoControl& control) {
    // With limits of, say, 40 and 100, "80" gives 80, while "80.5", "abc", an empty field and
    // "120" give none. Nothing is rounded or moved to the nearest limit, so the caller can tell
    // the user that the entry was refused.
    bool ok = false;
    const int value = control.field->text().trimmed().toInt(&ok);
    if (!ok || value < control.low || value > control.high) return std::nullopt;
    return value;
}

// Builds the sentence for an entry that typedTempo() turned down; stored is the value that stays
// in force. Typed text appears in quotes, and an empty field is named in words, since empty quotes
// would tell the user little.
QString refusedTempoMessage(const TempoControl& control, int stored) {
    const QString typed = control.field->text().trimmed();
    const QString refused = typed.isEmpty() ? QCoreApplication::translate(
                                                  "HVXPreferencesViewController", "An empty field")
                                            : QStringLiteral("\"%1\"").arg(typed);
    // Free functions have no tr(), so the context is given by name to find the texts among those
    // of the controller.
    return QCoreApplication::translate("HVXPreferencesViewController",
                                       "%1 takes whole numbers from %2 to %3. %4 was not stored: "
                                       "it stays %5.")
        .arg(control.title)
        .arg(control.low)
        .arg(control.high)
        .arg(refused)
        .arg(stored);
}

// The range keeps the maximum at least twice the minimum, so storing one limit may move the other.
QString movedTempoMessage(const TempoControl& moved, int value) {
    // moved is the limit the user did not touch, so the message names that one and its new value.
    return QCoreApplication::translate("HVXPreferencesViewController",
                                       "%1 is now %2: the maximum stays at least twice the "
                                       "minimum.")
        .arg(moved.title)
        .arg(value);
}

// Builds one row and returns its parts without giving them a value or a connection;
// makeTempoPage() does both. The name also yields the stepper's: "minimumTempo" gives
// "minimumTempoStepper".
TempoControl addTempoRow(QBoxLayout& layout, const QString& title, const QString& name, int low,
                         int high) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* field = new HVXThemeTextField(box);
    field->setObjectName(name);
    field->setMaxLength(6);
    field->setFixedWidth(56);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* stepper = new HVX8Stepper(box);
    stepper->setObjectName(name + QStringLiteral("Stepper"));
    // The stepper keeps to the limits by itself, so only the field needs its value checked.
    stepper->setRange(low, high);
    stepper->setFixedSize(stepper->sizeHint());
    row->addWidget(field);
    row->addWidget(stepper);
    HVXPreferencesRows::addRow(layout, title, box);
    return {title, low, high, field, stepper};
}

}  // namespace

// Builds the list and the pages and ties them together. The order counts: the binder must exist
// before the pages that bind their switches to it, and the pages before rebuildSections(), which
// looks for the one to show.
QWidget* HVXPreferencesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("Preferences"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tableView = new HVXPreferencesTableView(view);
    m_tableView->setFixedWidth(kSectionListWidth);
    m_tabView = new QStackedWidget(view);
    layout->addWidget(m_tableView);
    layout->addWidget(m_tabView, 1);
    m_binder = std::make_unique<HVXSettingsBinder>(defaults());
    // Made once with the view and reused each time renaming is switched on.
    m_warningWindow = makeWarningWindow(view);
    makePages();
    rebuildSections();
    // A click on a row does not turn the page itself. It sets the selected section, and the signal
    // that follows shows the page, so a selection made in code takes the same way.
    connect(m_tableView, &QListWidget::currentRowChanged, this,
            [this](int row) { setSelectedSection(row); });
    connect(this, &HVXPreferencesViewController::selectedSectionChanged, this, [this](int row) {
        // The list is moved only when it differs. A selection that began in the list therefore
        // stops here instead of going round again.
        if (m_tableView->currentRow() != row) m_tableView->setCurrentRow(row);
        showSelectedPage();
        appearanceChanged();
    });
    // The stack is left as it was built; only the list is filled again when the categories change.
    connect(this, &HVXPreferencesViewController::categoriesChanged, this,
            &HVXPreferencesViewController::rebuildSections);
    return view;
}

void HVXPreferencesViewController::viewDidLoad() {
    checkCollectionAvailability();
    // The callback uses this controller, so the observer is kept with it.
    m_notificationObservers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr,
        [this](const HVXNotification&) { appearanceChanged(); }));
}

// Runs after a change of theme and after each change of section. It brings the colours up to date
// and ends a text edit that would otherwise go on in a field of the page just left.
void HVXPreferencesViewController::appearanceChanged() {
    if (!isViewLoaded()) return;
    // An edit in progress ends, committing its text; any other control keeps the focus, so the
    // keyboard goes on from the section list or the control where it was.
    QWidget* focus = view()->window()->focusWidget();
    // Losing the focus makes a line edit report that editing has finished, which is how a
    // half-typed tempo gets stored or refused.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) focus->clearFocus();
    // A heading's colour is set on its label, so a repaint alone would keep the old one.
    for (QLabel* heading : view()->findChildren<QLabel*>(QStringLiteral("heading")))
        HVXPreferencesRows::colourHeading(*heading);
    HVXThemedView::repaintSubtree(*view());
}

// Fills the list from categories() and selects the current section again.
void HVXPreferencesViewController::rebuildSections() {
    if (!m_tableView) return;
    // clear() leaves no current row, and the list would report that through currentRowChanged.
    // Unblocked, the report would reach setSelectedSection() and overwrite the very selection that
    // is put back below.
    const QSignalBlocker blocker(m_tableView);
    m_tableView->clear();
    m_tableView->addItems(categories());
    m_tableView->setCurrentRow(m_selectedSection);
    // With the signals blocked nothing else turns the page, so it is done by hand.
    showSelectedPage();
}

// Finds the page by its name, not by its row, because the stack may hold pages that the list
// leaves out. If the first page is not listed, row 0 belongs to stack index 1 and is still found.
// A row outside the list gives an empty title that matches no page, and the current one stays.
void HVXPreferencesViewController::showSelectedPage() {
    const QString title = categories().value(m_selectedSection);
    for (int index = 0; index < m_tabView->count(); ++index) {
        if (m_tabView->widget(index)->objectName() == title) m_tabView->setCurrentIndex(index);
    }
}

void HVXPreferencesViewController::makePages() {
    // Decided once, while the view is being built; a later change of the categories does not add
    // this page.
    if (showsSpecialEditionSection()) {
        m_specialEditionView = makePage(QStringLiteral("Special Edition"));
        auto* message = new QLabel(m_sources.specialEditionMessage(), m_specialEditionView);
        message->setObjectName(QStringLiteral("specialEditionMessageField"));
        message->setWordWrap(true);
        body(m_specialEditionView)->addWidget(message);
        m_tabView->addWidget(m_specialEditionView);
    }
    // The order here sets the order in the stack, not in the list. The user sees the order of
    // categories(), and each title there must equal a page's name.
    for (QWidget* page :
         {makeFeedbackPage(), makeUpdateTagsPage(), makeExportPage(), makeRenamePage(),
          makeKeyNotationPage(), makeTempoPage(), makeAudioPlayerPage(), makeDisplayOptionsPage(),
          makeAboutPage(), makeDebugPage()})
        m_tabView->addWidget(page);
}

// The title is used twice: untranslated as the object name, by which showSelectedPage() finds the
// page, and translated as the heading. Translating the name as well would break that search in
// other languages.
QWidget* HVXPreferencesViewController::makePage(const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(10);
    HVXPreferencesRows::addHeading(*layout, tr(qPrintable(title)), 20);
    // Keeps the controls at the top of a tall page. It must stay the last item, since body()
    // inserts just before it.
    layout->addStretch(1);
    return page;
}

QWidget* HVXPreferencesViewController::makeFeedbackPage() {
    QWidget* page = makePage(QStringLiteral("Send Feedback"));
    QBoxLayout* layout = body(page);
    m_feedbackView = new HVXThemeTextView(page);
    m_feedbackView->setObjectName(QStringLiteral("feedbackView"));
    // If the font cannot be had, the view keeps its default one.
    if (const auto font = HVXFonts::shared().font(QStringLiteral("Jost-Medium"), 15))
        m_feedbackView->setFont(*font);
    m_feedbackView->setPlaceholderText(tr("Type your comments in this space."));
    // Set before textChanged is connected, so that showing a message kept from earlier does not
    // count as typing.
    m_feedbackView->setPlainText(m_feedbackMessage);
    layout->addWidget(m_feedbackView, 1);
    // Each change is handed to the controller, which keeps the message. The button below listens
    // to the controller and not to the view, so it also follows a message changed in code.
    connect(m_feedbackView, &QTextEdit::textChanged, this,
            [this] { setFeedbackMessage(m_feedbackView->toPlainText()); });
    auto* buttons = new QHBoxLayout;
    ActionTextField* contact = HVXPreferencesRows::makeLink(tr("Contact Us"));
    contact->setObjectName(QStringLiteral("contactUsLink"));
    HVX8ShadowButton* send =
        HVXPreferencesRows::makeButton(tr("Send Feedback"), QStringLiteral("sendFeedbackButton"));
    // The signal reports changes only, so the first state is set here.
    send->setEnabled(canSendFeedback());
    connect(this, &HVXPreferencesViewController::feedbackMessageChanged, send,
            [this, send] { send->setEnabled(canSendFeedback()); });
    connect(send, &QAbstractButton::clicked, this, &HVXPreferencesViewController::sendFeedback);
    connect(contact, &ActionTextField::action, this, &HVXPreferencesViewController::contactUs);
    buttons->addWidget(contact);
    buttons->addStretch(1);
    buttons->addWidget(send);
    layout->addLayout(buttons);
    HVXPreferencesRows::addSection(*layout, tr("Elite"));
    m_binder->bind(HVXPreferencesRows::addSwitch(
                       *layout, tr("Share anonymous track information to improve the analysis")),
                   HVXEliteKey);
    ActionTextField* policy = HVXPreferencesRows::makeLink(tr("Privacy Policy"));
    policy->setObjectName(QStringLiteral("privacyPolicyLink"));
    connect(policy, &ActionTextField::action, this,
            &HVXPreferencesViewController::visitEliteWebsite);
    layout->addWidget(policy, 0, Qt::AlignLeft);
    return page;
}

// The options sit in a widget of their own, so that one call disables them all while the retag
// button and its progress line stay outside and keep working.
QWidget* HVXPreferencesViewController::makeUpdateTagsPage() {
    QWidget* page = makePage(QStringLiteral("Update Tags"));
    QBoxLayout* layout = body(page);
    auto* options = new QWidget(page);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(10);
    HVXPreferencesRows::addSection(*optionsLayout, tr("Key and energy in a text field"));
    m_binder->bind(
        HVXPreferencesRows::addSwitch(*optionsLayout, tr("Write key and energy into a tag field")),
        HVXWritesID3TagKey);
    m_binder->bind(HVXPreferencesRows::addPopup(
                       *optionsLayout, tr("Text"),
                       {tr("Key"), tr("Key - Tempo"), tr("Key - Energy"), tr("Energy"),
                        tr("Key - Energy number"), tr("Energy number")}),
                   HVXID3TagValueKey);
    m_binder->bind(HVXPreferencesRows::addPopup(
                       *optionsLayout, tr("Field"),
                       {tr("Start of Artist"), tr("End of Title"), tr("Start of Comments"),
                        tr("Comments"), tr("Start of Title")}),
                   HVXID3TagOptionKey);
    HVXPreferencesRows::addSection(*optionsLayout, tr("Tag fields"));
    m_binder->bind(HVXPreferencesRows::addSwitch(*optionsLayout, tr("Write the key field")),
                   HVXWritesID3KeyFieldKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*optionsLayout, tr("Write the tempo field")),
                   HVXWritesID3TempoFieldKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*optionsLayout, tr("Keep existing tempo values")),
                   HVXKeepExistingID3TempoValuesKey);
    m_binder->bind(
        HVXPreferencesRows::addSwitch(*optionsLayout, tr("Write energy into the grouping field")),
        HVXWritesEnergyGroupingFieldKey);
    layout->addWidget(options);
    layout->addSpacing(8);
    HVX8ShadowButton* retag =
        HVXPreferencesRows::makeButton(retagButtonTitle(), QStringLiteral("retagButton"));
    auto* progress = new QLabel(page);
    progress->setObjectName(QStringLiteral("retagProgress"));
    layout->addWidget(retag, 0, Qt::AlignLeft);
    layout->addWidget(progress);
    // Brings the whole page in line with the controller's state. It runs once by hand for the
    // first picture and then on each retaggingChanged.
    const auto refresh = [this, options, retag, progress] {
        options->setEnabled(canEditTaggingOptions());
        retag->setEnabled(canRetag());
        retag->cellAs<HVX8ButtonCell>().setTitle(retagButtonTitle());
        // Comes after the new title, because the size hint depends on it; a longer title would
        // otherwise be cut off.
        retag->setMinimumWidth(retag->sizeHint().width());
        progress->setText(retagProgressTitle());
    };
    refresh();
    // With page as the context, the connection ends when the page is destroyed, so refresh cannot
    // touch widgets that are gone.
    connect(this, &HVXPreferencesViewController::retaggingChanged, page, refresh);
    connect(retag, &QAbstractButton::clicked, this,
            &HVXPreferencesViewController::toggleReTagAllFiles);
    return page;
}

// Unlike the other switches, those for Traktor and Rekordbox are not bound to a setting. They show
// what the controller reports and call its setters, and refresh keeps them in step.
QWidget* HVXPreferencesViewController::makeExportPage() {
    QWidget* page = makePage(QStringLiteral("Export Cue Points"));
    QBoxLayout* layout = body(page);
    auto* options = new QWidget(page);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(10);
    HVXPreferencesRows::addSection(*optionsLayout, QStringLiteral("Serato"));
    m_binder->bind(HVXPreferencesRows::addSwitch(*optionsLayout, tr("Export cue points to Serato"),
                                                 QStringLiteral("seratoSwitch")),
                   HVXExportCuePointsToSeratoKey);
    // Adds the section of one program: heading, switch and a row with path and button. The path
    // field is handed back through the member passed as field, the switch and the button as a pair
    // for the connections below. The name "traktor" gives "traktorSwitch", "traktorPathField" and
    // "traktorChangeButton".
    const auto addCollection = [&](const QString& program, const QString& title,
                                   QPointer<QLineEdit>& field, const QString& name) {
        HVXPreferencesRows::addSection(*optionsLayout, program);
        HVXSwitchButton* toggle =
            HVXPreferencesRows::addSwitch(*optionsLayout, title, name + QStringLiteral("Switch"));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* path = new HVXThemeTextField(options);
        path->setObjectName(name + QStringLiteral("PathField"));
        // The path is chosen in the file dialog, so that each new one passes through the
        // controller.
        path->setReadOnly(true);
        field = path;
        HVX8ShadowButton* change =
            HVXPreferencesRows::makeButton(tr("Change..."), name + QStringLiteral("ChangeButton"));
        row->addWidget(path, 1);
        row->addWidget(change);
        optionsLayout->addLayout(row);
        return std::pair{toggle, change};
    };
    auto [traktor, changeTraktor] =
        addCollection(QStringLiteral("Traktor"), tr("Export cue points to Traktor"),
                      m_traktorPathField, QStringLiteral("traktor"));
    auto [rekordbox, changeRekordbox] =
        addCollection(QStringLiteral("Rekordbox"), tr("Export cue points to Rekordbox"),
                      m_rekordboxPathField, QStringLiteral("rekordbox"));
    HVXPreferencesRows::addSection(*optionsLayout, tr("Options"));
    m_binder->bind(
        HVXPreferencesRows::addSwitch(*optionsLayout, tr("Overwrite existing cue points")),
        HVXOverwriteExistingCuePointsKey);
    layout->addWidget(options);
    // Outside the options, so that it reads the same while they are disabled.
    auto* status = new QLabel(page);
    status->setObjectName(QStringLiteral("collectionStatus"));
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status);
    layout->addSpacing(8);
    // The title stays empty only until refresh() runs below.
    HVX8ShadowButton* exportButton =
        HVXPreferencesRows::makeButton(QString(), QStringLiteral("reExportButton"));
    auto* progress = new QLabel(page);
    progress->setObjectName(QStringLiteral("reExportProgress"));
    // It may give the status line's reasons.
    progress->setWordWrap(true);
    layout->addWidget(exportButton, 0, Qt::AlignLeft);
    layout->addWidget(progress);
    // Shows the controller's state in the switches, the button and both lines of text.
    const auto refresh = [this, options, traktor, rekordbox, exportButton, progress, status] {
        // setChecked() emits toggled, which is connected to the controller's setters. Without the
        // blockers, merely showing the state would call them and could set off another refresh.
        const QSignalBlocker traktorBlocker(traktor);
        const QSignalBlocker rekordboxBlocker(rekordbox);
        traktor->setChecked(traktorCuePointExportEnabled());
        rekordbox->setChecked(rekordboxCuePointExportEnabled());
        options->setEnabled(canEditCuePointOptions());
        exportButton->setEnabled(canExportCuePoints());
        exportButton->cellAs<HVX8ButtonCell>().setTitle(reExportCuePointsButtonTitle());
        exportButton->setMinimumWidth(exportButton->sizeHint().width());
        progress->setText(reExportCuePointsProgressTitle());
        status->setText(collectionStatus());
        // An empty status line is hidden so that it leaves no gap above the button.
        status->setVisible(!status->text().isEmpty());
    };
    refresh();
    connect(this, &HVXPreferencesViewController::cuePointExportChanged, page, refresh);
    // The paths in use show as the page opens and after every choice.
    const auto showPaths = [this] {
        m_traktorPathField->setText(traktorDBPathString());
        m_rekordboxPathField->setText(rekordboxDBPathString());
    };
    showPaths();
    // Runs for every change of section, so it first compares the new row's title with this page's
    // name and reads the paths only when this page is opening.
    connect(this, &HVXPreferencesViewController::selectedSectionChanged, page,
            [this, page, showPaths](int row) {
                if (categories().value(row) == page->objectName()) showPaths();
            });
    // Connected after the first refresh, so setting up the page does not call the setters.
    connect(traktor, &QAbstractButton::toggled, this,
            &HVXPreferencesViewController::setTraktorCuePointExportEnabled);
    connect(rekordbox, &QAbstractButton::toggled, this,
            &HVXPreferencesViewController::setRekordboxCuePointExportEnabled);
    connect(changeTraktor, &QAbstractButton::clicked, this,
            &HVXPreferencesViewController::showOpenPanelForTraktorAccess);
    connect(changeRekordbox, &QAbstractButton::clicked, this,
            &HVXPreferencesViewController::showOpenPanelForRekordboxAccess);
    connect(exportButton, &QAbstractButton::clicked, this,
            &HVXPreferencesViewController::toggleReExportCuePoints);
    return page;
}

// Opens the dialog and returns at once; the choice arrives later through accepted. The dialog
// deletes itself when it closes, so the returned pointer is good only while it is open.
QFileDialog* HVXPreferencesViewController::showOpenPanelForTraktorAccess() {
    auto* panel = new QFileDialog(view()->window());
    panel->setObjectName(QStringLiteral("traktorOpenPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The filter model and the label text need Qt's own dialog. This option comes before the
    // settings that follow because it decides which dialog they act on.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::LookIn,
                        tr("To enable Traktor cue point export, please set the location of your "
                           "collection.nml file."));
    // The panel is the filter's parent, so both are deleted together.
    panel->setProxyModel(new TraktorCollectionFilter(panel));
    // Empty when no collection is found, and the dialog then starts in the home folder. Otherwise
    // "/Music/Traktor 3/collection.nml" leads to "/Music": the first ".." removes the file name,
    // the second the version's folder. Starting there puts the folders of all versions side by
    // side.
    const QString likely = HVXDJ::HVXTraktorDatabase::pathToMostLikelyActiveTraktorCollectionFile();
    // The folder that holds the versioned Traktor folders: two levels above the collection.
    panel->setDirectory(likely.isEmpty() ? QDir::homePath()
                                         : QDir::cleanPath(likely + QStringLiteral("/../..")));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::accepted, this, [this, panel] {
        // The dialog is still alive while it emits accepted, so its selection can be read here.
        if (!panel->selectedUrls().isEmpty()) traktorFileChosen(panel->selectedUrls().first());
    });
    panel->open();
    return panel;
}

// Works like the Traktor dialog, with two differences: it has no filter, so any file can be
// chosen, and it opens in the likely file's own folder with that file already selected.
QFileDialog* HVXPreferencesViewController::showOpenPanelForRekordboxAccess() {
    auto* panel = new QFileDialog(view()->window());
    panel->setObjectName(QStringLiteral("rekordboxOpenPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::LookIn,
                        tr("To enable Rekordbox cue point export, please set the location of "
                           "your rekordbox.xml file."));
    const QString likely =
        HVXDJ::HVXRekordboxDatabase::pathToMostLikelyActiveRekordboxCollectionFile();
    panel->setDirectory(likely.isEmpty() ? QDir::homePath() : HVXFilePath::folderPath(likely));
    if (!likely.isEmpty()) panel->selectFile(likely);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::accepted, this, [this, panel] {
        if (!panel->selectedUrls().isEmpty()) rekordboxFileChosen(panel->selectedUrls().first());
    });
    panel->open();
    return panel;
}

QWidget* HVXPreferencesViewController::makeRenamePage() {
    QWidget* page = makePage(QStringLiteral("Rename Files"));
    QBoxLayout* layout = body(page);
    // The switch does two things: the binder ties it to the setting, and turning it on also brings
    // up the warning.
    HVXSwitchButton* rename = HVXPreferencesRows::addSwitch(
        *layout, tr("Automatically rename files"), QStringLiteral("renameSwitch"));
    m_binder->bind(rename, HVXAutomaticallyRenameFilesKey);
    // Connected after bind(), so a switch that is set to the stored value while being bound opens
    // no warning.
    connect(rename, &QAbstractButton::toggled, this,
            &HVXPreferencesViewController::changeFileRenaming);
    QStringList formats;
    // Asks for the labels by number, 0 to 5, so each one stands in the list at the position of its
    // format.
    for (int format = 0; format < 6; ++format)
        formats.append(HVXAnalyticsClient::renamingFormatLabel(format));
    m_binder->bind(HVXPreferencesRows::addPopup(*layout, tr("Format"), formats),
                   HVXFileRenamingFormatKey);
    return page;
}

// Builds the sheet without showing it; changeFileRenaming() opens it. It must stay a QDialog,
// since the methods below cast the stored widget back to one without a check.
QWidget* HVXPreferencesViewController::makeWarningWindow(QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("warningWindow"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QLabel(sheet);
    text->setObjectName(QStringLiteral("warningTextField"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    QFile warning(QDir(HVXResources::path()).filePath(QStringLiteral("warning.html")));
    // A missing file leaves the text empty without a word, while one that exists but cannot be
    // opened is logged. The sheet works with its buttons in both cases.
    if (warning.exists()) {
        if (warning.open(QIODevice::ReadOnly))
            text->setText(QString::fromUtf8(warning.readAll()));
        else
            HVXLog(QStringLiteral("failed to load warning text"));
    }
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    // Renaming changes the user's files: Return, Escape and closing the sheet keep it off; only
    // the explicit button turns it on.
    auto* turnOff = new QPushButton(tr("Don't Rename"), sheet);
    turnOff->setObjectName(QStringLiteral("warningButton1"));
    turnOff->setDefault(true);
    auto* keep = new QPushButton(tr("Rename Files"), sheet);
    keep->setObjectName(QStringLiteral("warningButton2"));
    // Buttons in a dialog are auto-default: one that has the focus would answer Return in place of
    // the default button. Without this line, tabbing here and pressing Return would turn renaming
    // on.
    keep->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(keep);
    buttons->addWidget(turnOff);
    layout->addLayout(buttons);
    connect(turnOff, &QPushButton::clicked, this,
            [this] { closeFileRenamingWarningSheet(kTurnRenamingOffResult); });
    connect(keep, &QPushButton::clicked, this,
            [this] { closeFileRenamingWarningSheet(kKeepRenamingResult); });
    // Escape and the close box reject the dialog without passing through either button, so the
    // setting is switched off here for them.
    connect(sheet, &QDialog::rejected, this,
            [this] { defaults().setBool(HVXAutomaticallyRenameFilesKey, false); });
    return sheet;
}

// Runs when the switch is toggled. Turning renaming off needs no question. Turning it on opens the
// sheet, and open() returns at once, so the answer is dealt with in
// closeFileRenamingWarningSheet() or by the sheet's rejected signal.
void HVXPreferencesViewController::changeFileRenaming(bool on) {
    if (!on || !m_warningWindow) return;
    static_cast<QDialog*>(m_warningWindow.data())->open();
}

// Closes the sheet and switches the setting off for every result except the one that keeps
// renaming. The setting is corrected even if the sheet is gone.
void HVXPreferencesViewController::closeFileRenamingWarningSheet(int result) {
    if (m_warningWindow) static_cast<QDialog*>(m_warningWindow.data())->done(result);
    if (result != kKeepRenamingResult) defaults().setBool(HVXAutomaticallyRenameFilesKey, false);
}

QWidget* HVXPreferencesViewController::makeKeyNotationPage() {
    QWidget* page = makePage(QStringLiteral("Key Notation"));
    QBoxLayout* layout = body(page);
    // The long names (options 1 and 2) become the short ones at every start: not offered.
    HVX8PopupButton* notation = HVXPreferencesRows::addPopup(*layout, tr("Keys"), {});
    // Each item carries its option value. Positions alone would not do: with options 1 and 2 left
    // out, the flat and sharp names stand at positions 1 and 2 but have other values.
    notation->addItem(tr("Keywheel (8A)"), int(HVXKeyNotationKeywheel));
    notation->addItem(tr("Flat (A\u266D)"), int(HVXKeyNotationFlatShort));
    notation->addItem(tr("Sharp (G\u266F)"), int(HVXKeyNotationSharpShort));
    m_binder->bind(notation, HVXKeyViewOptionKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Pad Keywheel keys with zero (08A)")),
                   HVXPadKeywheelKeysWithZeroKey);
    return page;
}

// The stored range is the one source of truth. Field and stepper hand new values to store, which
// calls the controller's setters, and show then writes the stored values back into both rows. The
// message line tells the user when an entry was refused or the other limit moved.
QWidget* HVXPreferencesViewController::makeTempoPage() {
    QWidget* page = makePage(QStringLiteral("Tempo"));
    QBoxLayout* layout = body(page);
    HVXPreferencesRows::addSection(*layout, tr("Range"));
    const TempoControl minimum =
        addTempoRow(*layout, tr("Minimum tempo"), QStringLiteral("minimumTempo"),
                    kMinimumTempoLowerLimit, kMinimumTempoUpperLimit);
    const TempoControl maximum =
        addTempoRow(*layout, tr("Maximum tempo"), QStringLiteral("maximumTempo"),
                    kMaximumTempoLowerLimit, kMaximumTempoUpperLimit);
    auto* message = new QLabel(page);
    message->setObjectName(QStringLiteral("tempoMessage"));
    message->setWordWrap(true);
    // Hidden until there is something to say, so it takes no room.
    message->hide();
    layout->addWidget(message);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Fold tempos into this range")),
                   HVXAdjustTempoKey);
    HVXPreferencesRows::addSection(*layout, tr("Display"));
    m_binder->bind(HVXPreferencesRows::addPopup(*layout, tr("Precision"),
                                                {tr("128"), tr("128.0"), tr("128.00")}),
                   HVXTempoPrecisionKey);
    const auto show = [this, minimum, maximum] {
        for (const auto& [control, value] :
             {std::pair{minimum, minimumTempo()}, std::pair{maximum, maximumTempo()}}) {
            // The value is brought within the limits for display only. With limits of 40 and 100,
            // a stored 30 is shown as 40 while the setting stays 30.
            const int shown = qBound(control.low, value, control.high);
            // setValue() would otherwise emit valueChanged, and showing a value would store it
            // again.
            const QSignalBlocker blocker(control.stepper);
            control.stepper->setValue(shown);
            control.field->setText(QString::number(shown));
        }
    };
    // An empty text clears the line and hides it.
    const auto say = [message](const QString& text) {
        message->setText(text);
        message->setVisible(!text.isEmpty());
    };
    // Stores one limit; says so when the range rule moved the other one with it.
    const auto store = [this, minimum, maximum, say](bool isMinimum, int value) {
        const TempoControl& other = isMinimum ? maximum : minimum;
        const auto otherValue = [this, isMinimum] {
            return isMinimum ? maximumTempo() : minimumTempo();
        };
        // Read before the setter runs, because comparing the two values is how a moved limit is
        // noticed. Take a range of 70 to 150: if storing a minimum of 80 moves the maximum to 160,
        // 150 and 160 differ and the message names the maximum. A minimum of 72 needs only 144, so
        // nothing moves and the line is cleared.
        const int before = otherValue();
        isMinimum ? setMinimumTempo(value) : setMaximumTempo(value);
        say(otherValue() == before ? QString() : movedTempoMessage(other, otherValue()));
    };
    show();
    // Also covers changes made elsewhere, such as the limit that moved along with the other.
    connect(this, &HVXPreferencesViewController::tempoRangeChanged, page, show);
    // Both rows get the same connections; isMinimum tells the shared lambdas which limit they
    // serve.
    for (const auto& [control, isMinimum] : {std::pair{minimum, true}, std::pair{maximum, false}}) {
        connect(control.field, &QLineEdit::editingFinished, page,
                [this, control, isMinimum, store, say, show] {
                    // Read first, because a refusal has to quote the value that stays.
                    const int stored = isMinimum ? minimumTempo() : maximumTempo();
                    if (const std::optional<int> value = typedTempo(control)) {
                        // Leaving the field reports the end of editing even when nothing was
                        // typed. Storing is skipped then, and a message from an earlier entry is
                        // cleared.
                        if (*value != stored) {
                            store(isMinimum, *value);
                        } else {
                            say({});
                        }
                    } else {
                        say(refusedTempoMessage(control, stored));
                    }
                    // Runs after every outcome. A refused entry is replaced by the stored number,
                    // and an accepted one such as " 80 " is written again as plain 80.
                    show();
                });
        connect(control.stepper, &HVX8Stepper::valueChanged, page,
                [store, isMinimum](double value) { store(isMinimum, int(value)); });
    }
    return page;
}

// Both controls are bound straight to their settings, so the page needs no refresh of its own.
QWidget* HVXPreferencesViewController::makeAudioPlayerPage() {
    QWidget* page = makePage(QStringLiteral("Audio Player"));
    QBoxLayout* layout = body(page);
    m_binder->bind(HVXPreferencesRows::addPopup(*layout, tr("Opening a song"),
                                                {tr("Plays it"), tr("Only loads it")}),
                   HVXAutoplayOptionKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Start tracks at their first beat")),
                   HVXStartsTrackWithOffsetKey);
    return page;
}

QWidget* HVXPreferencesViewController::makeDisplayOptionsPage() {
    QWidget* page = makePage(QStringLiteral("Display Options"));
    QBoxLayout* layout = body(page);
    HVXPreferencesRows::addSection(*layout, tr("Look"));
    // The switch only stores the flag. The page takes on its new colours in appearanceChanged(),
    // when the theme change is announced.
    m_binder->bind(
        HVXPreferencesRows::addSwitch(*layout, tr("Dark look"), QStringLiteral("darkModeSwitch")),
        HVXDarkModeEnabledKey);
    HVXPreferencesRows::addSection(*layout, tr("Editor"));
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Show key segments")),
                   HVXShowKeySegmentsKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Show energy segments")),
                   HVXShowEnergySegmentsKey);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Draw cue points on waveforms")),
                   HVXDrawCuePointsOnWaveformsKey);
    HVXPreferencesRows::addSection(*layout, tr("Library"));
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Show audio quality warnings")),
                   HVXShowAudioQualityWarningsKey);
    m_binder->bind(
        HVXPreferencesRows::addSwitch(*layout, tr("Ask before moving songs between collections")),
        HVXShowSongDragDialogKey);
    return page;
}

QWidget* HVXPreferencesViewController::makeAboutPage() {
    QWidget* page = makePage(QStringLiteral("About"));
    QBoxLayout* layout = body(page);
    m_versionTextField = new ExpansionToolTipTextField(page);
    m_versionTextField->setObjectName(QStringLiteral("versionTextField"));
    m_copyrightTextField = new ExpansionToolTipTextField(page);
    m_copyrightTextField->setObjectName(QStringLiteral("copyrightTextField"));
    layout->addWidget(m_versionTextField);
    layout->addWidget(m_copyrightTextField);
    const HVXBundleInfo& bundle = HVXBundleInfo::mainBundle();
    // Gives a text such as "Version 10.3.0 (Build 4828)".
    m_versionTextField->setStringValue(tr("Version %1").arg(bundle.verboseVersion(false, 0)));
    // The owner sentence usually opens with the word already.
    const QString owner = bundle.copyrightWithOwner();
    m_copyrightTextField->setStringValue(
        owner.startsWith(QStringLiteral("Copyright")) ? owner : tr("Copyright %1").arg(owner));
    return page;
}

// Built along with the other pages in every run. Since pages are chosen by the titles in
// categories(), it can be opened only when "Debug" is among them.
QWidget* HVXPreferencesViewController::makeDebugPage() {
    QWidget* page = makePage(QStringLiteral("Debug"));
    QBoxLayout* layout = body(page);
    m_binder->bind(HVXPreferencesRows::addSwitch(*layout, tr("Log analysis requests")),
                   HVXLogJSONRequestsKey);
    HVX8ShadowButton* reveal = HVXPreferencesRows::makeButton(tr("Show Analysis Logs"));
    connect(reveal, &QAbstractButton::clicked, this,
            &HVXPreferencesViewController::revealAnalysisLogs);
    layout->addWidget(reveal, 0, Qt::AlignLeft);
    return page;
}
