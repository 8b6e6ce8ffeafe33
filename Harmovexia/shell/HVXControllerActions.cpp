// What the main window's menus, start page, drops and look ask of the controller.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "HVXAudioMessageView.h"
#include "HVXController.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/import/HVXiTunesPlaylistWindowController.h"
#include "Harmovexia/pasteboard/HVXPasteboardTypes.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/shell/info/HVXTutorialController.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXMainContentView.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXSaveFile.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "update/HVXUpdateManager.h"

namespace {

constexpr int kTutorialPageDelayMs = 200;
const QString kCommunityWebsite = QStringLiteral("https://community.harmovexia.com/");
const QString kCaptureFileName = QStringLiteral("hvx-capture.pdf");
const QString kStartPageScheme = QStringLiteral("hvx");
const QString kPersonalizeAction = QStringLiteral("personalize");

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// The action a start-page link names: the last path component after "hvx:".
QString startPageAction(const QUrl& url) {
    // For "hvx:tagedit" the text left is "tagedit". The query and fragment are removed first, so a
    // slash inside them cannot be taken for a path separator.
    const QString specifier =
        url.toString(QUrl::RemoveScheme | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Empty sections are skipped, so "hvx:tagedit/" still gives "tagedit" and not an empty name.
    return specifier.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// The panel a start-page action shows: the preferences' link is named after its tab's title.
QString startPagePanel(const QString& action) {
    // Any other action comes back unchanged, so an action that opens no panel simply equals no
    // panel's identifier.
    return action == kPersonalizeAction ? HVXPreferencesPanel : action;
}

// Canonical paths have links and ".." resolved, so neither can lead out of the folder unnoticed.
// They are empty for a path that does not exist, which gives false. The slash added to the root
// keeps a sibling out: with root "/themes/dark", "/themes/darker/a.html" is not inside. The folder
// itself does not count as inside either.
bool isInsideFolder(const QString& path, const QString& folder) {
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

}  // namespace

// Brings one menu item up to date, chosen by its object name. Families of items share a name
// prefix and carry their own value in the action's data. The item is enabled first, so one
// disabled by an earlier call recovers unless its branch disables it again.
void HVXController::validateMenuItem(QAction& item) {
    const QString name = item.objectName();
    item.setEnabled(true);
    if (name.startsWith(QStringLiteral("setViewOption"))) {
        // The check mark follows the stored setting, not the last click: with 2 stored, the item
        // whose data is 2 is checked and its siblings are unchecked.
        item.setChecked(item.data().toLongLong() == defaults().integerForKey(HVXKeyViewOptionKey));
    } else if (name.startsWith(QStringLiteral("setTempoPrecision"))) {
        item.setChecked(item.data().toLongLong() == defaults().integerForKey(HVXTempoPrecisionKey));
    } else if (name.startsWith(QStringLiteral("jumpToPlayerSection"))) {
        // A section that cannot be jumped to is hidden. One that can be is still shown in the
        // other panels, but greyed out there.
        const bool visible = m_playerHooks->canJumpToPlayerSection(item.data().toInt());
        item.setVisible(visible);
        item.setEnabled(visible && browsePanelIsVisible());
    } else if (name == QStringLiteral("checkForUpdates")) {
        const bool checking = HVXUpdateManager::sharedManager().isUpdateInProgress();
        item.setText(checking ? tr("Update Checking in Progress") : tr("Check for Updates"));
        item.setEnabled(!checking);
    } else if (name == QStringLiteral("toggleAnalysis") && m_analysis) {
        item.setText(m_analysis->analyzeButtonTitle());
    }
}

void HVXController::setViewOption(int tag) {
    // The order must match the menu's tags, as the tag is the index: tag 2 is logged as "Sharp". A
    // tag outside 0 to 5 is stored and reloads the table, but is not logged.
    static const QStringList labels{"Keywheel",    "Flat",         "Sharp",
                                    "MusicalFlat", "MusicalSharp", "Count"};
    defaults().setInteger(HVXKeyViewOptionKey, tag);
    if (tag >= 0 && tag < labels.size())
        HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Change Key View"),
                                                     labels[tag]);
    m_playerHooks->reloadSongTable();
}

void HVXController::setTempoPrecision(int tag) {
    // Stored before the reload, so that whatever reads the setting while the table reloads finds
    // the new value.
    defaults().setInteger(HVXTempoPrecisionKey, tag);
    m_playerHooks->reloadSongTable();
}

// Each page's object name is its panel identifier. The answer is empty while there is no tab view
// or no current page.
QString HVXController::selectedPanel() const {
    return m_tabView && m_tabView->currentWidget() ? m_tabView->currentWidget()->objectName()
                                                   : QString();
}

// Null for an identifier without a page. The preferences have none until they are first shown, and
// showPreferencesPanel relies on this answer to know when to make it.
QWidget* HVXController::panel(const QString& identifier) const {
    for (int index = 0; m_tabView && index < m_tabView->count(); ++index)
        if (m_tabView->widget(index)->objectName() == identifier) return m_tabView->widget(index);
    return nullptr;
}

// An identifier without a page leaves the current panel showing.
void HVXController::selectPanel(const QString& identifier) {
    if (QWidget* page = panel(identifier)) m_tabView->setCurrentWidget(page);
}

void HVXController::showCollectionsPanel() {
    // Asked before anything changes, because the user may cancel the switch and stay with the tag
    // edits.
    if (!checkForUnsavedTagChanges()) {
        // The tabs show the tag editor again.
        updateThemeTabSelection();
        return;
    }
    selectPanel(HVXBrowsePanel);
    // Must follow selectPanel, since it marks the tab of whichever panel is current at that
    // moment.
    updateThemeTabSelection();
    HVXAnalyticsClient::sharedClient().logPage(QStringLiteral("Analyze and Browse"));
    updateAppearance(HVXAppearance::usingDarkMode());
}

void HVXController::showTagCleanupPanel() {
    QWidget* page = panel(HVXTagEditPanel);
    // The empty layout is the sign that the tag editor has not been made yet, so it is made on the
    // first visit and kept afterwards. The page and its layout must exist by then. No question
    // about unsaved edits is needed, as this switch leads to the tag editor and not away from it.
    if (page->layout()->isEmpty()) page->layout()->addWidget(makeTagCleanupView());
    selectPanel(HVXTagEditPanel);
    updateThemeTabSelection();
    HVXAnalyticsClient::sharedClient().logPage(QStringLiteral("Edit File Tags"));
    updateAppearance(HVXAppearance::usingDarkMode());
}

void HVXController::showPreferencesPanel() {
    if (!checkForUnsavedTagChanges()) {
        // The tabs show the tag editor again.
        updateThemeTabSelection();
        return;
    }
    if (!panel(HVXPreferencesPanel)) {
        auto* page = new QWidget;
        // The name is what panel() searches for. Without it the page would not be found or
        // selected, and another would be made on the next visit.
        page->setObjectName(HVXPreferencesPanel);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makePreferencesView());
        m_tabView->addWidget(page);
    }
    preferencesWillShow();
    selectPanel(HVXPreferencesPanel);
    updateThemeTabSelection();
    // With no preferences controller there is no current page to name, so a fixed name is logged.
    HVXAnalyticsClient::sharedClient().logPage(m_preferences ? m_preferences->currentPage()
                                                             : QStringLiteral("Personalize"));
}

void HVXController::updateThemeTabSelection() {
    selectStartPageTab(selectedPanel());
    m_contents->resortSubviews();
}

// Marks the link of the shown panel in bold and underlined, and sets every other "hvx:" link back
// to plain, which also clears the previous mark. With "preferences" selected, the link
// "hvx:personalize" is marked, because startPagePanel maps its action to that identifier.
void HVXController::selectStartPageTab(const QString& identifier) {
    if (!m_topWebView) return;
    QTextDocument* page = m_topWebView->document();
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            const QUrl link(format.anchorHref());
            // Plain text and links of other schemes keep the look the page gave them.
            if (!format.isAnchor() || link.scheme() != kStartPageScheme) continue;
            const bool selected = startPagePanel(startPageAction(link)) == identifier;
            QTextCharFormat mark;
            mark.setFontUnderline(selected);
            mark.setFontWeight(selected ? QFont::Bold : QFont::Normal);
            QTextCursor cursor(page);
            // The first call sets the anchor and the second extends the selection: a fragment at
            // position 10 with length 4 is selected from 10 up to, but not including, 14.
            cursor.setPosition(fragment.fragment().position());
            cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(),
                               QTextCursor::KeepAnchor);
            // Merging changes just the underline and weight; the link's address and colours stay,
            // so it still works when clicked.
            cursor.mergeCharFormat(mark);
        }
    }
}

