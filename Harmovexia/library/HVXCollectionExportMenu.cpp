/*
 * Decides the export item's wording, format and enabled state from the keys held and the clicked
 * collection, keeping no state between calls.
 */
#include "HVXCollectionExportMenu.h"

#include <QCoreApplication>

namespace {

Qt::KeyboardModifiers deviceIndependent(Qt::KeyboardModifiers modifiers) {
    // Masking first lets the equality tests below mean exactly these keys, even when a keypad flag
    // comes along.
    return modifiers &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace

namespace HVXCollectionExportMenu {

QString title(Qt::KeyboardModifiers modifiers) {
    return deviceIndependent(modifiers) == Qt::AltModifier
               ? QCoreApplication::translate("HVXCollectionsTableView",
                                             "Export Collections to JSON")
               : QCoreApplication::translate("HVXCollectionsTableView",
                                             "Export Collections to Excel");
}

bool exportsJSON(const QString& itemTitle, Qt::KeyboardModifiers modifiers) {
    // Alt with Ctrl gives JSON even under the Excel title, since title() needs Alt alone.
    return itemTitle.toLower().contains(QLatin1String("json")) ||
           deviceIndependent(modifiers) == (Qt::AltModifier | Qt::ControlModifier);
}

bool isEnabled(int tag, qsizetype clickedCollectionSongCount) {
    return tag == 0 || clickedCollectionSongCount > 0;
}

}  // namespace HVXCollectionExportMenu
