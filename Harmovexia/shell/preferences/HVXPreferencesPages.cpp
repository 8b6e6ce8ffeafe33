// The preferences page's view: the section list beside a stack of one page per section.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>

#include "Harmovexia/shell/HVXAnalyticsClient.h"
#include "Harmovexia/shell/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/shell/preferences/HVXSettingsBinder.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "analysis/HVXKeyTable.h"
#include "djexchange/HVXRekordboxDatabase.h"
#include "djexchange/HVXTraktorDatabase.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXResources.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

constexpr int kSectionListWidth = 200;

// The Traktor choice enables every folder and only files whose path names a collection.nml;
// the other files show greyed out and cannot be selected.
class TraktorCollectionFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || HVXPreferencesViewController::traktorPanelShouldEnable(
                          files->filePath(mapToSource(index))))
            return flags;
        return flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
};

QFormLayout* makeForm() {
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return form;
}

void colourHeading(QLabel* heading) {
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, HVXHeadingColor(HVXAppearance::usingDarkMode()));
    heading->setPalette(palette);
}

QCheckBox* addCheckBox(QBoxLayout* layout, const QString& title) {
    auto* box = new QCheckBox(title);
    layout->addWidget(box);
    return box;
}

QComboBox* addComboBox(QFormLayout* form, const QString& label, const QStringList& titles) {
    auto* box = new QComboBox;
    for (int value = 0; value < titles.size(); ++value) box->addItem(titles[value], value);
    form->addRow(label, box);
    return box;
}

QBoxLayout* body(QWidget* page) {
    // Controls go above the page's closing stretch.
    auto* layout = static_cast<QBoxLayout*>(page->layout());
    auto* content = new QVBoxLayout;
    content->setSpacing(8);
    layout->insertLayout(layout->count() - 1, content);
    return content;
}

}  // namespace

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
    m_warningWindow = makeWarningWindow(view);
    makePages();
    rebuildSections();
    connect(m_tableView, &QListWidget::currentRowChanged, this,
            [this](int row) { setSelectedSection(row); });
    connect(this, &HVXPreferencesViewController::selectedSectionChanged, this, [this](int row) {
        if (m_tableView->currentRow() != row) m_tableView->setCurrentRow(row);
        showSelectedPage();
        appearanceChanged();
    });
    connect(this, &HVXPreferencesViewController::categoriesChanged, this,
            &HVXPreferencesViewController::rebuildSections);
    return view;
}

void HVXPreferencesViewController::viewDidLoad() {
    checkCollectionAvailability();
    m_notificationObservers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr,
        [this](const HVXNotification&) { appearanceChanged(); }));
}

void HVXPreferencesViewController::appearanceChanged() {
    if (!isViewLoaded()) return;
    if (QWidget* focus = view()->window()->focusWidget()) focus->clearFocus();
    for (QLabel* heading : view()->findChildren<QLabel*>(QStringLiteral("heading")))
        colourHeading(heading);
    HVXThemedView::repaintSubtree(*view());
}

void HVXPreferencesViewController::rebuildSections() {
    if (!m_tableView) return;
    const QSignalBlocker blocker(m_tableView);
    m_tableView->clear();
    m_tableView->addItems(categories());
    m_tableView->setCurrentRow(m_selectedSection);
    showSelectedPage();
}

void HVXPreferencesViewController::showSelectedPage() {
    const QString title = categories().value(m_selectedSection);
    for (int index = 0; index < m_tabView->count(); ++index) {
        if (m_tabView->widget(index)->objectName() == title) m_tabView->setCurrentIndex(index);
    }
}

void HVXPreferencesViewController::makePages() {
    if (showsSpecialEditionSection()) {
        m_specialEditionView = makePage(QStringLiteral("Special Edition"));
        auto* message = new QLabel(m_sources.specialEditionMessage(), m_specialEditionView);
        message->setObjectName(QStringLiteral("specialEditionMessageField"));
        message->setWordWrap(true);
        body(m_specialEditionView)->addWidget(message);
        m_tabView->addWidget(m_specialEditionView);
    }
    for (QWidget* page :
         {makeFeedbackPage(), makeUpdateTagsPage(), makeExportPage(), makeRenamePage(),
          makeKeyNotationPage(), makeTempoPage(), makeAudioPlayerPage(), makeDisplayOptionsPage(),
          makeAboutPage(), makeDebugPage()})
        m_tabView->addWidget(page);
}

