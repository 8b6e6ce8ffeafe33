/*
 * Extracts file locations from two property-list shapes: a list of path strings and a dictionary
 * of tracks. Both functions check the type of each value before using it, so one bad entry is
 * passed over and the rest still count.
 */
#include "HVXDroppedFiles.h"

#include <QVariant>

#include "Harmovexia/pasteboard/HVXBrowserPasteboard.h"

namespace {

QString trimmedOfControlCharacters(const QString& text) {
    // Covers characters such as NUL, tab and line feed but not the space, so a file name that ends
    // in a space keeps it.
    auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isControl(text[begin])) ++begin;
    while (end > begin && isControl(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

QList<QUrl> HVXDroppedFileNameURLs(const QByteArray& propertyList) {
    QList<QUrl> urls;
    for (const QVariant& value : HVXPastedPropertyList(propertyList).toList()) {
        if (value.typeId() != QMetaType::QString) continue;
        const QString path = trimmedOfControlCharacters(value.toString());
        if (!path.isEmpty()) urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

QList<QUrl> HVXDroppedTrackLocations(const QByteArray& propertyList) {
    const QVariant tracks = HVXPastedPropertyList(propertyList).toMap().value("Tracks");
    if (tracks.typeId() != QMetaType::QVariantMap) return {};
    QList<QUrl> locations;
    // A QVariantMap iterates in the order of its string keys, so track "10" comes before track
    // "9".
    for (const QVariant& value : tracks.toMap()) {
        if (value.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap track = value.toMap();
        const QVariant type = track.value(QStringLiteral("Track Type"));
        const QVariant location = track.value(QStringLiteral("Location"));
        if (type.toString() == QStringLiteral("Remote") ||
            location.typeId() != QMetaType::QString || location.toString().isEmpty())
            continue;
        // A location without a scheme, such as a bare path, is dropped below.
        const QUrl url(location.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) locations.append(url);
    }
    return locations;
}
