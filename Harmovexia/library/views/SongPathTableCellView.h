#pragma once
/*
 * SongPathTableCellView: the file path column. Its tool tip covers the whole cell and is worked
 * out at each request from the row's file URL (the recorded path, never a resolved bookmark):
 * "File not found" without one, "File path does not exist" when no file is there, else
 * "CLICK TO REVEAL:\n" and the path. revealFile() shows an existing file in the file manager.
 */
#include <functional>

#include "SongTableCellView.h"

class SongPathTableCellView : public SongTableCellView {
public:
    using Revealer = std::function<bool(const QString& path)>;

    static QString toolTip(const SongTableObject& object);
    QString toolTip() const { return toolTip(objectValue()); }
    // The tip for a file's URL (empty: no file known).
    static QString toolTip(const QUrl& url);
    // Reveals the row's file when it exists; NO and nothing done otherwise.
    static bool revealFile(const SongTableObject& object);
    // Reveals the file at url when it exists, through the revealer; NO and nothing done otherwise.
    static bool revealFile(const QUrl& url);

    // The reveal every path cell uses; HVXWorkspace::revealFile unless a test sets another.
    static void setRevealer(Revealer revealer);
};