void HVXController::goToAnalysisQueue() {
    showCollectionsPanel();
    if (m_collections) m_collections->selectAnalysisFolder();
}

// Finds the library by identity among the listed collections and selects that very entry. If the
// library is not in the list, the selection stays as it was.
void HVXController::goToLibrary() {
    showCollectionsPanel();
    if (!m_collections) return;
    const std::shared_ptr<HVXDataCollection> library = m_collections->libraryCollection();
    for (const HVXArrayController::Object& item : m_collections->arrangedObjects()) {
        if (library && item.get() == library.get()) {
            m_collections->setSelectedObjects({item});
            return;
        }
    }
}

void HVXController::focusSearchField() {
    // Stays in the tag editor instead of switching to the browse panel, which could bring up the
    // question about unsaved edits.
    if (tagPanelIsVisible()) {
        // The tag editor's own search (its answer to the search-tags command).
        if (m_tagCleanupViewController) m_tagCleanupViewController->focusSearchField();
        return;
    }
    showCollectionsPanel();
    if (auto* search = panel(HVXBrowsePanel)->findChild<QLineEdit*>(QStringLiteral("searchField")))
        search->setFocus(Qt::ShortcutFocusReason);
}

// Does nothing before setAnalysisController, or once the queue is gone, as the guarded pointer is
// then null. The same holds for the three methods that follow.
void HVXController::toggleAnalysis() {
    if (m_analysis) m_analysis->toggleAnalysis();
}

