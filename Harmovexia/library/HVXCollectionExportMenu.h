#pragma once
/*
 * The sidebar's export menu item, as pure functions of the modifier keys held (Option is Alt,
 * Command is Ctrl; keypad and group-switch flags do not count):
 * - title: "Export Collections to JSON" while exactly Alt is held, else "Export Collections to
 *   Excel";
 * - exportsJSON: JSON when the chosen item's title holds "json" (any case), or when exactly Alt
 *   and Ctrl are held as it is chosen; else CSV;
 * - isEnabled: tag 0 (every sidebar item) always; any other tag (the clicked collections) only
 *   when the last clicked collection has songs.
 */
#include <QString>
#include <Qt>

namespace HVXCollectionExportMenu {

QString title(Qt::KeyboardModifiers modifiers);
bool exportsJSON(const QString& itemTitle, Qt::KeyboardModifiers modifiers);
bool isEnabled(int tag, qsizetype clickedCollectionSongCount);

}  // namespace HVXCollectionExportMenu
