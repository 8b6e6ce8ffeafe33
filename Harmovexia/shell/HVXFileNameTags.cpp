/*
 * Derives artist and title from the text of a path, without looking at the disk. Both functions
 * split the same base name at the same separator, so their results belong together.
 */
#include "HVXFileNameTags.h"

namespace {

const QString kSeparator = QStringLiteral(" - ");

QString baseName(const QString& path) {
    QString component = path;
    while (component.endsWith(u'/')) component.chop(1);
    component = component.mid(component.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    // A leading dot is no extension: ".demo" stays whole, while "a.b.mp3" becomes "a.b".
    if (dot > 0) component.truncate(dot);
    return component;
}

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && isBlank(text.at(begin))) ++begin;
    while (end > begin && isBlank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

QString HVXTagArtistFromPath(const QString& path) {
    const QString name = baseName(path);
    const qsizetype separator = name.indexOf(kSeparator);
    if (separator < 0) return QStringLiteral("");
    return trimmedSpacesAndTabs(name.left(separator));
}

QString HVXTagNameFromPath(const QString& path) {
    const QString name = baseName(path);
    const qsizetype separator = name.indexOf(kSeparator);
    if (separator < 0) return trimmedSpacesAndTabs(name);
    // Later separators stay in the title: "A - B - C.mp3" gives "B - C".
    return trimmedSpacesAndTabs(name.mid(separator + kSeparator.size()));
}
