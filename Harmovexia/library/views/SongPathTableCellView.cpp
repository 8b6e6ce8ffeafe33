/*
 * Describes and reveals a song's file; the overloads for a row only fetch its URL and pass it on
 * to the QUrl ones, where the checks are made.
 */
#include "SongPathTableCellView.h"

#include "platform/foundation/HVXFilePath.h"
#include "platform/workspace/HVXWorkspace.h"

namespace {

// Returned by reference so that setRevealer can replace the one function shared by all callers.
SongPathTableCellView::Revealer& revealer() {
    static SongPathTableCellView::Revealer function = &HVXWorkspace::revealFile;
    return function;
}

}  // namespace

QString SongPathTableCellView::toolTip(const SongTableObject& object) {
    return toolTip(SongTableRowFileURL(object));
}

QString SongPathTableCellView::toolTip(const QUrl& url) {
    if (url.isEmpty()) return QStringLiteral("File not found");
    const QString path = url.toLocalFile();
    if (!HVXFilePath::exists(path)) return QStringLiteral("File path does not exist");
    return QStringLiteral("CLICK TO REVEAL:\n") + path;
}

bool SongPathTableCellView::revealFile(const SongTableObject& object) {
    return revealFile(SongTableRowFileURL(object));
}

bool SongPathTableCellView::revealFile(const QUrl& url) {
    // Existence is checked again here, since the file may have gone after the tip was shown.
    if (url.isEmpty() || !HVXFilePath::exists(url.toLocalFile())) return false;
    return revealer()(url.toLocalFile());
}

void SongPathTableCellView::setRevealer(Revealer function) {
    // An empty function restores the default, so revealer() can be called without a test.
    revealer() = function ? std::move(function) : Revealer(&HVXWorkspace::revealFile);
}
