#pragma once
/*
 * The browser's modal questions, answered by the window in the application (HVXBrowserDialogs)
 * and by tests. Main thread only.
 */
#include <QString>
#include <functional>
#include <optional>

class HVXBrowserAsker {
public:
    virtual ~HVXBrowserAsker() = default;
    virtual void beep() = 0;
    // Runs the collection removal panel with the message; 1 removes, anything else keeps.
    virtual int runRemoveCollectionPanel(const QString& message) = 0;
    // The move-or-copy dialog's answers; Escape and closing the dialog cancel.
    static constexpr int kMoveAnswer = 0;
    static constexpr int kCopyAnswer = 1;
    static constexpr int kCancelDragAnswer = 2;
    // Runs the move-or-copy dialog; kMoveAnswer moves, kCancelDragAnswer drops nothing, anything
    // else copies.
    virtual int runDragDialog() = 0;
    // The alert before songs leave the library; true when "Remove" was chosen.
    virtual bool confirmSongRemoval(const QString& message, const QString& informativeText) = 0;
    // Why a typed name cannot be taken; empty when it can.
    using NameRefusal = std::function<QString(const QString& typed)>;
    // The add and rename sheet with its title and the name it starts with: the name as typed
    // when confirmed, none when cancelled. A name that refusal refuses is not confirmed: the
    // sheet says why and stays open.
    virtual std::optional<QString> runCollectionNameSheet(const QString& title, const QString& name,
                                                          const NameRefusal& refusal) = 0;
    // The folder chooser of the file export (it may create folders); empty when cancelled.
    virtual QString chooseExportFolder() = 0;
};
