/*
 * Lists the music library's playlists in a window and reports the chosen ones to a delegate.
 * loadiTunesPlaylists() opens the library, keeps the importable playlists and hands them to the
 * table model. Import and a double click turn rows back into playlists and meet in choose(), which
 * calls the delegate. Cancel and Escape close the window, and the close event reports that. The
 * widgets must be built before loading, which writes to the model, the message and the button.
 */
#include "HVXiTunesPlaylistWindowController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShortcut>
#include <QVBoxLayout>

#include "HVXiTunesPlaylists.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "Harmovexia/theme/hvx8/HVX8DialogBackgroundView.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowButton.h"
#include "Harmovexia/theme/hvx8/HVX8TitleColor.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

const QString kAPIVersion = QStringLiteral("1.0");
constexpr QSize kButtonSize(120, 32);
constexpr int kMargin = 20;

}  // namespace

// Empty defaults let a delegate override just the callbacks it answers to.
void HVXiTunesPlaylistWindowControllerDelegate::iTunesPlaylistWindowControllerPlaylistsWereSelected(
    HVXiTunesPlaylistWindowController&, const QList<ITLibPlaylistPtr>&) {}

void HVXiTunesPlaylistWindowControllerDelegate::iTunesPlaylistWindowControllerWillClose(
    HVXiTunesPlaylistWindowController&) {}

// The caller owns the window and has to keep the pointer for as long as the window is needed.
std::unique_ptr<HVXiTunesPlaylistWindowController>
HVXiTunesPlaylistWindowController::windowController() {
    return std::make_unique<HVXiTunesPlaylistWindowController>();
}

bool HVXiTunesPlaylistWindowController::canAccessiTunes() {
    return ITLibrary::isLibraryFileReadable();
}

bool HVXiTunesPlaylistWindowController::hasMusicApp() {
    // No application answers to the music application's identifier on this platform.
    static const bool hasApp = false;
    return hasApp;
}

// The themed view's callback uses m_message, which exists only once buildWindow() has run.
HVXiTunesPlaylistWindowController::HVXiTunesPlaylistWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), m_themedView(*this, [this] { updateTextColors(); }) {
    buildWindow();
    loadiTunesPlaylists();
    // "name" is the sort key the model reports for its column; the model itself is sorted by the
    // separate call below.
    m_tableView->setSortDescriptors({{QStringLiteral("name"), true}});
    m_arrayController->sort(0, Qt::AscendingOrder);
    connect(m_tableView, &HVXITunesTableView::rowDoubleClicked, this,
            [this](int row) { tableDoubleClicked(row); });
    // Import needs a chosen playlist: none is chosen in an empty list.
    connect(m_tableView->selectionModel(), &HVXRowSelectionModel::rowsSelectionChanged, this,
            &HVXiTunesPlaylistWindowController::updateImportButton);
    m_tableView->clearSelection();
    // Called directly too, so the button's state does not depend on whether clearing the selection
    // announced a change.
    updateImportButton();
}

void HVXiTunesPlaylistWindowController::updateImportButton() {
    m_importButton->setEnabled(!m_tableView->selectedRowNumbers().isEmpty());
}

HVXiTunesPlaylistWindowController::~HVXiTunesPlaylistWindowController() = default;

QString HVXiTunesPlaylistWindowController::musicAppName() { return tr("Music Library"); }

void HVXiTunesPlaylistWindowController::loadiTunesPlaylists() {
    // Without a readable file the load ends before it touches anything: rows and message stay as
    // they are.
    if (!canAccessiTunes()) return;
    // An open library is reused; refresh() resets it first to have the file read anew.
    if (!m_library) {
        HVXError error;
        m_library = ITLibrary::libraryWithAPIVersion(kAPIVersion, &error);
        if (!m_library) {
            HVXLog(QStringLiteral("Unable to get iTunes library: %1")
                       .arg(error.localizedDescription()));
            // Passing both values to one arg() call fills the places in a single pass, so a "%2"
            // inside the path is not taken for a placeholder.
            m_message->setText(
                tr("The music library file \"%1\" could not be read: %2")
                    .arg(ITLibrary::libraryFilePath(), error.localizedDescription()));
            return;
        }
    }
    m_playlists = HVXiTunesPlaylists::importable(*m_library);
    m_arrayController->setPlaylists(m_playlists);
    // The rows have just been replaced, so the button is matched to the selection that is left.
    updateImportButton();
    m_message->setText(m_playlists.isEmpty()
                           ? tr("The music library file \"%1\" holds no playlists with songs.")
                                 .arg(ITLibrary::libraryFilePath())
                           : tr("Choose the %1 playlists to analyze.").arg(musicAppName()));
}

