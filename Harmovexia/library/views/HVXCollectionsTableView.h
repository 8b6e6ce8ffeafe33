#pragma once
/*
 * HVXCollectionsTableView: the collections sidebar, a one-column themed table over
 * HVXCollectionsArrayController drawn row by row with HVXCollectionThemeCell, 38 points a row.
 *
 * - Look: the first selected row as a rounded rectangle (darkShadowColor or lineColor), none for
 *   the row whose context menu is open, which gets a ring instead; while a validated drag hovers,
 *   a ring inside the drop row (a drop on it) or a bar at its top (a drop above it; at the last
 *   row's bottom for a drop after it). The queue row has the queue look, the next the library's.
 * - The add button sits at the right end of row 1 (row 0 without the queue item) and the
 *   pause/resume control, following the analysis queue's isAnalyzing, at the right end of row 0;
 *   both are placed again whenever the table lays out.
 * - Tooltips are worked out at the request: the two controls, then the item of the row.
 * - Add and rename go through the asker's name sheet, which refuses a name that another
 *   collection has and, in renaming, one of only spaces; an added collection is selected, with
 *   the search field cleared. The
 *   context menu renames, removes, exports the collections and copies a collection's files into
 *   a new folder inside the chosen one (its name made one safe path component, then "Name N"
 *   while taken). Delete and Backspace remove the selection (the controller beeps or asks).
 * - Only user collections can be dragged; drops are validated and accepted by the controller.
 * - The search field's placeholder follows the selection: "Search your %1" for the library and
 *   the queue, "Search in %1" otherwise.
 * Main thread only.
 */
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"
#include "platform/foundation/HVXNotificationCenter.h"

class HVX8PlayPauseButton;
class HVXArrayTableModel;
class HVXCellButton;
class HVXCollectionThemeCell;
class HVXDataSong;
class HVXDataSongCollection;
class HVXDatabaseController;
class Observe;
class QLineEdit;

class HVXCollectionsTableView : public HVXThemeTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;
    // Copies songs' files into a folder (the process-wide file copier by default).
    using FileCopier =
        std::function<void(const QList<std::shared_ptr<HVXDataSong>>& songs, const QUrl& folder)>;

    HVXCollectionsTableView(HVXCollectionsArrayController& controller, HVXBrowserAsker& asker,
                            QWidget* parent = nullptr);
    ~HVXCollectionsTableView() override;

    using HVXThemeTableView::rowHeight;
    int rowHeight() const override { return kRowHeight; }

    HVXCollectionsArrayController& collectionsController() const { return m_controller; }
    void setDatabaseController(HVXDatabaseController* controller);
    // The queue the pause/resume control follows and starts or stops; also the controller's.
    void setAnalysisController(HVXAnalysisController* queue);
    void setSearchField(QLineEdit* field);
    void setFileCopier(FileCopier copier) { m_copier = std::move(copier); }

    HVXCellButton& addCollectionButton() const { return *m_addButton; }
    HVX8PlayPauseButton& pauseButton() const { return *m_pauseButton; }
    QMenu& menu() const { return *m_menu; }

    int dropRow() const { return m_dropRow; }
    HVXDropOperation dropOperation() const { return m_dropOperation; }
    // The collections the context menu acts on: the selection when the clicked row is in it,
    // else the clicked row's item; empty when no row was clicked.
    QList<HVXArrayController::Object> clickedCollections() const;
    // The tooltip at a point of the viewport.
    QString toolTipAt(const QPoint& point) const;
    // The cell as row draws it.
    const HVXCollectionThemeCell& cellForRow(int row) const;

    void addCollection();
    void editCollection(const std::shared_ptr<HVXDataSongCollection>& collection);
    void removeCollection();
    void exportFiles();
    // The folder a collection's files are copied to inside base: its name as one safe component
    // ("/" and NUL replaced, "." and ".." refused), then "Name N" while the name is taken.
    static QString exportFolderPath(const QString& base, const QString& collectionName);

signals:
    void searchPlaceholderChanged(const QString& placeholder);

protected:
    void highlightSelection(QPainter& painter, const QRect& clip) override;
    void highlightMenuRows(QPainter& painter) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A click below the last row keeps the selection: the list always shows some item's songs.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsSelectionChanged(int first, int last) override;

private:
    void tile();
    void setDropRow(int row);
    HVXCollectionDrop dropAt(const QDropEvent& event) const;
    HVXDropValidation validate(const QDropEvent& event) const;
    bool isUserCollection(const HVXArrayController::Object& item) const;
    // For the first selected item, or for the given one.
    void updateSearchPlaceholder();
    void updateSearchPlaceholder(const HVXArrayController::Object& item);
    void validateMenu();
    void watchCounts();
    // Redraws the rows of the items whose counts changed.
    void redrawRowsOf(const QList<const QObject*>& counted);
    QString nameForNewCollection() const;
    // Why typed cannot rename a collection: only spaces. Empty when it can; the name of another
    // collection is allowed.
    static QString nameRefusal(const QString& typed);

    HVXCollectionsArrayController& m_controller;
    HVXBrowserAsker& m_asker;
    std::unique_ptr<HVXArrayTableModel> m_model;
    std::unique_ptr<HVXCollectionThemeCell> m_cell;
    HVXCellButton* m_addButton;
    HVX8PlayPauseButton* m_pauseButton;
    QMenu* m_menu;
    QAction* m_renameAction;
    QAction* m_removeAction;
    QAction* m_exportCollectionsAction;
    QAction* m_exportFilesAction;
    QPointer<HVXDatabaseController> m_databaseController;
    QPointer<QLineEdit> m_searchField;
    FileCopier m_copier;
    int m_dropRow = -1;
    HVXDropOperation m_dropOperation = HVXDropOperation::On;
    // Changes of each row's songs redraw the rows.
    std::vector<std::unique_ptr<Observe>> m_countObservers;
};
