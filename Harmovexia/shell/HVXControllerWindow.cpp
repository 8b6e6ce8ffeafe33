// The main window: start page, panels and menus.
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <utility>

#include "HVXAudioMessageView.h"
#include "HVXController.h"
#include "HVXControlsKeepSpace.h"
#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/AddFilesButton.h"
#include "Harmovexia/theme/HVXAudioControlsView.h"
#include "Harmovexia/theme/HVXMainContentView.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "update/HVXUpdateManager.h"

namespace {

// The start page has a fixed height and both of its scroll bars are switched off, so a page laid
// out taller than this many pixels is not visible in full.
constexpr int kStartPageHeight = 64;
constexpr QSize kBarButtonSize(110, 28);
constexpr QSize kVolumeButtonSize(30, 28);

// The key notations offered, by "key view option": the long names (1 and 2) do not survive a
// restart, so they are not offered.
const std::pair<int, const char*> kKeyNotationTitles[] = {
    {0, "Keywheel"}, {3, "Flat"}, {4, "Sharp"}};
// The position in this array is the tag given to setTempoPrecision and the end of the action's
// name: "One Decimal" has tag 1 and the name "setTempoPrecision1". Putting a title in between
// shifts the tags of the titles after it.
const char* const kTempoPrecisionTitles[] = {"Whole Numbers", "One Decimal", "Two Decimals"};

// Makes an empty page without a parent; the stacked widget it is added to takes ownership. The
// layout has to stay a QVBoxLayout, because buildBrowsePanel casts it back to that type.
QWidget* panelPage(const QString& identifier) {
    auto* page = new QWidget;
    page->setObjectName(identifier);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return page;
}

}  // namespace

// Creates the window first and the menus last: buildMenus needs the window for its menu bar, and
// its playback commands call m_playerHooks, which is made here before them. The content widgets
// start without a parent and come to belong to the window through the layouts and
// setCentralWidget.
void HVXController::buildWindow() {
    m_window = std::make_unique<HVXMainWindow>();
    m_window->setWindowTitle(appName());
    m_window->resize(kDefaultWindowSize);
    // The window's close request and the Quit menu item both end in requestQuit, so there is one
    // way out to maintain.
    m_window->closeRequested = [this] { requestQuit(); };
    m_window->setAcceptDrops(true);
    // The filter receives the drag, drop and window state events of the window before the window
    // does; see eventFilter. Without setAcceptDrops above, Qt would send it no drag events.
    m_window->installEventFilter(this);
    m_playerHooks = std::make_unique<HVXPlayerHooks>();
    // The hooks get a callback and not a value, so they can ask which panel is showing at the time
    // they need it.
    m_playerHooks->setBrowsePanelIsVisible([this] { return browsePanelIsVisible(); });

    m_contents = new HVXMainContentView;
    auto* layout = new QVBoxLayout(m_contents);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topWebView = new HVXThemeWebView;
    m_topWebView->setObjectName(QStringLiteral("topWebView"));
    m_topWebView->setFixedHeight(kStartPageHeight);
    m_topWebView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_topWebView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A hidden widget takes no room in the layout, so the tab view has the full height until the
    // start page is shown.
    m_topWebView->hide();
    connect(m_topWebView, &QTextBrowser::sourceChanged, this, &HVXController::startPageLoaded);
    connect(m_topWebView, &HVXThemeWebView::linkClicked, this,
            &HVXController::startPageLinkClicked);
    layout->addWidget(m_topWebView);
    m_tabView = new QStackedWidget;
    m_tabView->setObjectName(QStringLiteral("tabView"));
    // The first page added to a stacked widget becomes its current one, so the window opens on the
    // browse panel. Adding another page before it would change that.
    m_tabView->addWidget(buildBrowsePanel());
    m_tabView->addWidget(panelPage(HVXTagEditPanel));
    // Only the tab view has a stretch factor here, so it takes up the height left by the fixed
    // start page.
    layout->addWidget(m_tabView, 1);
    buildInformationPanels(*layout);
    m_window->setCentralWidget(m_contents);
    m_tutorialPopover = buildTutorialPopover();
    buildMenus();
}