void HVXController::addFiles() {
    if (m_analysis) m_analysis->addFiles(m_window.get());
}

void HVXController::showAddFilesDialog() {
    if (m_analysis) m_analysis->showAddFilesDialog(m_window.get());
}

void HVXController::importFromiTunes() {
    if (m_analysis) m_analysis->importFromiTunes(m_window.get());
}

void HVXController::showTutorialPanel() {
    // Below the start page's rectangle (right edge - 450, 20, 95 x 45).
    const QPoint below(m_contents->width() - 450, 20 + 45);
    // With a content width of 1100 the point is (650, 65). It is taken as a position in the web
    // view, then mapped to the screen for the popover.
    m_tutorialPopover->move(m_topWebView->mapToGlobal(below));
    m_tutorialPopover->show();
    HVXAnalyticsClient::sharedClient().logPage(QStringLiteral("Read Tutorial"));
}

void HVXController::showTutorialPage(int topic) {
    // The timer is tied to the controller, so nothing runs if the controller is destroyed during
    // the delay. The popover is shown before the topic is chosen.
    QTimer::singleShot(kTutorialPageDelayMs, this, [this, topic] {
        showTutorialPanel();
        HVXTutorialController::sharedController().selectTopic(topic);
    });
}

void HVXController::showSoftwareTitles() {
    QUrl titles(HVXBundleInfo::mainBundle().websiteURL());
    // Replaces the whole path of the website's address and keeps its scheme and host.
    titles.setPath(QStringLiteral("/velmora/"));
    HVXWebPage::open(titles, m_window.get());
}

