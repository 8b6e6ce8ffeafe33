/*
 * Decides which explanatory view, if any, covers an empty tag table. Model, search text and
 * collection selection signals all lead to updateOverlays, which recomputes the answer from the
 * current state, so their order does not matter. An event filter on the table keeps a shown
 * overlay on its geometry. TagEditingTableView creates its own set and passes each new model on to
 * it.
 */
#include "TagEditingTableView.h"

#include <QEvent>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "TagCleanupLook.h"

TagEditingTableOverlays::TagEditingTableOverlays(QAbstractItemView& table)
    : QObject(&table), m_table(table), m_themedView(table, [this] { styleSearchField(); }) {
    table.installEventFilter(this);
    followModel(table.model());
}

TagEditingTableOverlays::~TagEditingTableOverlays() = default;

void TagEditingTableOverlays::setSearchField(QLineEdit* field) {
    // Only connections to this object are cut; other listeners of the old field keep theirs.
    if (m_searchField) disconnect(m_searchField, nullptr, this, nullptr);
    m_searchField = field;
    if (field)
        connect(field, &QLineEdit::textChanged, this, &TagEditingTableOverlays::updateOverlays);
    styleSearchField();
    updateOverlays();
}

void TagEditingTableOverlays::setNoFilesView(QWidget* view) {
    // The old view is hidden while it is still known; once replaced, nothing here would hide it
    // again.
    takeAway(m_noFilesView);
    m_noFilesView = view;
    updateOverlays();
}

QWidget* TagEditingTableOverlays::noSearchResultsView() const {
    return m_noSearchResults ? m_noSearchResults->view() : nullptr;
}

void TagEditingTableOverlays::setCollectionsController(HVXArrayController* controller) {
    if (m_collectionsController) disconnect(m_collectionsController, nullptr, this, nullptr);
    m_collectionsController = controller;
    if (controller) {
        connect(controller, &HVXArrayController::selectionChanged, this,
                &TagEditingTableOverlays::updateOverlays);
    }
    updateOverlays();
}

// The connections are kept in a list so that the previous model's can be cut; otherwise a model no
// longer shown would still trigger updates. A null model simply counts as having no rows.
void TagEditingTableOverlays::followModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : m_modelConnections) disconnect(connection);
    m_modelConnections.clear();
    if (model) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            m_modelConnections.append(
                connect(model, signal, this, &TagEditingTableOverlays::updateOverlays));
        m_modelConnections.append(connect(model, &QAbstractItemModel::modelReset, this,
                                          &TagEditingTableOverlays::updateOverlays));
        m_modelConnections.append(connect(model, &QAbstractItemModel::layoutChanged, this,
                                          &TagEditingTableOverlays::updateOverlays));
    }
    updateOverlays();
}

// Search text wins over the library: with "abc" typed and 0 rows, the no-results view shows even
// if the library is selected. With no text, 0 rows and another collection selected, neither shows.
// Each branch hides the view it does not want.
void TagEditingTableOverlays::updateOverlays() {
    const bool noRows = !m_table.model() || m_table.model()->rowCount() == 0;
    if (m_searchField && !m_searchField->text().isEmpty() && noRows) {
        takeAway(m_noFilesView);
        if (!m_noSearchResults) m_noSearchResults = NoResultsViewController::viewController();
        showOverlay(m_noSearchResults->view());
    } else if (noRows && isLibrarySelected()) {
        if (m_noSearchResults) takeAway(m_noSearchResults->view());
        if (m_noFilesView) showOverlay(m_noFilesView);
    } else {
        takeAway(m_noFilesView);
        if (m_noSearchResults) takeAway(m_noSearchResults->view());
    }
}

bool TagEditingTableOverlays::isLibrarySelected() const {
    // A controller that lacks this interface, or none at all, gives null and counts as library not
    // selected.
    const auto* selection =
        dynamic_cast<const HVXAnalysisSidebarSelection*>(m_collectionsController.data());
    return selection && selection->isLibrarySelected();
}

void TagEditingTableOverlays::showOverlay(QWidget* overlay) {
    QWidget* parent = m_table.parentWidget();
    if (!parent) return;
    // Reparenting hides a widget, so show must come after it; raise then puts the overlay above
    // its sibling, the table.
    if (overlay->parentWidget() != parent) overlay->setParent(parent);
    overlay->setGeometry(m_table.geometry());
    overlay->show();
    overlay->raise();
}

void TagEditingTableOverlays::takeAway(QWidget* overlay) {
    if (overlay) overlay->hide();
}

bool TagEditingTableOverlays::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) followGeometry();
    // The event is only observed, so the table still handles its own resize or move.
    return QObject::eventFilter(watched, event);
}

void TagEditingTableOverlays::followGeometry() {
    for (QWidget* overlay : {m_noFilesView.data(), noSearchResultsView()}) {
        // Shown, though perhaps inside a panel not shown yet.
        if (overlay && !overlay->isHidden()) overlay->setGeometry(m_table.geometry());
    }
}

void TagEditingTableOverlays::styleSearchField() {
    if (m_searchField) m_searchField->setPalette(tagCleanupPalette(m_searchField->palette()));
}

TagEditingTableView::TagEditingTableView(QWidget* parent)
    : RegionSelectableTableView(parent), m_overlays(new TagEditingTableOverlays(*this)) {}

void TagEditingTableView::setModel(QAbstractItemModel* model) {
    // The base class goes first, since followModel ends in updateOverlays, which reads the row
    // count from the table's current model.
    RegionSelectableTableView::setModel(model);
    m_overlays->followModel(model);
}