// Stacks the controls bar, the song editor container, the browse pane and the audio message view
// from top to bottom. The browse pane is the one with a stretch factor, so it grows with the
// window.
QWidget* HVXController::buildBrowsePanel() {
    QWidget* page = panelPage(HVXBrowsePanel);
    // The cast holds because panelPage installs a QVBoxLayout on each page it makes.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    // The audio controls bar: the queue's buttons, the status line and the player's volume.
    auto* controls = new HVXAudioControlsView;
    controls->setObjectName(QStringLiteral("audioControlsView"));
    auto* bar = new QHBoxLayout(controls);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    auto* addButton = new AddFilesButton;
    addButton->setObjectName(QStringLiteral("addFilesButton"));
    addButton->addFilesCell().setTitle(tr("Add Files"));
    addButton->setFixedSize(kBarButtonSize);
    connect(addButton, &QAbstractButton::clicked, this, &HVXController::showAddFilesDialog);
    bar->addWidget(addButton);
    // Kept in a member, unlike the add button, so that its title can follow the state of the
    // analysis; it starts with the idle title.
    m_analyzeButton = new HVXCellButton(std::make_unique<GradientButtonCell>());
    m_analyzeButton->setObjectName(QStringLiteral("analyzeButton"));
    m_analyzeButton->cellAs<GradientButtonCell>().setTitle(
        HVXAnalysisController::idleAnalyzeButtonTitle());
    m_analyzeButton->setFixedSize(kBarButtonSize);
    connect(m_analyzeButton, &QAbstractButton::clicked, this, &HVXController::toggleAnalysis);
    bar->addWidget(m_analyzeButton);
    m_statusLine = new QLabel;
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    // The stretch makes the status line fill the middle of the bar, which pushes the volume button
    // to the right edge.
    bar->addWidget(m_statusLine, 1);
    bar->addWidget(HVXVolumeButton::forSetting(HVXVolumeKey, kVolumeButtonSize));
    layout->addWidget(controls);
    m_songEditorContainer = new QWidget;
    m_songEditorContainer->setObjectName(QStringLiteral("songEditorContainer"));
    m_songEditorContainer->setLayout(new QVBoxLayout);
    m_songEditorContainer->layout()->setContentsMargins(0, 0, 0, 0);
    // The container is empty at this point and hidden, so it leaves no gap between the bar and the
    // browse pane.
    m_songEditorContainer->hide();
    layout->addWidget(m_songEditorContainer);
    // With a makeBrowsePane hook its widget takes the pane's place and m_browsePane is not
    // assigned here, so code that uses m_browsePane has to allow for that.
    if (m_hooks.makeBrowsePane) {
        layout->addWidget(m_hooks.makeBrowsePane(), 1);
    } else {
        m_browsePane = new HVXBrowsePaneView;
        m_browsePane->setObjectName(QStringLiteral("browsePane"));
        layout->addWidget(m_browsePane, 1);
    }
    m_audioMessageView = new HVXAudioMessageView;
    layout->addWidget(m_audioMessageView);
    return page;
}

// Makes one menu item and records it in m_actions under its name, which is also its object name.
// Names should therefore be unique and stay stable: eventFilter, for one, looks up
// "toggleFullScreen" by this text.
QAction* HVXController::addAction(QMenu& menu, const QString& name, const QString& title,
                                  std::function<void()> run, const QKeySequence& shortcut) {
    QAction* item = menu.addAction(title);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    // With this context the shortcut works while any window of the application is active, not just
    // the one that holds the menu bar.
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, std::move(run));
    m_actions.insert(name, item);
    return item;
}