QWidget* HVXPreferencesViewController::makePage(const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(10);
    auto* heading = new QLabel(tr(qPrintable(title)), page);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 20));
    colourHeading(heading);
    layout->addWidget(heading);
    layout->addStretch(1);
    return page;
}

QWidget* HVXPreferencesViewController::makeFeedbackPage() {
    QWidget* page = makePage(QStringLiteral("Send Feedback"));
    QBoxLayout* layout = body(page);
    m_feedbackView = new HVXThemeTextView(page);
    m_feedbackView->setObjectName(QStringLiteral("feedbackView"));
    if (const auto font = HVXFonts::shared().font(QStringLiteral("Jost-Medium"), 15))
        m_feedbackView->setFont(*font);
    m_feedbackView->setPlaceholderText(tr("Type your comments in this space."));
    m_feedbackView->setPlainText(m_feedbackMessage);
    layout->addWidget(m_feedbackView, 1);
    connect(m_feedbackView, &QTextEdit::textChanged, this,
            [this] { setFeedbackMessage(m_feedbackView->toPlainText()); });
    auto* buttons = new QHBoxLayout;
    auto* contact = new QPushButton(tr("Contact Us"), page);
    auto* send = new QPushButton(tr("Send Feedback"), page);
    send->setObjectName(QStringLiteral("sendFeedbackButton"));
    send->setEnabled(canSendFeedback());
    connect(this, &HVXPreferencesViewController::feedbackMessageChanged, send,
            [this, send] { send->setEnabled(canSendFeedback()); });
    connect(send, &QPushButton::clicked, this, &HVXPreferencesViewController::sendFeedback);
    connect(contact, &QPushButton::clicked, this, &HVXPreferencesViewController::contactUs);
    buttons->addWidget(contact);
    buttons->addStretch(1);
    buttons->addWidget(send);
    layout->addLayout(buttons);
    auto* elite =
        addCheckBox(layout, tr("Share anonymous track information to improve the analysis"));
    m_binder->bind(elite, HVXEliteKey);
    auto* policy = new QPushButton(tr("Privacy Policy"), page);
    connect(policy, &QPushButton::clicked, this, &HVXPreferencesViewController::visitEliteWebsite);
    layout->addWidget(policy, 0, Qt::AlignLeft);
    return page;
}

QWidget* HVXPreferencesViewController::makeUpdateTagsPage() {
    QWidget* page = makePage(QStringLiteral("Update Tags"));
    QBoxLayout* layout = body(page);
    auto* options = new QWidget(page);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    m_binder->bind(addCheckBox(optionsLayout, tr("Write key and energy into a tag field")),
                   HVXWritesID3TagKey);
    auto* form = makeForm();
    m_binder->bind(addComboBox(form, tr("Text"),
                               {tr("Key"), tr("Key - Tempo"), tr("Key - Energy"), tr("Energy"),
                                tr("Key - Energy number"), tr("Energy number")}),
                   HVXID3TagValueKey);
    m_binder->bind(addComboBox(form, tr("Field"),
                               {tr("Start of Artist"), tr("End of Title"), tr("Start of Comments"),
                                tr("Comments"), tr("Start of Title")}),
                   HVXID3TagOptionKey);
    optionsLayout->addLayout(form);
    m_binder->bind(addCheckBox(optionsLayout, tr("Write the key field")), HVXWritesID3KeyFieldKey);
    m_binder->bind(addCheckBox(optionsLayout, tr("Write the tempo field")),
                   HVXWritesID3TempoFieldKey);
    m_binder->bind(addCheckBox(optionsLayout, tr("Keep existing tempo values")),
                   HVXKeepExistingID3TempoValuesKey);
    m_binder->bind(addCheckBox(optionsLayout, tr("Write energy into the grouping field")),
                   HVXWritesEnergyGroupingFieldKey);
    layout->addWidget(options);
    auto* retag = new QPushButton(retagButtonTitle(), page);
    retag->setObjectName(QStringLiteral("retagButton"));
    auto* progress = new QLabel(page);
    layout->addWidget(retag, 0, Qt::AlignLeft);
    layout->addWidget(progress);
    const auto refresh = [this, options, retag, progress] {
        options->setEnabled(canEditTaggingOptions());
        retag->setEnabled(canRetag());
        retag->setText(retagButtonTitle());
        progress->setText(retagProgressTitle());
    };
    refresh();
    connect(this, &HVXPreferencesViewController::retaggingChanged, page, refresh);
    connect(retag, &QPushButton::clicked, this, &HVXPreferencesViewController::toggleReTagAllFiles);
    return page;
}

