/*
 * Keeps the main window's frame, maximised state, column layout and selected collection in the
 * user defaults between runs. save writes them as text, flags and lists; restoreWindow and
 * restoreSelection read them back, and resetUnusableState deletes or trims stored values that
 * cannot be used. Restoring and resetting share the same parsing and checks, so they agree on what
 * is usable. Stored values are treated as possibly edited by hand or made for other screens.
 */
#include "HVXMainWindowState.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSmartCollection.h"
#include "store/HVXDataSongCollection.h"

namespace HVXMainWindowState {

namespace {

// Less than this much of a frame on a screen cannot be grabbed to move it back.
constexpr int kMinimumVisibleSide = 80;
// save clamps widths to this range and isUsableColumnEntry refuses widths outside it, so a saved
// width passes when it is read back.
constexpr int kMinimumColumnWidth = 8;
constexpr int kMaximumColumnWidth = 4000;

// Writes left, top, width and height, the order in which frameFromText reads them.
QString frameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

// An empty rectangle when the text is not four integers with a positive size.
QRect frameFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return {};
    int numbers[4];
    for (int at = 0; at < 4; ++at) {
        bool ok = false;
        numbers[at] = parts[at].toInt(&ok);
        if (!ok) return {};
    }
    // Only the size must be positive; a negative position is valid for a screen to the left of or
    // above the primary one.
    if (numbers[2] <= 0 || numbers[3] <= 0) return {};
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QList<QRect> presentScreens() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

// Takes the first selected object; one that is not a song collection counts as no selection.
QString selectedName(const HVXCollectionsArrayController& collections) {
    const QList<HVXArrayController::Object> selected = collections.selectedObjects();
    if (selected.isEmpty()) return {};
    const auto* collection = dynamic_cast<const HVXDataSongCollection*>(selected.first().get());
    return collection ? collection->name() : QString();
}

// Whether an entry names a column of the table with a width and a hidden flag it can take.
bool isUsableColumnEntry(const QString& entry) {
    const QStringList parts = entry.split(QLatin1Char(':'));
    if (parts.size() != 3 || HVXSongsTableModel::columnOf(parts[0]) < 0) return false;
    bool widthOk = false;
    const int width = parts[1].toInt(&widthOk);
    return widthOk && width >= kMinimumColumnWidth && width <= kMaximumColumnWidth &&
           (parts[2] == QLatin1String("0") || parts[2] == QLatin1String("1"));
}

// The stored column entries; a text is read as entries separated by commas (as a hand-edited
// settings file holds them).
QStringList storedColumnEntries(const HVXUserDefaults& defaults) {
    const QVariant stored = defaults.valueForKey(kColumnsKey);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList entries;
    for (const QVariant& entry : stored.toList()) entries.append(entry.toString());
    return entries;
}

QString columnText(const QString& entry) { return QStringLiteral("column '%1'").arg(entry); }

QStringList restoreColumns(HVXSongsTableView& table, const QStringList& entries) {
    QStringList dropped;
    QHeaderView& header = *table.horizontalHeader();
    int position = 0;
    for (const QString& entry : entries) {
        if (!isUsableColumnEntry(entry)) {
            dropped.append(columnText(entry));
            continue;
        }
        const QStringList parts = entry.split(QLatin1Char(':'));
        const int column = HVXSongsTableModel::columnOf(parts[0]);
        // position advances for usable entries only, so dropped ones leave no gap. The current
        // place is looked up each time, since earlier moves shift the columns: from A B C, the
        // entries C and A move C from 2 to 0, and A is then already at 1. Columns without an entry
        // end up to the right.
        header.moveSection(header.visualIndex(column), position++);
        // A hidden column keeps the width it will be shown with.
        if (parts[2] == QLatin1String("0")) header.resizeSection(column, parts[1].toInt());
        table.setColumnWithIdentifier(parts[0], parts[2] == QLatin1String("0"));
    }
    return dropped;
}

}  // namespace

// Fits a stored frame to the screen that shows most of it, or returns an empty rectangle when no
// screen shows enough. An empty frame shares no area with a screen, so unreadable text ends the
// same way.
QRect frameOnScreens(const QRect& stored, const QList<QRect>& screens) {
    const QRect* best = nullptr;
    int bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(stored);
        const int area = shared.width() * shared.height();
        if (shared.width() >= kMinimumVisibleSide && shared.height() >= kMinimumVisibleSide &&
            area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (!best) return {};
    // The size is limited first, so that the lower bound for the position cannot exceed the upper
    // one. QRect's right() is left + width - 1, hence the + 1: on a screen 1920 wide starting at
    // 0, a frame 800 wide at 1800 moves to 1919 - 800 + 1 = 1120.
    QRect frame(stored.topLeft(), stored.size().boundedTo(best->size()));
    frame.moveLeft(qBound(best->left(), frame.left(), best->right() - frame.width() + 1));
    frame.moveTop(qBound(best->top(), frame.top(), best->bottom() - frame.height() + 1));
    return frame;
}

// Without a table or collections their stored values stay as they are.
void save(HVXUserDefaults& defaults, const QWidget& window, const HVXSongsTableView* table,
          const HVXCollectionsArrayController* collections) {
    // A window maximised before it was first shown may have no normal frame: the stored one stays.
    if (const QRect normal = window.normalGeometry(); normal.isValid() && !normal.isEmpty())
        defaults.setObject(kFrameKey, frameText(normal));
    defaults.setBool(kMaximizedKey, window.isMaximized());
    if (table) {
        const QHeaderView& header = *table->horizontalHeader();
        const QStringList& identifiers = HVXSongsTableModel::columnIdentifiers();
        QStringList columns;
        // Goes by visual position, so the order of the list is itself the column order that
        // restoreColumns rebuilds.
        for (int position = 0; position < header.count(); ++position) {
            const int column = header.logicalIndex(position);
            const QString identifier = identifiers.value(column);
            if (identifier.isEmpty()) continue;
            const bool hidden = header.isSectionHidden(column);
            // A hidden section answers no width: its entry's width is only a placeholder.
            const int width = hidden ? header.defaultSectionSize() : header.sectionSize(column);
            columns.append(QStringLiteral("%1:%2:%3")
                               .arg(identifier)
                               .arg(qBound(kMinimumColumnWidth, width, kMaximumColumnWidth))
                               .arg(hidden ? 1 : 0));
        }
        defaults.setObject(kColumnsKey, columns);
    }
    if (collections) {
        const QString name = selectedName(*collections);
        // With no named selection the name stored earlier is kept.
        if (!name.isEmpty()) defaults.setObject(kSelectedCollectionKey, name);
    }
}

// Returns descriptions of the stored parts it could not use and logs them, but leaves the stored
// values alone; resetUnusableState is what changes them.
QStringList restoreWindow(HVXUserDefaults& defaults, QWidget& window, HVXSongsTableView* table,
                          const QSize& defaultSize) {
    QStringList dropped;
    const QList<QRect> screens = presentScreens();
    QRect frame;
    if (defaults.hasStoredValue(kFrameKey)) {
        const QString stored = defaults.stringForKey(kFrameKey);
        frame = frameOnScreens(frameFromText(stored), screens);
        if (frame.isEmpty()) dropped.append(QStringLiteral("window frame '%1'").arg(stored));
    }
    // Reached with nothing stored as well as with an unusable frame: the default size, cut down to
    // the first screen if need be, is centred there.
    if (frame.isEmpty()) {
        frame = QRect(QPoint(), defaultSize);
        if (!screens.isEmpty()) {
            frame.setSize(defaultSize.boundedTo(screens.first().size()));
            frame.moveCenter(screens.first().center());
        }
    }
    // The geometry is set before the maximised state, so that the window has this frame to return
    // to.
    window.setGeometry(frame);
    if (defaults.boolForKey(kMaximizedKey)) window.setWindowState(Qt::WindowMaximized);
    if (table && defaults.hasStoredValue(kColumnsKey))
        dropped += restoreColumns(*table, storedColumnEntries(defaults));
    if (!dropped.isEmpty())
        HVXLog(QStringLiteral("The main window's saved state was partly unusable; defaults used "
                              "for: %1")
                   .arg(dropped.join(QStringLiteral(", "))));
    return dropped;
}

// Applies the checks of the restore functions to the stored values and returns what it reset. A
// frame on a screen that is not connected now counts as unusable too.
QStringList resetUnusableState(HVXUserDefaults& defaults) {
    QStringList reset;
    if (defaults.hasStoredValue(kFrameKey)) {
        const QString stored = defaults.valueForKey(kFrameKey).toString();
        if (frameOnScreens(frameFromText(stored), presentScreens()).isEmpty()) {
            reset.append(QStringLiteral("window frame '%1'").arg(stored));
            defaults.removeObjectForKey(kFrameKey);
        }
    }
    if (defaults.hasStoredValue(kColumnsKey)) {
        const QVariant stored = defaults.valueForKey(kColumnsKey);
        const QStringList entries = storedColumnEntries(defaults);
        QStringList usable;
        for (const QString& entry : entries) {
            if (isUsableColumnEntry(entry))
                usable.append(entry);
            else
                reset.append(columnText(entry));
        }
        // A value of any other type is reported and removed as a whole, because it holds no
        // entries to sort out.
        const bool isList = stored.typeId() == QMetaType::QString ||
                            stored.typeId() == QMetaType::QStringList ||
                            stored.typeId() == QMetaType::QVariantList;
        if (!isList) reset.append(QStringLiteral("columns '%1'").arg(stored.toString()));
        // When each entry is usable the stored value is not rewritten, so a text separated by
        // commas stays a text. With some entries dropped, the rest is stored as a list; with none
        // left, the key goes.
        if (!isList || usable.isEmpty())
            defaults.removeObjectForKey(kColumnsKey);
        else if (usable.size() != entries.size())
            defaults.setObject(kColumnsKey, usable);
    }
    // The name is not compared with the existing collections here, only tested for being readable
    // as text.
    if (defaults.hasStoredValue(kSelectedCollectionKey) &&
        !defaults.valueForKey(kSelectedCollectionKey).canConvert<QString>()) {
        reset.append(QStringLiteral("selected collection"));
        defaults.removeObjectForKey(kSelectedCollectionKey);
    }
    return reset;
}

void restoreSelection(HVXUserDefaults& defaults, HVXCollectionsArrayController& collections) {
    collections.selectItemNamed(defaults.stringForKey(kSelectedCollectionKey));
}

}  // namespace HVXMainWindowState
