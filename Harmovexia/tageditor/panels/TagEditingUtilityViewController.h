#pragma once
/*
 * TagEditingUtilityViewController: the base of the tag editor's utility panels. active is true
 * while the panel is the one its HideablePanelController shows; the container sets it.
 */
#include "platform/toolkit/HVXViewController.h"

class TagEditingUtilityViewController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    bool isActive() const { return m_active; }
    virtual void setActive(bool active);

signals:
    void activeChanged();

private:
    bool m_active = false;
};
