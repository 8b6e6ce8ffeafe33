#include "HVXBrowsePaneView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "Harmovexia/analysisqueue/HVXAnalysisController.h"
#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/library/HVXAnalysisFolder.h"
#include "Harmovexia/library/HVXBrowsePaneBindingsHelper.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/views/HVXBrowserDialogs.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXSongEditor.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableViewCommands.h"
#include "Harmovexia/library/views/RoundedView.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXKeywheelView.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDatabase.h"

namespace {

const int kSearchFieldHeight = 30;
const int kMargin = 8;
// The host's height under the wheel that holds the clear-filter pill: at full size the pill
// stands 74 points above the host's bottom edge, in the least room just above it.
const int kPillRoom = 96;
const int kLeastPillRoom = 30;
// The sidebar rows shown whatever the pane's height, beside the wheel's kSmallestKeywheelSize in
// the shortest panes (the editor open and the audio-quality banner up), before the column
// scrolls.
const int kLeastSidebarRows = 3;
constexpr double kPillLift = HVXKeywheelView::kTitleHeightFromBottom - kPillRoom;

}  // namespace

HVXBrowsePaneView::HVXBrowsePaneView(QWidget* parent)
    : HVXBrowsePaneView(*new HVXBrowserDialogs, HVXUserDefaults::standardUserDefaults(), parent) {
    m_dialogs.reset(static_cast<HVXBrowserDialogs*>(&m_asker));
    m_dialogs->setWindow(this);
}

HVXBrowsePaneView::HVXBrowsePaneView(HVXBrowserAsker& asker, HVXUserDefaults& defaults,
                                     QWidget* parent)
    : QWidget(parent),
      m_asker(asker),
      m_collections(std::make_unique<HVXCollectionsArrayController>(asker, defaults)),
      m_songs(std::make_unique<HVXSongsArrayController>(defaults)),
      m_counters(std::make_unique<HVXBrowsePaneBindingsHelper>()),
      m_sidebar(new HVXCollectionsTableView(*m_collections, asker)),
      m_searchField(new QLineEdit),
      m_table(nullptr),
      m_countField(new QLabel) {
    m_songs->setAsker(&asker);
    // Ahead of the songs controller, which filters the newly selected list by the field's text.
    connect(m_collections.get(), &HVXArrayController::selectionChanged, this,
            &HVXBrowsePaneView::showSearchTextOfSelectedList);
    m_songs->setCollectionsArrayController(m_collections.get());
    QWidget* keywheel = makeKeywheel();
    m_songs->setSearchSources(
        [this] { return m_selectedKeys ? m_selectedKeys() : m_keywheelControl->selectedKeys(); },
        [this] { return m_searchField->text(); });
    m_table = new HVXSongsTableView(*m_songs, defaults);
    m_songEditor = std::make_unique<HVXSongEditor>(*m_songs, TagItemManager::sharedManager(), this);
    m_songCommands = new HVXSongsTableViewCommands(*m_table, *m_songEditor, asker);
    m_counters->setCollectionsController(m_collections.get());
    m_counters->setSongsController(m_songs.get());

    m_sidebar->setFixedWidth(kSidebarWidth);
    m_sidebar->setSearchField(m_searchField);
    m_table->setSearchField(m_searchField);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedHeight(kSearchFieldHeight);
    m_searchField->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 14));
    m_countField->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 13));
    m_countField->setAlignment(Qt::AlignCenter);
    connect(m_searchField, &QLineEdit::textChanged, this, &HVXBrowsePaneView::search);
    const auto count = [this] { m_countField->setText(m_counters->songsCountString()); };
    connect(m_counters.get(), &HVXBrowsePaneBindingsHelper::songsCountChanged, this, count);
    count();

    auto* list = new QVBoxLayout;
    list->setContentsMargins(0, 0, 0, kMargin / 2);
    list->setSpacing(kMargin);
    // The search bar heads the table, its separator line between the field and the rows. The
    // empty queue shows no search field, and no room for it.
    auto* searchBar = new SongTableSearchBarView;
    searchBar->setObjectName(QStringLiteral("searchBarView"));
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    searchRow->addWidget(m_searchField);
    const auto showSearchBar = [searchBar](HVXSongsTableView::DisplayState state) {
        const bool searchable = state != HVXSongsTableView::DisplayState::EmptyQueue;
        searchBar->setDrawSeparator(searchable);
        searchBar->setVisible(searchable);
    };
    connect(m_table, &HVXSongsTableView::displayStateChanged, searchBar, showSearchBar);
    showSearchBar(m_table->displayState());
    auto* headedTable = new QVBoxLayout;
    headedTable->setSpacing(0);
    headedTable->addWidget(searchBar);
    headedTable->addWidget(m_table, 1);
    list->addLayout(headedTable, 1);
    list->addWidget(m_countField);
    auto* pane = new QHBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    pane->addWidget(makeSidebarColumn(keywheel));
    pane->addLayout(list, 1);
    setAutoFillBackground(true);
    m_themedView = std::make_unique<HVXThemedView>(*this, [this] { appearanceChanged(); });
    appearanceChanged();
}

