#include "TagEditingTableView.h"

#include <QLineEdit>

#include "Harmovexia/shell/HVXAnalysisControllerInterfaces.h"
#include "TagCleanupLook.h"
#include "platform/arraycontroller/HVXArrayController.h"

TagEditingTableView::TagEditingTableView(QWidget* parent)
    : RegionSelectableTableView(parent), m_themedView(*this, [this] { styleSearchField(); }) {}

TagEditingTableView::~TagEditingTableView() = default;

void TagEditingTableView::setSearchField(QLineEdit* field) {
    if (m_searchField) disconnect(m_searchField, nullptr, this, nullptr);
    m_searchField = field;
    if (field) connect(field, &QLineEdit::textChanged, this, &TagEditingTableView::updateOverlays);
    styleSearchField();
    updateOverlays();
}

void TagEditingTableView::setNoFilesView(QWidget* view) {
    takeAway(m_noFilesView);
    m_noFilesView = view;
    updateOverlays();
}

QWidget* TagEditingTableView::noSearchResultsView() const {
    return m_noSearchResults ? m_noSearchResults->view() : nullptr;
}

void TagEditingTableView::setCollectionsController(HVXArrayController* controller) {
    if (m_collectionsController) disconnect(m_collectionsController, nullptr, this, nullptr);
    m_collectionsController = controller;
    if (controller) {
        connect(controller, &HVXArrayController::selectionChanged, this,
                &TagEditingTableView::updateOverlays);
    }
    updateOverlays();
}

void TagEditingTableView::setModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : m_modelConnections) disconnect(connection);
    m_modelConnections.clear();
    RegionSelectableTableView::setModel(model);
    if (model) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            m_modelConnections.append(
                connect(model, signal, this, &TagEditingTableView::updateOverlays));
        m_modelConnections.append(connect(model, &QAbstractItemModel::modelReset, this,
                                          &TagEditingTableView::updateOverlays));
        m_modelConnections.append(connect(model, &QAbstractItemModel::layoutChanged, this,
                                          &TagEditingTableView::updateOverlays));
    }
    updateOverlays();
}

void TagEditingTableView::updateOverlays() {
    const bool noRows = !model() || model()->rowCount() == 0;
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

void TagEditingTableView::resetMouseDownInfo() {
    setMouseDownInfo({});
    if (selectedRegion()) refreshEdgeCells(*selectedRegion());
}

bool TagEditingTableView::isLibrarySelected() const {
    const auto* selection =
        dynamic_cast<const HVXAnalysisSidebarSelection*>(m_collectionsController.data());
    return selection && selection->isLibrarySelected();
}

void TagEditingTableView::showOverlay(QWidget* overlay) {
    if (!parentWidget()) return;
    if (overlay->parentWidget() != parentWidget()) overlay->setParent(parentWidget());
    overlay->setGeometry(geometry());
    overlay->show();
    overlay->raise();
}

void TagEditingTableView::takeAway(QWidget* overlay) {
    if (overlay) overlay->hide();
}

void TagEditingTableView::resizeEvent(QResizeEvent* event) {
    RegionSelectableTableView::resizeEvent(event);
    followGeometry();
}

void TagEditingTableView::moveEvent(QMoveEvent* event) {
    RegionSelectableTableView::moveEvent(event);
    followGeometry();
}

void TagEditingTableView::followGeometry() {
    for (QWidget* overlay : {m_noFilesView.data(), noSearchResultsView()}) {
        if (overlay && overlay->isVisible()) overlay->setGeometry(geometry());
    }
}

void TagEditingTableView::styleSearchField() {
    if (m_searchField) m_searchField->setPalette(tagCleanupPalette(m_searchField->palette()));
}
