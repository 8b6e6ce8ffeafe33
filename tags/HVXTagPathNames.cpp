/*
 * Both functions cut the path down to its base name, look for the separator there and trim the
 * side they want, so the answer depends on the path's text alone and no file is read.
 */
#include "HVXTagPathNames.h"

namespace {

const QString kSeparator = QStringLiteral(" - ");

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    // Stops at length 1, so a path made of slashes alone keeps one for the root case below.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 1 && path.at(0) == QLatin1Char('/')) {
        return QStringLiteral("/");
    }
    // Without a slash the index is -1 and the copy starts at 0; "/Music/Set/" has end 10 and slash
    // 6, which gives "Set".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString baseName(const QString& path) {
    const QString component = lastPathComponent(path);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0) {
        return component;
    }
    return component.left(dot);
}

// Spaces (every space separator) and tabs; line breaks are kept.
bool isBlank(QChar ch) {
    return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space;
}

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Slicing can give a null string; callers rely on a value.
QString nonNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

}  // namespace

QString HVXTagArtistFromPath(const QString& path) {
    const QString base = baseName(path);
    const qsizetype separator = base.indexOf(kSeparator);
    if (separator < 0) {
        return QStringLiteral("");
    }
    return nonNull(trimmed(base.left(separator)));
}

QString HVXTagNameFromPath(const QString& path) {
    const QString base = baseName(path);
    const qsizetype separator = base.indexOf(kSeparator);
    if (separator < 0) {
        return nonNull(trimmed(base));
    }
    // Later separators stay in the title: "A - B - C.mp3" has its first at 1, so the copy from 4
    // gives "B - C".
    return nonNull(trimmed(base.mid(separator + kSeparator.size())));
}