HVXBrowsePaneView::~HVXBrowsePaneView() {
    // The views go before the controllers they show.
    delete m_table;
    delete m_sidebar;
    if (m_dialogs) m_dialogs->setWindow(nullptr);
}

QWidget* HVXBrowsePaneView::makeKeywheel() {
    m_keywheelView = new HVXKeywheelView;
    m_keywheelView->setObjectName(QStringLiteral("keywheelView"));
    m_keywheelView->setFixedSize(kSidebarWidth, kKeywheelSize + kPillRoom);
    m_keywheelControl = new HVXKeywheelControl;
    m_keywheelControl->setObjectName(QStringLiteral("keywheelControl"));
    m_keywheelControl->setFixedSize(kKeywheelSize, kKeywheelSize);
    auto* layout = new QVBoxLayout(m_keywheelView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_keywheelControl, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_keywheelView->setKeywheelControl(m_keywheelControl);
    connect(m_keywheelControl, &HVXKeywheelControl::triggered, this, &HVXBrowsePaneView::search);
    return m_keywheelView;
}

QWidget* HVXBrowsePaneView::makeSidebarColumn(QWidget* keywheel) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar, 1);
    layout->addWidget(keywheel);
    m_sidebarScroller = new QScrollArea;
    m_sidebarScroller->setObjectName(QStringLiteral("sidebarScroller"));
    m_sidebarScroller->setFrameShape(QFrame::NoFrame);
    // The collections list inside takes the keys; the scroller itself is no Tab stop.
    m_sidebarScroller->setFocusPolicy(Qt::NoFocus);
    m_sidebarScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarScroller->setWidgetResizable(true);
    m_sidebarScroller->setWidget(column);
    m_sidebarScroller->viewport()->setAutoFillBackground(false);
    m_sidebarScroller->setFixedWidth(kSidebarWidth);
    // The scroller widens by its scroll bar while it shows one.
    QScrollBar* bar = m_sidebarScroller->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        m_sidebarScroller->setFixedWidth(kSidebarWidth +
                                         (maximum > 0 ? bar->sizeHint().width() : 0));
    });
    connect(m_collections.get(), &HVXArrayController::arrangedObjectsChanged, this,
            &HVXBrowsePaneView::fitKeywheel);
    // Once the rows and the column have their new sizes.
    connect(m_collections.get(), &HVXArrayController::selectionChanged, this,
            &HVXBrowsePaneView::revealSelectedCollection, Qt::QueuedConnection);
    return m_sidebarScroller;
}

void HVXBrowsePaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitKeywheel();
}

