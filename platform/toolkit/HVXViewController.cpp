/*
 * Builds a view on demand and nests controllers through their views, holding views and children by
 * guarded pointers, so that either may be destroyed elsewhere first.
 */
#include "HVXViewController.h"

#include <QVBoxLayout>

HVXViewController::HVXViewController() = default;

HVXViewController::~HVXViewController() { delete m_view.data(); }

QWidget* HVXViewController::view() {
    if (!m_view) {
        m_view = loadView();
        // Runs after m_view is set, so an override that calls view() gets this widget instead of
        // loading another.
        viewDidLoad();
    }
    return m_view;
}

QWidget* HVXViewController::loadView() { return new QWidget; }

void HVXViewController::placeChildViewController(HVXViewController& child, QWidget& container) {
    QLayout* layout = container.layout();
    if (!layout) {
        layout = new QVBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(child.view());
    if (!m_children.contains(&child)) m_children.append(&child);
}

QList<HVXViewController*> HVXViewController::childViewControllers() const {
    QList<HVXViewController*> children;
    for (const QPointer<HVXViewController>& child : m_children) {
        if (child) children.append(child.data());
    }
    return children;
}