void HVXController::visitWebsite() {
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit HVX Website"));
    HVXWebPage::open(QUrl(HVXBundleInfo::mainBundle().websiteURL()), m_window.get());
}

void HVXController::visitCommunityWebsite() {
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit Community Website"),
                                                 QStringLiteral("Menu Item"));
    HVXWebPage::open(QUrl(kCommunityWebsite), m_window.get());
}

void HVXController::visitDownloadWebsite() {
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit Download Website"));
    QUrl downloads(HVXBundleInfo::mainBundle().websiteURL());
    downloads.setPath(QStringLiteral("/downloads.aspx"));
    HVXWebPage::open(downloads, m_window.get());
}

void HVXController::startPageLoaded() {
    m_topWebView->show();
    HVXAnalyticsClient::sharedClient().logPage(QStringLiteral("Analyze and Browse"));
    updateThemeTabSelection();
}

void HVXController::startPageLinkClicked(const QUrl& clicked) {
    // A link without a scheme is completed from the page's own address first, as the tests below
    // go by the scheme.
    const QUrl url = clicked.isRelative() ? m_topWebView->source().resolved(clicked) : clicked;
    if (url.scheme() == kStartPageScheme) {
        static const QHash<QString, void (HVXController::*)()> actions{
            {HVXBrowsePanel, &HVXController::showCollectionsPanel},
            {HVXTagEditPanel, &HVXController::showTagCleanupPanel},
            {QStringLiteral("tutorial"), &HVXController::showTutorialPanel},
            {kPersonalizeAction, &HVXController::showPreferencesPanel},
            {QStringLiteral("software"), &HVXController::showSoftwareTitles},
        };
        // An action not in the table yields a null member pointer and is ignored. The return below
        // keeps every "hvx:" link from reaching the browser.
        if (const auto action = actions.value(startPageAction(url))) (this->*action)();
        return;
    }
    if (url.isLocalFile()) {
        // Without a current theme there is no folder to compare with, so every local file is
        // refused.
        const std::shared_ptr<HVXTheme>& theme = themeManager().currentTheme();
        if (theme && isInsideFolder(url.toLocalFile(), theme->path()))
            m_topWebView->setSource(url, QTextDocument::HtmlResource);
        else
            HVXLog(QStringLiteral("start page: %1 is outside the theme and not loaded")
                       .arg(url.toString()));
        return;
    }
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit Community Website"),
                                                 QStringLiteral("Button"));
    HVXWebPage::open(url, m_window.get());
}

Qt::DropAction HVXController::draggingEntered(const QMimeData& data) {
    // Refused before the panel or the selection is touched, so such a drag leaves the window as it
    // was.
    if (data.hasFormat(HVXSongDragType)) return Qt::IgnoreAction;
    if (!m_collections ||
        (!m_collections->isUserCollectionSelected() && !m_collections->isLibrarySelected()))
        goToAnalysisQueue();
    // Comes after the switch, so the browse panel may already be showing even though the drag is
    // refused for want of a queue.
    if (!m_analysis) return Qt::IgnoreAction;
    return m_analysis->validateDrop(data, false) == HVXAnalysisController::DragOperation::Copy
               ? Qt::CopyAction
               : Qt::IgnoreAction;
}

bool HVXController::performDragOperation(const QMimeData& data) {
    return m_analysis && m_analysis->handleDrop(data);
}

void HVXController::draggingExited() {
    // The signal is the queue's own, emitted here on its behalf so that its listeners learn that
    // the drag has left.
    if (m_analysis) emit m_analysis->tableHoverChanged(false);
}