void HVXBrowsePaneView::fitKeywheel() {
    // The pane's height goes first to a few sidebar rows and the smallest wheel over the least
    // room for its pill, then to the wheel up to its usual least size, then to more rows (up to
    // kSidebarRowsKept), then to the pill's room, then to the wheel. The sidebar scrolls its other
    // rows itself, so the wheel stays in sight.
    const int rowHeight = HVXCollectionsTableView::kRowHeight;
    const int rows = std::min(int(m_collections->arrangedObjects().size()), kSidebarRowsKept);
    const int leastRows = std::min(rows, kLeastSidebarRows) * rowHeight;
    int room = height() - leastRows - kSmallestKeywheelSize - kLeastPillRoom;
    const auto take = [&room](int most) {
        const int taken = std::clamp(room, 0, std::max(most, 0));
        room -= taken;
        return taken;
    };
    int wheel = kSmallestKeywheelSize + take(kMinimumKeywheelSize - kSmallestKeywheelSize);
    m_sidebar->setMinimumHeight(leastRows + take(rows * rowHeight - leastRows));
    const int pillRoom = kLeastPillRoom + take(kPillRoom - kLeastPillRoom);
    wheel += take(kKeywheelSize - kMinimumKeywheelSize);
    m_keywheelView->setFixedSize(kSidebarWidth, wheel + pillRoom);
    m_keywheelView->setTitleHeightFromBottom(pillRoom + kPillLift);
    m_keywheelControl->setFixedSize(wheel, wheel);
}

void HVXBrowsePaneView::revealSelectedCollection() {
    const QList<int>& selection = m_collections->selectionIndexes();
    if (selection.isEmpty() || !m_sidebar->model()) return;
    const QModelIndex index = m_sidebar->model()->index(selection.first(), 0);
    if (!index.isValid()) return;
    // A new row reaches the sidebar's scroll range only at its delayed layout, which may not have
    // run yet: lay it out now, or the row is scrolled towards but not to.
    m_sidebar->doItemsLayout();
    m_sidebar->scrollTo(index);
    const QRect row = m_sidebar->visualRect(index);
    const QPoint centre = m_sidebar->viewport()->mapTo(m_sidebarScroller->widget(), row.center());
    m_sidebarScroller->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2);
}

void HVXBrowsePaneView::appearanceChanged() {
    const bool dark = HVXAppearance::usingDarkMode();
    QPalette colors = palette();
    colors.setColor(QPalette::Window,
                    dark ? HVXColors::dark1Color() : HVXColors::lightPaleGrayColor());
    // The quiet texts in waveColor: lightTextColor stays under 4.5:1 on the light backgrounds.
    colors.setColor(QPalette::WindowText,
                    dark ? HVXColors::darkTextGrayColor() : HVXColors::waveColor());
    colors.setColor(QPalette::Base, dark ? HVXColors::dark2Color() : QColor(Qt::white));
    colors.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    colors.setColor(QPalette::PlaceholderText,
                    dark ? HVXColors::darkTextGrayColor() : HVXColors::waveColor());
    setPalette(colors);
    m_searchField->setPalette(colors);
    m_countField->setPalette(colors);
    HVXThemedView::repaintSubtree(*this);
}

void HVXBrowsePaneView::setAnalysisController(HVXAnalysisController* queue) {
    m_sidebar->setAnalysisController(queue);
    m_songs->setAnalysisController(queue);
}

void HVXBrowsePaneView::setDatabaseController(HVXDatabaseController* controller) {
    m_sidebar->setDatabaseController(controller);
}

void HVXBrowsePaneView::setDatabase(const std::shared_ptr<HVXDatabase>& database) {
    m_collections->setDatabase(database);
    m_songs->setDatabase(database);
    m_collections->databaseWasLoaded();
}

void HVXBrowsePaneView::setPlayer(std::shared_ptr<HVXBrowserPlayer> player) {
    m_songCommands->commands().setPlayer(player);
    m_songs->setPlayer(std::move(player));
}

void HVXBrowsePaneView::setSelectedKeysSource(std::function<QStringList()> keys) {
    m_selectedKeys = std::move(keys);
}

void HVXBrowsePaneView::search() {
    if (!m_swappingSearchText) m_songs->search();
}

void HVXBrowsePaneView::showSearchTextOfSelectedList() {
    const bool queue = m_collections->isAnalysisFolderSelected();
    if (queue == m_searchFieldShowsQueue) return;
    m_searchFieldShowsQueue = queue;
    auto* folder = dynamic_cast<HVXAnalysisFolder*>(m_collections->analysisFolder().get());
    QString shown;
    if (queue) {
        m_listsSearchText = m_searchField->text();
        shown = folder ? folder->filter() : QString();
    } else {
        if (folder) folder->setFilter(m_searchField->text());
        shown = m_listsSearchText;
    }
    const QScopedValueRollback swapping(m_swappingSearchText, true);
    m_searchField->setText(shown);
}