void HVXController::buildMenus() {
    QMenuBar* bar = m_window->menuBar();
    // Each top-level menu is made through this helper, which validates its items every time it is
    // about to open. The list from actions() also holds separators and the entries of submenus, so
    // validateMenuItem has to cope with those as well.
    auto menu = [this, bar](const QString& title) {
        QMenu* added = bar->addMenu(title);
        connect(added, &QMenu::aboutToShow, this, [this, added] {
            for (QAction* item : added->actions()) validateMenuItem(*item);
        });
        return added;
    };

    QMenu* file = menu(tr("&File"));
    addAction(
        *file, "showAddFilesDialog", tr("Add Files..."), [this] { showAddFilesDialog(); },
        QKeySequence::Open);
    addAction(
        *file, "addFiles", tr("Add Files or Folders..."), [this] { addFiles(); },
        QKeySequence(tr("Ctrl+Shift+O")));
    addAction(*file, "importFromiTunes", importMenuItemTitle(), [this] { importFromiTunes(); });
    file->addSeparator();
    addAction(*file, "captureScreen", tr("Capture Window as PDF"), [this] { captureScreen(); });
    file->addSeparator();
    addAction(
        *file, "quit", tr("Quit"), [this] { requestQuit(); }, QKeySequence::Quit);

    QMenu* edit = menu(tr("&Edit"));
    // Undo and redo ask for the undo manager when they are triggered, not when the menu is built.
    addAction(
        *edit, "undo", tr("Undo"), [this] { windowWillReturnUndoManager().undo(); },
        QKeySequence::Undo);
    addAction(
        *edit, "redo", tr("Redo"), [this] { windowWillReturnUndoManager().redo(); },
        QKeySequence::Redo);
    edit->addSeparator();
    addAction(
        *edit, "focusSearchField", tr("Find"), [this] { focusSearchField(); }, QKeySequence::Find);

    QMenu* view = menu(tr("&View"));
    addAction(
        *view, "showCollectionsPanel", tr("Analyze and Browse"), [this] { showCollectionsPanel(); },
        QKeySequence(tr("Ctrl+1")));
    addAction(
        *view, "showTagCleanupPanel", tr("Edit File Tags"), [this] { showTagCleanupPanel(); },
        QKeySequence(tr("Ctrl+2")));
    addAction(
        *view, "showPreferencesPanel", tr("Preferences..."), [this] { showPreferencesPanel(); },
        QKeySequence(tr("Ctrl+,")));
    view->addSeparator();
    addAction(
        *view, "goToAnalysisQueue", tr("Go to Analysis Queue"), [this] { goToAnalysisQueue(); },
        QKeySequence(tr("Ctrl+Shift+A")));
    addAction(
        *view, "goToLibrary", tr("Go to Library"), [this] { goToLibrary(); },
        QKeySequence(tr("Ctrl+Shift+L")));
    view->addSeparator();
    // Submenus are added to the View menu directly and not through the helper above, so each needs
    // its own aboutToShow connection to have its items validated.
    QMenu* notation = view->addMenu(tr("Key Notation"));
    for (const auto& [tag, title] : kKeyNotationTitles) {
        // The tag goes into the action's name, its data and its handler alike: "Flat" becomes
        // "setViewOption3" and calls setViewOption(3). The tag is captured by value because the
        // loop variable is gone when the handler runs.
        QAction* item = addAction(*notation, QStringLiteral("setViewOption%1").arg(tag), tr(title),
                                  [this, tag] { setViewOption(tag); });
        // Qt flips the check mark of a checkable item when it is triggered, and no action group
        // clears the others. The validation before the menu opens is the step here that can bring
        // the marks in line with the setting.
        item->setCheckable(true);
        item->setData(tag);
    }
    connect(notation, &QMenu::aboutToShow, this, [this, notation] {
        for (QAction* item : notation->actions()) validateMenuItem(*item);
    });
    QMenu* precision = view->addMenu(tr("Tempo Precision"));
    for (int tag = 0; tag < int(std::size(kTempoPrecisionTitles)); ++tag) {
        QAction* item =
            addAction(*precision, QStringLiteral("setTempoPrecision%1").arg(tag),
                      tr(kTempoPrecisionTitles[tag]), [this, tag] { setTempoPrecision(tag); });
        item->setCheckable(true);
        item->setData(tag);
    }
    connect(precision, &QMenu::aboutToShow, this, [this, precision] {
        for (QAction* item : precision->actions()) validateMenuItem(*item);
    });
    view->addSeparator();
    // The title given here is only the starting one; eventFilter renews it at each change of the
    // window's state.
    addAction(
        *view, "toggleFullScreen", toggleFullScreenMenuTitle(), [this] { toggleFullScreen(); },
        QKeySequence::FullScreen);

    QMenu* controls = menu(tr("&Controls"));
    addAction(
        *controls, "toggleAnalysis", tr("Start Analysis"), [this] { toggleAnalysis(); },
        QKeySequence(tr("Ctrl+R")));
    QAction* playPause = addAction(
        *controls, "togglePlayback", tr("Play / Pause"),
        [this] { m_playerHooks->togglePlaybackCommand(); }, QKeySequence(tr("Ctrl+P")));
    // Text fields take the space bar for typing before it reaches the shortcut, and so do the
    // focused buttons, switches and pop-ups, for pressing.
    playPause->setShortcuts({QKeySequence(tr("Ctrl+P")), QKeySequence(Qt::Key_Space)});
    // The new object is not lost: its parent is the action, which deletes it.
    new HVXControlsKeepSpace(playPause);
    // Sections count from 1, so that Alt+1 to Alt+8 match the number in the title and the number
    // passed to the player.
    for (int segment = 1; segment <= 8; ++segment) {
        QAction* item = addAction(
            *controls, QStringLiteral("jumpToPlayerSection%1").arg(segment),
            tr("Jump to Section %1").arg(segment),
            [this, segment] { m_playerHooks->jumpToPlayerSection(segment); },
            QKeySequence(QStringLiteral("Alt+%1").arg(segment)));
        item->setData(segment);
    }
    addAction(
        *controls, "togglePianoKeyboard", tr("Piano Keyboard"),
        [this] { m_playerHooks->togglePianoKeyboard(); }, QKeySequence(tr("Ctrl+K")));

    QMenu* help = menu(tr("&Help"));
    addAction(
        *help, "showTutorialPanel", tr("Tutorial"), [this] { showTutorialPanel(); },
        QKeySequence::HelpContents);
    addAction(*help, "visitWebsite", tr("Harmovexia Website"), [this] { visitWebsite(); });
    addAction(*help, "visitCommunityWebsite", tr("Community"), [this] { visitCommunityWebsite(); });
    addAction(*help, "visitDonwloadWebsite", tr("Downloads"), [this] { visitDownloadWebsite(); });
    addAction(*help, "showSoftwareTitles", tr("All Software Titles"),
              [this] { showSoftwareTitles(); });
    addAction(*help, "showSoftwarePanel", tr("More from the Maker…"),
              [this] { showSoftwarePanel(); });
    help->addSeparator();
    addAction(*help, "composeFeedback", tr("Send Feedback…"), [this] { composeFeedback(); });
    addAction(*help, "checkForUpdates", tr("Check for Updates"), [this] { checkForUpdates(true); });
}

// Handles drags and drops for the whole window by returning true, which keeps them from the
// window's own handlers. Other events, the state change included, go on to the base class and then
// to the window.
bool HVXController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window.get()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // draggingEntered decides from the MIME data alone; its answer is both the verdict and
            // the drop action shown to the user.
            const Qt::DropAction answer = draggingEntered(*drag->mimeData());
            if (answer == Qt::IgnoreAction) {
                drag->ignore();
            } else {
                drag->setDropAction(answer);
                drag->accept();
            }
            return true;
        }
        case QEvent::DragMove: {
            // Only drags accepted on entering move on.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::DragLeave:
            draggingExited();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (performDragOperation(*drop->mimeData())) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            // Qt sends no DragLeave after a drop, so the end of the drag is reported here too,
            // whether or not the drop was taken.
            draggingExited();
            return true;
        }
        case QEvent::WindowStateChange:
            // The title follows the event and not the menu command, so it is also right when the
            // window manager changes the state. The test covers a change that comes before the
            // menus are built.
            if (QAction* item = action(QStringLiteral("toggleFullScreen")))
                item->setText(toggleFullScreenMenuTitle());
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