void HVXController::updateSongEditorHeight() {
    const HVXHookSongEditor* editor = m_playerHooks->songEditor();
    const std::shared_ptr<HVXDataSong> song = editor ? editor->dataSong() : nullptr;
    if (!song) return;
    // A lane needs both its setting and segments in the song. That gives 186 with neither lane,
    // 208 with one of them, as the energy lane's 22 equals the key lane's share, and 230 with
    // both. Without an editor or a song the height stays as it was.
    double height = defaults().boolForKey(HVXShowKeySegmentsKey) && !song->keySegments().isEmpty()
                        ? kSongEditorHeightWithKeyLane
                        : kSongEditorHeight;
    if (defaults().boolForKey(HVXShowEnergySegmentsKey) && !song->energySegments().isEmpty())
        height += kEnergyLaneHeight;
    m_songEditorContainer->setFixedHeight(int(height));
    // The jump items are validated again here, so their visibility follows the song and lanes now
    // shown.
    for (QAction* item : std::as_const(m_actions))
        if (item->objectName().startsWith(QStringLiteral("jumpToPlayerSection")))
            validateMenuItem(*item);
}

// A fixed height sets the minimum and maximum alike, so the maximum is the height last asked for,
// even before the layout has applied it.
int HVXController::songEditorHeight() const { return m_songEditorContainer->maximumHeight(); }

QString HVXController::toggleFullScreenMenuTitle() const {
    return m_window && m_window->isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen");
}

void HVXController::toggleFullScreen() {
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
}

QString HVXController::captureScreen() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = QDir(desktop).filePath(kCaptureFileName);
    HVXSaveFile file(path);
    // The folder is created if it is missing, before the file is opened in it.
    if (!QDir().mkpath(desktop) || !file.open(QIODevice::WriteOnly)) {
        HVXLog(QStringLiteral("capture not written: %1").arg(path));
        return {};
    }
    {
        // The inner block ends the painter first and then the writer, in reverse order of
        // declaration. Both must be finished before the commit, because the writer completes the
        // PDF when it is destroyed.
        QPdfWriter writer(&file);
        // At 72 dots per inch one device unit is one point. Content of 1100 x 720 pixels therefore
        // fills a page of 1100 x 720 points exactly, with no margins to shift or cut it.
        writer.setResolution(72);
        writer.setPageMargins({});
        writer.setPageSize(QPageSize(m_contents->size(), QPageSize::Point));
        QPainter painter(&writer);
        m_contents->render(&painter);
    }
    if (!file.commit()) {
        HVXLog(QStringLiteral("capture not written: %1").arg(path));
        return {};
    }
    return path;
}

HVXUndoManager& HVXController::windowWillReturnUndoManager() {
    HVXHookSongEditor* editor = m_playerHooks->songEditor();
    // Asking the editor for its undo manager may lead back into this method. The flag makes such
    // an inner call pass over the editor and take the answers further down, which prevents endless
    // recursion.
    if (editor && browsePanelIsVisible() && !m_undoManagerRecursionFlag) {
        m_undoManagerRecursionFlag = true;
        HVXUndoManager* manager = editor->undoManager();
        m_undoManagerRecursionFlag = false;
        if (manager) return *manager;
    }
    // The tag editor's cell edits.
    if (tagPanelIsVisible() && m_tagCleanupViewController)
        return m_tagCleanupViewController->tableViewController().undoManager();
    // Made anew on each call that gets this far, so nothing registered with an earlier one can be
    // undone. This destroys the previous one, so callers must not keep the returned reference.
    m_emptyUndoManager = std::make_unique<HVXUndoManager>();
    return *m_emptyUndoManager;
}

QString HVXController::appName() { return QCoreApplication::applicationName(); }

QString HVXController::appVersion() { return QStringLiteral("10.3.0.4828"); }

QString HVXController::importMenuItemTitle() const {
    // The program's name is filled in after translation, so each translation has to keep the %1.
    return tr("Import from %1...").arg(HVXiTunesPlaylistWindowController::musicAppName());
}