QWidget* HVXPreferencesViewController::makeExportPage() {
    QWidget* page = makePage(QStringLiteral("Export Cue Points"));
    QBoxLayout* layout = body(page);
    auto* options = new QWidget(page);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    m_binder->bind(addCheckBox(optionsLayout, tr("Export cue points to Serato")),
                   HVXExportCuePointsToSeratoKey);
    const auto addCollection = [&](const QString& title, QPointer<QLineEdit>& field,
                                   const QString& name) {
        auto* box = addCheckBox(optionsLayout, title);
        box->setObjectName(name + QStringLiteral("Switch"));
        auto* row = new QHBoxLayout;
        field = new QLineEdit(options);
        field->setObjectName(name + QStringLiteral("PathField"));
        field->setReadOnly(true);
        auto* change = new QPushButton(tr("Change..."), options);
        change->setObjectName(name + QStringLiteral("ChangeButton"));
        row->addWidget(field, 1);
        row->addWidget(change);
        optionsLayout->addLayout(row);
        return std::pair{box, change};
    };
    auto [traktor, changeTraktor] = addCollection(tr("Export cue points to Traktor"),
                                                  m_traktorPathField, QStringLiteral("traktor"));
    auto [rekordbox, changeRekordbox] = addCollection(
        tr("Export cue points to Rekordbox"), m_rekordboxPathField, QStringLiteral("rekordbox"));
    m_binder->bind(addCheckBox(optionsLayout, tr("Overwrite existing cue points")),
                   HVXOverwriteExistingCuePointsKey);
    layout->addWidget(options);
    auto* exportButton = new QPushButton(page);
    exportButton->setObjectName(QStringLiteral("reExportButton"));
    auto* progress = new QLabel(page);
    progress->setObjectName(QStringLiteral("reExportProgress"));
    layout->addWidget(exportButton, 0, Qt::AlignLeft);
    layout->addWidget(progress);
    const auto refresh = [this, options, traktor, rekordbox, exportButton, progress] {
        const QSignalBlocker traktorBlocker(traktor);
        const QSignalBlocker rekordboxBlocker(rekordbox);
        traktor->setChecked(traktorCuePointExportEnabled());
        rekordbox->setChecked(rekordboxCuePointExportEnabled());
        options->setEnabled(canEditCuePointOptions());
        exportButton->setEnabled(canExportCuePoints());
        exportButton->setText(reExportCuePointsButtonTitle());
        progress->setText(reExportCuePointsProgressTitle());
    };
    refresh();
    connect(this, &HVXPreferencesViewController::cuePointExportChanged, page, refresh);
    // The paths in use show as the page opens and after a choice that loaded; a choice that
    // failed leaves them as they are.
    const auto showPaths = [this] {
        m_traktorPathField->setText(traktorDBPathString());
        m_rekordboxPathField->setText(rekordboxDBPathString());
    };
    showPaths();
    connect(this, &HVXPreferencesViewController::selectedSectionChanged, page,
            [this, page, showPaths](int row) {
                if (categories().value(row) == page->objectName()) showPaths();
            });
    connect(traktor, &QCheckBox::toggled, this,
            &HVXPreferencesViewController::setTraktorCuePointExportEnabled);
    connect(rekordbox, &QCheckBox::toggled, this,
            &HVXPreferencesViewController::setRekordboxCuePointExportEnabled);
    connect(changeTraktor, &QPushButton::clicked, this,
            &HVXPreferencesViewController::showOpenPanelForTraktorAccess);
    connect(changeRekordbox, &QPushButton::clicked, this,
            &HVXPreferencesViewController::showOpenPanelForRekordboxAccess);
    connect(exportButton, &QPushButton::clicked, this,
            &HVXPreferencesViewController::toggleReExportCuePoints);
    return page;
}

