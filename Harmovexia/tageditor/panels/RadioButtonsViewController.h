#pragma once
/*
 * RadioButtonsViewController: a row of radio buttons, each bringing one utility panel into a
 * HideablePanelController. Pressing the button of the panel already shown collapses the strip;
 * pressing another swaps panels (or opens the strip with it). Exactly the pressed button stays
 * on, except when it collapsed its panel. Without a container the buttons only switch. Panels
 * and container are not owned. Main thread.
 */
#include <QList>
#include <QPointer>

#include "HideablePanelController.h"

class QAbstractButton;
class QHBoxLayout;

class RadioButtonsViewController : public HVXViewController {
    Q_OBJECT
public:
    // Adds a button titled title for panel, after the others.
    void addPanel(const QString& title, TagEditingUtilityViewController& panel);
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }

    HideablePanelController* hideablePanelController() const { return m_container; }
    void setHideablePanelController(HideablePanelController* container) { m_container = container; }

    void radioButtonClicked(QAbstractButton& sender);

protected:
    QWidget* loadView() override;

private:
    QList<QPointer<TagEditingUtilityViewController>> m_viewControllers;
    QList<QAbstractButton*> m_buttons;
    QPointer<HideablePanelController> m_container;
    QHBoxLayout* m_row = nullptr;
};