// Centres the window over the anchor's window, or in the available area when there is no anchor,
// then lets HVXRectOnScreen() settle the final place.
void HVXiTunesPlaylistWindowController::placeOver(const QWidget* anchor) {
    const QRect anchorFrame = anchor ? anchor->window()->frameGeometry() : QRect();
    const QPoint centre = anchor ? anchorFrame.center() : HVXAvailableAreaAt({}).center();
    QRect frame(QPoint(), frameGeometry().size());
    frame.moveCenter(centre);
    const QRect placed = HVXRectOnScreen(frame, centre);
    // The rectangle describes the outer frame, while move() works in terms of pos(). If pos() is
    // (110, 130) and the frame's corner (100, 100), the offset (10, 30) is added; where the two
    // agree it is zero.
    move(placed.topLeft() + (pos() - frameGeometry().topLeft()));
}

void HVXiTunesPlaylistWindowController::refresh() {
    m_library.reset();
    loadiTunesPlaylists();
}

// An empty selection returns early, so the delegate is not told of an empty choice from here.
void HVXiTunesPlaylistWindowController::importSelected() {
    const QList<int> rows = m_tableView->selectedRowNumbers();
    if (rows.isEmpty()) return;
    choose(m_arrayController->playlistsAtRows(rows));
}

// The table has restored its earlier selection, where that applies, before this runs, so the
// selection read here can cover more than the clicked row. An empty list of rows chooses nothing.
void HVXiTunesPlaylistWindowController::tableDoubleClicked(int row) {
    const QList<int> rows = HVXiTunesPlaylists::rowsForDoubleClick(
        row, m_tableView->selectedRowNumbers(), m_arrayController->rowCount());
    if (!rows.isEmpty()) choose(m_arrayController->playlistsAtRows(rows));
}

void HVXiTunesPlaylistWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    using Callback = HVXiTunesPlaylistWindowControllerDelegate::Callback;
    if (m_delegate && m_delegate->answers(Callback::WillClose))
        m_delegate->iTunesPlaylistWindowControllerWillClose(*this);
}

// Does not close the window itself. Without a delegate, or with one that does not answer to this
// callback, the choice has no effect.
void HVXiTunesPlaylistWindowController::choose(const QList<ITLibPlaylistPtr>& playlists) {
    using Callback = HVXiTunesPlaylistWindowControllerDelegate::Callback;
    if (m_delegate && m_delegate->answers(Callback::PlaylistsWereSelected))
        m_delegate->iTunesPlaylistWindowControllerPlaylistsWereSelected(*this, playlists);
}

// Widgets and layouts made here without a parent get one when they are added to a layout of the
// window, and are then deleted with it.
void HVXiTunesPlaylistWindowController::buildWindow() {
    setWindowTitle(tr("Import from %1").arg(musicAppName()));
    resize(480, 480);
    auto* background = new HVX8DialogBackgroundView(this);
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(background);

    m_message = new QLabel(tr("Choose the %1 playlists to analyze.").arg(musicAppName()));
    m_message->setObjectName(QStringLiteral("playlistMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Roboto"), 14));
    m_arrayController = new HVXiTunesPlaylistTableModel(this);
    m_tableView = new HVXITunesTableView;
    m_tableView->setModel(m_arrayController);
    // The model has one column, which this makes as wide as the table.
    m_tableView->horizontalHeader()->setStretchLastSection(true);

    auto* refreshButton = new HVX8ColoredButton;
    refreshButton->coloredCell().setTitle(tr("Refresh"));
    m_refreshButton = refreshButton;
    auto* cancelButton = new HVX8ColoredButton;
    cancelButton->coloredCell().setTitle(tr("Cancel"));
    m_cancelButton = cancelButton;
    m_importButton = new HVX8ShadowButton;
    m_importButton->cellAs<HVX8ButtonCell>().setTitle(tr("Import"));
    for (HVXCellButton* button : {m_refreshButton, m_cancelButton, m_importButton})
        button->setFixedSize(kButtonSize);
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { refresh(); });
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_importButton, &QAbstractButton::clicked, this, [this] { importSelected(); });
    // Escape leaves the window as Cancel does, whichever control has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_refreshButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_importButton);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(14);
    layout->addWidget(m_message);
    // The stretch factor gives the table the extra height when the window grows.
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    // Comes last because it needs the message label and repaints the whole tree of widgets.
    updateTextColors();
}

void HVXiTunesPlaylistWindowController::updateTextColors() {
    HVXCellState state;
    state.enabled = true;
    // Starts from the label's present palette, so only its text colour changes.
    QPalette colors = m_message->palette();
    colors.setColor(QPalette::WindowText, HVX8TextTitleColor({}, state));
    m_message->setPalette(colors);
    HVXThemedView::repaintSubtree(*this);
}
