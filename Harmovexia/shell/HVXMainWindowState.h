#pragma once
/*
 * HVXMainWindowState: what the user arranged in the main window, kept in the settings at quit
 * and put back at the next start.
 *
 * - "main window frame" (x, y, width, height of the normal frame) and "main window maximized";
 * - "song table columns": the song table's columns in their shown order, each
 *   "identifier:width:hidden" (hidden 1 or 0);
 * - "selected collection": the name of the sidebar's selected item.
 *
 * At start, resetUnusableState() removes what can never be restored: a frame that is malformed or
 * lies on no present screen, column entries that are malformed or name no column, a selection that
 * is no text; the settings' start-up pass logs them with its own.
 *
 * Restoring keeps what is sound and drops the rest, logging one line for all that was dropped: a
 * frame that is malformed or lies on no present screen is replaced by the default frame centred
 * on the primary screen; one larger than its screen is shrunk and moved onto it; unknown or
 * malformed column entries are skipped; a selection that names no sidebar item changes nothing,
 * and one naming "Improve Tracks" or "Recently Added" is made once their counts list them.
 * The song table's sort order is kept by the songs controller itself. Main thread only.
 */
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class HVXCollectionsArrayController;
class HVXSongsTableView;
class HVXUserDefaults;
class QWidget;

namespace HVXMainWindowState {

inline const QString kFrameKey = QStringLiteral("main window frame");
inline const QString kMaximizedKey = QStringLiteral("main window maximized");
inline const QString kColumnsKey = QStringLiteral("song table columns");
inline const QString kSelectedCollectionKey = QStringLiteral("selected collection");

void save(HVXUserDefaults& defaults, const QWidget& window, const HVXSongsTableView* table,
          const HVXCollectionsArrayController* collections);

// What resetUnusableState() removed (or took out of the column list), one text each.
QStringList resetUnusableState(HVXUserDefaults& defaults);
// Frame, maximised state and columns; before the window is shown. Answers what was dropped.
QStringList restoreWindow(HVXUserDefaults& defaults, QWidget& window, HVXSongsTableView* table,
                          const QSize& defaultSize);
// Before the store is loaded, so that the sidebar opens on the item, or at any time after.
void restoreSelection(HVXUserDefaults& defaults, HVXCollectionsArrayController& collections);

// The stored frame where it can be shown on one of screens (their available areas); an empty
// rectangle when it lies on none of them.
QRect frameOnScreens(const QRect& stored, const QList<QRect>& screens);

}  // namespace HVXMainWindowState
