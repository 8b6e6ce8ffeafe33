/*
 * Shows a list of songs in a two-column table and removes the selected ones from both the database
 * and the list. FilesModel holds no songs of its own: it reads m_files by reference, so a change
 * to the list has to be followed by a model reset, which setFiles does along with the message.
 * removeFiles edits m_files directly and then goes through setFiles for that reason.
 */
#include "HVXMissingWindowController.h"

#include <QAbstractTableModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/hvx8/HVX8DialogBackgroundView.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"

class HVXMissingWindowController::FilesModel : public QAbstractTableModel {
public:
    explicit FilesModel(const Songs& files) : m_files(files) {}
    void reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent is a cell, and cells have no children here, so the table stays flat.
        return parent.isValid() ? 0 : int(m_files.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.row() >= m_files.size()) return {};
        const HVXDataSong& song = *m_files[index.row()];
        return index.column() == 0 ? song.name() : SongTableSongFileURL(song).toLocalFile();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? tr("Name") : tr("Location");
    }

private:
    // Refers to the controller's m_files, which is declared before the model and so outlives it.
    const Songs& m_files;
};

HVXMissingWindowController::HVXMissingWindowController(std::shared_ptr<HVXDatabase> database,
                                                       QWidget* parent)
    : QDialog(parent),
      m_database(database ? std::move(database) : HVXDatabase::sharedDatabase()),
      m_filesModel(std::make_unique<FilesModel>(m_files)),
      m_themedView(*this, [this] { applyLook(); }) {
    setWindowTitle(tr("Missing Files"));
    auto* background = new HVX8DialogBackgroundView(this);
    m_message = new QLabel(background);
    m_message->setWordWrap(true);
    m_filesTable = new HVXThemeTableView(background);
    m_filesTable->setModel(m_filesModel.get());
    m_filesTable->horizontalHeader()->setStretchLastSection(true);
    m_filesTable->setColumnWidth(0, 200);
    m_removeButton = new QPushButton(tr("Remove"), background);
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeFiles(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_removeButton);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(m_message);
    column->addWidget(m_filesTable, 1);
    column->addLayout(buttons);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(background);
    resize(560, 360);
    setFiles({});
    // applyLook reads m_message, so it runs here, once the label exists.
    applyLook();
}

// Defined here because the unique_ptr's deleter needs the complete FilesModel, which the header
// only declares.
HVXMissingWindowController::~HVXMissingWindowController() = default;

std::shared_ptr<HVXMissingWindowController> HVXMissingWindowController::sharedController() {
    // Process-wide and never destroyed: a widget must not outlive the application object.
    static HVXMissingWindowController* const shared = new HVXMissingWindowController;
    // Aliasing an empty shared_ptr gives a pointer that owns nothing, so dropping the last copy
    // does not delete the window.
    return std::shared_ptr<HVXMissingWindowController>(std::shared_ptr<void>(), shared);
}

void HVXMissingWindowController::setFiles(const Songs& songs) {
    m_files = songs;
    // The reset makes the table read the rows anew and clears its selection, so no row number from
    // the former list stays selected.
    m_filesModel->reset();
    m_message->setText(messageText());
}

void HVXMissingWindowController::applyLook() {
    QPalette colors = m_message->palette();
    colors.setColor(QPalette::WindowText,
                    HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black));
    m_message->setPalette(colors);
    HVXThemedView::repaintSubtree(*this);
}

void HVXMissingWindowController::showWindow() {
    // Centres by subtracting half the window: at 560 by 360 on a free area of 1920 by 1040 from
    // the origin, (959, 519) minus (279, 179) moves it to (680, 340). Without a screen it stays
    // where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

QString HVXMissingWindowController::messageText() const {
    const QString word = m_files.size() == 1 ? tr("file") : tr("files");
    return tr("The following %1 could not be located for re-analysis:").arg(word);
}

void HVXMissingWindowController::removeFiles() {
    const QList<int> rows = m_filesTable->selectionModel()->selectedRanges().rows();
    if (rows.isEmpty()) return;
    Songs selected;
    // The songs are collected before anything is removed, while the row numbers still match
    // m_files.
    for (int row : rows) selected.append(m_files[row]);
    m_database->removeSongs(selected, m_database->libraryCollection());
    // Goes from the last row to the first, which relies on ascending rows: with rows 1 and 3,
    // removing 3 first leaves row 1 in place.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) m_files.removeAt(*row);
    setFiles(m_files);
}
