#pragma once
/*
 * HVXBrowserDialogs: the browser's questions as the application asks them, each window-modal
 * on the given window: the removal panels as alerts whose default button is Cancel, the
 * move-or-copy dialog, the collection name sheet (a refused name keeps it open with the reason
 * in red) and a folder chooser that may create folders, with the prompt "Save", opening in the
 * music folder. Main thread only.
 */
#include <QPointer>
#include <QWidget>

#include "Harmovexia/library/HVXBrowserAsker.h"

class HVXBrowserDialogs : public HVXBrowserAsker {
public:
    explicit HVXBrowserDialogs(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }

    void beep() override;
    int runRemoveCollectionPanel(const QString& message) override;
    int runDragDialog() override;
    bool confirmSongRemoval(const QString& message, const QString& informativeText) override;
    std::optional<QString> runCollectionNameSheet(const QString& title, const QString& name,
                                                  const NameRefusal& refusal) override;
    QString chooseExportFolder() override;

private:
    QPointer<QWidget> m_window;
};
