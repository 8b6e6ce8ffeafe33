#pragma once
/*
 * The tag editor's spreadsheet with its two explanatory overlays and the search field's look.
 *
 * TagEditingTableOverlays watches one table: its rows, a search field and the collections'
 * selection. Whenever one of them changes (never while painting) it decides:
 * - search text and no rows: the no-results view (made once, on first need) and nothing else;
 * - otherwise, the library selected in the collections controller and no rows: noFilesView;
 * - otherwise none.
 * The overlays are siblings laid over the table with its geometry, following its moves and
 * resizes. The search field's palette follows the look. Field, views and controller are not
 * owned, except the no-results view; the object lives as a child of the table.
 *
 * TagEditingTableView is the region-selecting spreadsheet with overlays of its own. A table of
 * another class gets them by attaching a TagEditingTableOverlays. Main thread.
 */
#include <QLineEdit>
#include <QPointer>
#include <memory>

#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/tables/NoResultsViewController.h"
#include "platform/arraycontroller/HVXArrayController.h"

class TagEditingTableOverlays : public QObject {
    Q_OBJECT
public:
    explicit TagEditingTableOverlays(QAbstractItemView& table);
    ~TagEditingTableOverlays() override;

    QLineEdit* searchField() const { return m_searchField; }
    void setSearchField(QLineEdit* field);
    QWidget* noFilesView() const { return m_noFilesView; }
    void setNoFilesView(QWidget* view);
    QWidget* noSearchResultsView() const;
    void setCollectionsController(HVXArrayController* controller);
    // Follows the rows of model (the table's, when it changes).
    void followModel(QAbstractItemModel* model);
    void updateOverlays();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isLibrarySelected() const;
    void showOverlay(QWidget* overlay);
    static void takeAway(QWidget* overlay);
    void followGeometry();
    void styleSearchField();

    QAbstractItemView& m_table;
    QPointer<QLineEdit> m_searchField;
    QPointer<QWidget> m_noFilesView;
    std::unique_ptr<NoResultsViewController> m_noSearchResults;
    QPointer<HVXArrayController> m_collectionsController;
    QList<QMetaObject::Connection> m_modelConnections;
    HVXThemedView m_themedView;
};

class TagEditingTableView : public RegionSelectableTableView {
    Q_OBJECT
public:
    explicit TagEditingTableView(QWidget* parent = nullptr);

    TagEditingTableOverlays& overlays() const { return *m_overlays; }
    void setModel(QAbstractItemModel* model) override;

private:
    TagEditingTableOverlays* m_overlays;
};