QFileDialog* HVXPreferencesViewController::showOpenPanelForTraktorAccess() {
    auto* panel = new QFileDialog(view()->window());
    panel->setObjectName(QStringLiteral("traktorOpenPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::LookIn,
                        tr("To enable Traktor cue point export, please set the location of your "
                           "collection.nml file."));
    panel->setProxyModel(new TraktorCollectionFilter(panel));
    const QString likely = HVXDJ::HVXTraktorDatabase::pathToMostLikelyActiveTraktorCollectionFile();
    // The folder that holds the versioned Traktor folders: two levels above the collection.
    if (!likely.isEmpty()) panel->setDirectory(QDir::cleanPath(likely + QStringLiteral("/../..")));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::accepted, this, [this, panel] {
        if (!panel->selectedUrls().isEmpty()) traktorFileChosen(panel->selectedUrls().first());
    });
    panel->open();
    return panel;
}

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
    if (!likely.isEmpty()) panel->setDirectoryUrl(QUrl::fromLocalFile(likely));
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
    auto* rename = addCheckBox(layout, tr("Automatically rename files"));
    rename->setObjectName(QStringLiteral("renameSwitch"));
    m_binder->bind(rename, HVXAutomaticallyRenameFilesKey);
    connect(rename, &QCheckBox::toggled, this, &HVXPreferencesViewController::changeFileRenaming);
    auto* form = makeForm();
    QStringList formats;
    for (int format = 0; format < 6; ++format)
        formats.append(HVXAnalyticsClient::renamingFormatLabel(format));
    m_binder->bind(addComboBox(form, tr("Format"), formats), HVXFileRenamingFormatKey);
    layout->addLayout(form);
    return page;
}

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
    keep->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(keep);
    buttons->addWidget(turnOff);
    layout->addLayout(buttons);
    connect(turnOff, &QPushButton::clicked, this,
            [this] { closeFileRenamingWarningSheet(kTurnRenamingOffResult); });
    connect(keep, &QPushButton::clicked, this,
            [this] { closeFileRenamingWarningSheet(kKeepRenamingResult); });
    connect(sheet, &QDialog::rejected, this,
            [this] { defaults().setBool(HVXAutomaticallyRenameFilesKey, false); });
    return sheet;
}

void HVXPreferencesViewController::changeFileRenaming(bool on) {
    if (!on || !m_warningWindow) return;
    static_cast<QDialog*>(m_warningWindow.data())->open();
}

void HVXPreferencesViewController::closeFileRenamingWarningSheet(int result) {
    if (m_warningWindow) static_cast<QDialog*>(m_warningWindow.data())->done(result);
    if (result != kKeepRenamingResult) defaults().setBool(HVXAutomaticallyRenameFilesKey, false);
}

QWidget* HVXPreferencesViewController::makeKeyNotationPage() {
    QWidget* page = makePage(QStringLiteral("Key Notation"));
    QBoxLayout* layout = body(page);
    auto* form = makeForm();
    // The long names (options 1 and 2) become the short ones at every start: not offered.
    auto* notation = new QComboBox;
    notation->addItem(tr("Keywheel (8A)"), int(HVXKeyNotationKeywheel));
    notation->addItem(tr("Flat (A\u266D)"), int(HVXKeyNotationFlatShort));
    notation->addItem(tr("Sharp (G\u266F)"), int(HVXKeyNotationSharpShort));
    form->addRow(tr("Keys"), notation);
    m_binder->bind(notation, HVXKeyViewOptionKey);
    layout->addLayout(form);
    m_binder->bind(addCheckBox(layout, tr("Pad Keywheel keys with zero (08A)")),
                   HVXPadKeywheelKeysWithZeroKey);
    return page;
}

