#pragma once
/*
 * HVXSongsTableView: the song list of the browse pane, a themed table over HVXSongsTableModel
 * with the song table cells, 37 points a row.
 *
 * - Columns: each has an identifier (HVXSongsTableModel); the seventeen visibility settings
 *   (columnVisibilityProperties(), e.g. "clippedColumnHidden" for "clippedPeakCount") hide and
 *   show them, also through the Displayed Columns menu the corner view opens. "status" shows
 *   exactly while the analysis queue is selected, at least as wide as its longest status;
 *   "referenceKey" only with the Keywheel notation
 *   ("key view option" 0) and a reference notation ("ReferenceKeyOption" not 0), headed "SHARP"
 *   or "FLAT".
 * - Settings: a tempo setting re-arranges the list only while the tempo column shows, a change
 *   of "ReferenceKeyOption" only while the reference-key column shows; "pad Keywheel keys with
 *   zero" reloads the rows.
 * - Display states, worked out whenever the rows, the search text or the selected collection
 *   change: no rows and a search text → the no-results view over the rows and no column titles;
 *   else the selected analysis queue empty → the empty-queue view over the table and no titles
 *   (the browse pane hides its search field); else the rows. Only the rows have scrollers.
 * - Keys: Return asks to play the selected row (playItemAtRow), Delete and Backspace remove the
 *   selection; a single digit 0 to 8 or a space does not type-select. With no row selected, Down
 *   and Home pick the first row, Up and End the last, while Return and Space (the play command's)
 *   play nothing.
 * - A shorter list (the song editor or the audio-quality banner opening) keeps its current
 *   selected row in sight if it was.
 * - Drags: rows of the analysis queue cannot be dropped inside the application
 *   (dragsInsideApplication is false then); file drags from elsewhere show the drop frame while
 *   they hover, and when neither a user collection nor the library is selected they switch the
 *   sidebar to the queue first; plain text and web links are refused at entry.
 * - A row whose file is missing carries the title cell's "MISSING" badge and a tip that says
 *   where the file was and how to locate or remove the song.
 * - Tool tips are worked out at the request (the missing file's, a queue row's status with its
 *   reason, or the quality tip, all kept inside the window; the path cell's own).
 * - The rows on screen are reported to the artwork loader as they scroll, resize or change.
 * Main thread only.
 */
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/theme/tables/HVXThemeTableView.h"

class HVXAnalysisDropHighlightView;
class HVXSongsArtworkLoader;
class HVXEmptyQueueView;
class HVXManagedObjectContext;
class HVXSongsTableCornerView;
class HVXSongsTableFileIcon;
class HVXSongsTableModel;
class HVXUserDefaults;
class NoResultsViewController;
class QLineEdit;
class Observe;
class SongTableItemDelegate;

class HVXSongsTableView : public HVXThemeTableView {
    Q_OBJECT
    Q_PROPERTY(bool dragsInsideApplication READ dragsInsideApplication)
public:
    static constexpr int kRowHeight = 37;
    enum class DisplayState { Songs, NoSearchResults, EmptyQueue };

    HVXSongsTableView(HVXSongsArrayController& controller, HVXUserDefaults& defaults,
                      QWidget* parent = nullptr);
    ~HVXSongsTableView() override;

    using HVXThemeTableView::rowHeight;
    int rowHeight() const override { return kRowHeight; }

    HVXSongsArrayController& songsController() const { return m_controller; }
    HVXCollectionsArrayController* collectionsController() const;
    HVXSongsTableModel& songsModel() const { return *m_model; }
    SongTableItemDelegate& songDelegate() const { return *m_delegate; }
    void setSearchField(QLineEdit* field);

    // Visibility setting name → column identifier, for the seventeen settings.
    static const QList<std::pair<QString, QString>>& columnVisibilityProperties();
    bool isColumnHidden(const QString& identifier) const;
    // Nothing for an unknown identifier.
    void setColumnWithIdentifier(const QString& identifier, bool visible);
    bool columnVisibilityProperty(const QString& name) const;
    void setColumnVisibilityProperty(const QString& name, bool hidden);
    QMenu& displayedColumnsMenu() const { return *m_displayedColumnsMenu; }
    HVXSongsTableCornerView& songsCornerView() const { return *m_corner; }
    HVXSongsArtworkLoader& artworkLoader() const { return *m_artwork; }

