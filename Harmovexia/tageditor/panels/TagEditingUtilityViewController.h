#pragma once
/*
 * TagEditingUtilityViewController: the base of the tag editor's utility panels. active is true
 * while the panel is the one its HideablePanelController shows; the container sets it.
 * filesController holds the rows the panel's operation works on (not owned).
 *
 * EmbedableViewController: a panel that takes part in the height animation of a swap; its
 * heightConstrainedView() is pinned with the strip from the old height to its own while the swap
 * animates.
 */
#include <QPointer>

#include "Harmovexia/tageditor/cleanup/TagEditingFilesController.h"
#include "platform/toolkit/HVXViewController.h"

class TagEditingUtilityViewController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    bool isActive() const { return m_active; }
    virtual void setActive(bool active);

    TagEditingFilesController* filesController() const { return m_filesController; }
    void setFilesController(TagEditingFilesController* controller) {
        m_filesController = controller;
    }

signals:
    void activeChanged();

private:
    bool m_active = false;
    QPointer<TagEditingFilesController> m_filesController;
};

class EmbedableViewController {
public:
    virtual ~EmbedableViewController() = default;
    virtual QWidget& heightConstrainedView() = 0;
};