QWidget* HVXPreferencesViewController::makeTempoPage() {
    QWidget* page = makePage(QStringLiteral("Tempo"));
    QBoxLayout* layout = body(page);
    auto* form = makeForm();
    auto* minimum = new QSpinBox(page);
    minimum->setObjectName(QStringLiteral("minimumTempo"));
    minimum->setRange(kMinimumTempoLowerLimit, kMinimumTempoUpperLimit);
    auto* maximum = new QSpinBox(page);
    maximum->setObjectName(QStringLiteral("maximumTempo"));
    maximum->setRange(kMaximumTempoLowerLimit, kMaximumTempoUpperLimit);
    form->addRow(tr("Minimum tempo"), minimum);
    form->addRow(tr("Maximum tempo"), maximum);
    m_binder->bind(addComboBox(form, tr("Precision"), {tr("128"), tr("128.0"), tr("128.00")}),
                   HVXTempoPrecisionKey);
    layout->addLayout(form);
    m_binder->bind(addCheckBox(layout, tr("Fold tempos into this range")), HVXAdjustTempoKey);
    const auto show = [this, minimum, maximum] {
        const QSignalBlocker minimumBlocker(minimum);
        const QSignalBlocker maximumBlocker(maximum);
        minimum->setValue(minimumTempo());
        maximum->setValue(maximumTempo());
    };
    show();
    connect(this, &HVXPreferencesViewController::tempoRangeChanged, page, show);
    connect(minimum, &QSpinBox::valueChanged, this, &HVXPreferencesViewController::setMinimumTempo);
    connect(maximum, &QSpinBox::valueChanged, this, &HVXPreferencesViewController::setMaximumTempo);
    return page;
}

QWidget* HVXPreferencesViewController::makeAudioPlayerPage() {
    QWidget* page = makePage(QStringLiteral("Audio Player"));
    QBoxLayout* layout = body(page);
    auto* form = makeForm();
    m_binder->bind(addComboBox(form, tr("Opening a song"), {tr("Plays it"), tr("Only loads it")}),
                   HVXAutoplayOptionKey);
    layout->addLayout(form);
    m_binder->bind(addCheckBox(layout, tr("Start tracks at their first beat")),
                   HVXStartsTrackWithOffsetKey);
    return page;
}

QWidget* HVXPreferencesViewController::makeDisplayOptionsPage() {
    QWidget* page = makePage(QStringLiteral("Display Options"));
    QBoxLayout* layout = body(page);
    auto* dark = addCheckBox(layout, tr("Dark look"));
    dark->setObjectName(QStringLiteral("darkModeSwitch"));
    m_binder->bind(dark, HVXDarkModeEnabledKey);
    m_binder->bind(addCheckBox(layout, tr("Show key segments in the editor")),
                   HVXShowKeySegmentsKey);
    m_binder->bind(addCheckBox(layout, tr("Show energy segments in the editor")),
                   HVXShowEnergySegmentsKey);
    m_binder->bind(addCheckBox(layout, tr("Draw cue points on waveforms")),
                   HVXDrawCuePointsOnWaveformsKey);
    m_binder->bind(addCheckBox(layout, tr("Show audio quality warnings")),
                   HVXShowAudioQualityWarningsKey);
    m_binder->bind(addCheckBox(layout, tr("Ask before moving songs between collections")),
                   HVXShowSongDragDialogKey);
    return page;
}

QWidget* HVXPreferencesViewController::makeAboutPage() {
    QWidget* page = makePage(QStringLiteral("About"));
    QBoxLayout* layout = body(page);
    m_versionTextField = new QLabel(page);
    m_versionTextField->setObjectName(QStringLiteral("versionTextField"));
    m_copyrightTextField = new QLabel(page);
    m_copyrightTextField->setObjectName(QStringLiteral("copyrightTextField"));
    layout->addWidget(m_versionTextField);
    layout->addWidget(m_copyrightTextField);
    const HVXBundleInfo& bundle = HVXBundleInfo::mainBundle();
    m_versionTextField->setText(tr("Version %1").arg(bundle.verboseVersion(false, 0)));
    // The owner sentence usually opens with the word already.
    const QString owner = bundle.copyrightWithOwner();
    m_copyrightTextField->setText(
        owner.startsWith(QStringLiteral("Copyright")) ? owner : tr("Copyright %1").arg(owner));
    return page;
}

QWidget* HVXPreferencesViewController::makeDebugPage() {
    QWidget* page = makePage(QStringLiteral("Debug"));
    QBoxLayout* layout = body(page);
    m_binder->bind(addCheckBox(layout, tr("Log analysis requests")), HVXLogJSONRequestsKey);
    auto* reveal = new QPushButton(tr("Show Analysis Logs"), page);
    connect(reveal, &QPushButton::clicked, this, &HVXPreferencesViewController::revealAnalysisLogs);
    layout->addWidget(reveal, 0, Qt::AlignLeft);
    return page;
}
