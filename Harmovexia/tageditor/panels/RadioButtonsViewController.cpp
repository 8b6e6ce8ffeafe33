/*
 * Adds one radio button per panel and makes a click present that panel in the container or, if it
 * is already showing, collapse it. A button carries the index of its panel in m_viewControllers,
 * which links the two.
 */
#include "RadioButtonsViewController.h"

#include <QHBoxLayout>
#include <QRadioButton>

namespace {
const char* const kPanelIndex = "panelIndex";
}

QWidget* RadioButtonsViewController::loadView() {
    auto* row = new QWidget;
    m_row = new QHBoxLayout(row);
    m_row->setContentsMargins(8, 4, 8, 4);
    m_row->setSpacing(16);
    m_row->addStretch();
    return row;
}

void RadioButtonsViewController::addPanel(const QString& title,
                                          TagEditingUtilityViewController& panel) {
    // Loads the view if needed, since m_row exists only after loadView().
    view();
    auto* button = new QRadioButton(title);
    // The controller keeps the states itself: pressing the shown panel's button collapses it.
    button->setAutoExclusive(false);
    // The size before the append is the new panel's index: 0 for the first, 1 for the second.
    button->setProperty(kPanelIndex, m_viewControllers.size());
    connect(button, &QAbstractButton::clicked, this,
            [this, button] { radioButtonClicked(*button); });
    // Inserting before the last item keeps the stretch at the end.
    m_row->insertWidget(m_row->count() - 1, button);
    m_viewControllers.append(&panel);
    m_buttons.append(button);
}

void RadioButtonsViewController::radioButtonClicked(QAbstractButton& sender) {
    for (QAbstractButton* button : m_buttons) {
        if (button != &sender) button->setChecked(false);
    }
    TagEditingUtilityViewController* panel =
        m_viewControllers.value(sender.property(kPanelIndex).toInt());
    if (m_container) {
        if (!m_container->isHidden() && m_container->presentedViewController() == panel) {
            m_container->toggleVisibility();
            // Qt has already unchecked the clicked button, so returning here leaves none checked
            // for the collapsed strip.
            return;
        }
        // Comes before show(), which acts on the panel presented at that moment.
        m_container->setPresentedViewController(panel);
        m_container->show();
    }
    sender.setChecked(true);
}