    DisplayState displayState() const { return m_displayState; }
    QWidget* noSearchResultsView() const { return m_noResultsView; }
    HVXEmptyQueueView& emptyQueueView() const { return *m_emptyQueueView; }
    HVXAnalysisDropHighlightView* dropHighlightView() const { return m_dropHighlight; }
    bool dragsInsideApplication() const;

    // Rows the commands act on: the clicked row (with the selection when it is in it), or the
    // selection.
    QList<HVXArrayController::Object> clickedItems() const;
    QList<HVXArrayController::Object> targetItems() const;

    // Worked out from the rows, the search text and the selected collection.
    void updateDisplayState();
    void updateTheme() override;

signals:
    // Return in the table: play the row.
    void playItemAtRow(int row);
    void columnVisibilityChanged(const QString& propertyName);
    void displayStateChanged(DisplayState state);
    // A file drag entered while neither a user collection nor the library was selected.
    void goToAnalysisQueue();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The row views draw the selection.
    void highlightSelection(QPainter&, const QRect&) override {}
    // After rows joined below the last row on screen, and nothing else changed the rows since the
    // last layout, only the scrollers are laid out again: no row on screen moved.
    void doItemsLayout() override;

private:
    // The row a key picks while no row is selected: the first for Down and Home, the last for Up
    // and End; -1 for other keys, with a selection and in an empty list.
    int rowPickedWithoutSelection(const QKeyEvent& event) const;
    // The current row, when it is selected and the viewport's shrinking takes it out of sight;
    // -1 otherwise.
    int rowToKeepInSight(const QResizeEvent& event) const;
    // Selects only the row, makes it current and scrolls it into view.
    void selectOnlyRow(int row);
    void setDropHovered(bool hovered);
    // The missing file's tip for a row without its file, else the quality tip.
    QString toolTipAt(const QModelIndex& index) const;
    void settingChanged(const QString& key);
    void updateStatusColumn();
    // The width that shows every status of a queue row whole.
    static int statusColumnWidth();
    void updateReferenceKeyColumn(bool rearrange);
    void placeOverlays();
    void placeFileIcon();
    void buildDisplayedColumnsMenu();
    // The first and last rows on screen; none while hidden or empty.
    std::pair<int, int> visibleRows() const;
    // Tells the artwork loader which rows show now.
    void reportVisibleRows();
    // Notes what asks the next layout of the rows, for doItemsLayout.
    void watchLayoutCauses();
    // Rows read their songs as they paint: a change in the shown store repaints the rows on
    // screen whose songs it names.
    void watchStoreChanges();
    void updateChangedRows(const QList<HVXManagedObject::Pointer>& inserted,
                           const QList<HVXManagedObject::Pointer>& updated,
                           const QList<HVXManagedObject::Pointer>& deleted);

    HVXSongsArrayController& m_controller;
    HVXUserDefaults& m_defaults;
    std::unique_ptr<HVXSongsTableModel> m_model;
    std::unique_ptr<HVXSongsArtworkLoader> m_artwork;
    SongTableItemDelegate* m_delegate;
    HVXSongsTableCornerView* m_corner;
    HVXSongsTableFileIcon* m_fileIcon;
    QMenu* m_displayedColumnsMenu;
    // What shows over the rows when a search finds nothing: the tag editor's no-results view.
    std::unique_ptr<NoResultsViewController> m_noResults;
    QWidget* m_noResultsView;
    HVXEmptyQueueView* m_emptyQueueView;
    HVXAnalysisDropHighlightView* m_dropHighlight = nullptr;
    QPointer<QLineEdit> m_searchField;
    DisplayState m_displayState = DisplayState::Songs;
    // Rows joining off screen (below it, or above it with the list scrolled) move none of the
    // rows it shows: the layout keeps them where they are painted.
    enum class PendingLayout { None, RowsOffView, Any };
    PendingLayout m_pendingLayout = PendingLayout::Any;
    int m_rowsJoinedAboveView = 0;
    std::vector<std::unique_ptr<Observe>> m_observations;
    QPointer<HVXManagedObjectContext> m_watchedContext;
    QMetaObject::Connection m_storeChanges;
};
