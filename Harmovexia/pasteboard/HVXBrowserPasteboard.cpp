/*
 * Reads and writes what the browser's drags carry: row lists as XML property lists under a given
 * type, and local files picked from the URLs. Lists are read leniently, so a missing type or an
 * unreadable list gives no rows and a bad entry is dropped alone.
 */
#include "HVXBrowserPasteboard.h"

#include <QDropEvent>
#include <QMimeData>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXPropertyList.h"

namespace {

QObject* standInSource = nullptr;

}  // namespace

QObject* HVXDragSourceOf(const QDropEvent& event) {
    return event.source() ? event.source() : standInSource;
}

QObject* HVXSetDragSourceStandIn(QObject* source) { return std::exchange(standInSource, source); }

QList<QUrl> HVXLocalFileURLs(const QMimeData& data) {
    QList<QUrl> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

void HVXWriteRowIndexes(QMimeData& data, const QString& type, const QList<int>& rows) {
    QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (const int row : rows) list += "\t<integer>" + QByteArray::number(row) + "</integer>\n";
    list += "</array>\n</plist>\n";
    data.setData(type, list);
}

QVariant HVXPastedPropertyList(const QByteArray& list) {
    QString refusal;
    QVariant value = HVXPropertyListValue(list, &refusal);
    if (!refusal.isEmpty())
        HVXLog(QStringLiteral("Dragged or pasted list not read: %1").arg(refusal));
    return value;
}

QList<int> HVXRowIndexes(const QMimeData& data, const QString& type) {
    QList<int> rows;
    if (!data.hasFormat(type)) return rows;
    for (const QVariant& entry : HVXPastedPropertyList(data.data(type)).toList()) {
        bool ok = false;
        const qint64 row = entry.toLongLong(&ok);
        // toLongLong() also converts texts and fractions, hence the type test: the integer 7 is
        // kept, while the text "7", -1 and 2147483648 are skipped. The range is tested before the
        // cast, which would otherwise change the number.
        if (ok && entry.typeId() == QMetaType::LongLong && row >= 0 && row <= INT_MAX)
            rows.append(int(row));
    }
    return rows;
}
