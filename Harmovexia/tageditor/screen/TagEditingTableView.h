#pragma once
/*
 * TagEditingTableView: the tag editor's region-selecting spreadsheet with its two explanatory
 * overlays and the search field's look.
 *
 * The overlays are siblings laid over the table with its geometry, decided whenever the rows, the
 * search text or the collections' selection change (never while painting):
 * - search text and no rows: the no-results view (made once, on first need) and nothing else;
 * - otherwise, the library selected in the collections controller and no rows: noFilesView;
 * - otherwise none.
 * The search field's palette follows the look (dark2Color base and white text when dark).
 * Fields, views and controller are not owned, except the no-results view. Main thread.
 */
#include <QLineEdit>
#include <QPointer>
#include <memory>

#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "NoResultsViewController.h"
#include "platform/arraycontroller/HVXArrayController.h"

class TagEditingTableView : public RegionSelectableTableView {
    Q_OBJECT
public:
    explicit TagEditingTableView(QWidget* parent = nullptr);
    ~TagEditingTableView() override;

    QLineEdit* searchField() const { return m_searchField; }
    void setSearchField(QLineEdit* field);
    QWidget* noFilesView() const { return m_noFilesView; }
    void setNoFilesView(QWidget* view);
    QWidget* noSearchResultsView() const;
    void setCollectionsController(HVXArrayController* controller);

    void setModel(QAbstractItemModel* model) override;
    void updateOverlays();
    // Forgets the mouse-down record, so that a run ends any gesture, and redraws the edge cells
    // of the selected region, which stays.
    void resetMouseDownInfo();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool isLibrarySelected() const;
    void showOverlay(QWidget* overlay);
    static void takeAway(QWidget* overlay);
    void followGeometry();
    void styleSearchField();

    QPointer<QLineEdit> m_searchField;
    QPointer<QWidget> m_noFilesView;
    std::unique_ptr<NoResultsViewController> m_noSearchResults;
    QPointer<HVXArrayController> m_collectionsController;
    QList<QMetaObject::Connection> m_modelConnections;
    HVXThemedView m_themedView;
};
