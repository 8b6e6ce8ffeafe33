/*
 * Converts file names between raw bytes and QString, and builds path splitting, status queries and
 * display or log forms on that conversion. Bytes enter through a strict UTF-8 decoder, and those
 * it rejects are carried as lone low surrogates that the encoder turns back into bytes. The status
 * queries and canonicalPath encode the path again for each system call. Nothing is kept between
 * calls.
 */
#include "HVXFilePath.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>

namespace {

// Bytes below 0x80 are valid sequences by themselves, so only 0x80 to 0xFF need escapes; added to
// 0xDC00 they give these two bounds.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(char16_t unit) { return unit >= kFirstEscape && unit <= kLastEscape; }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the valid UTF-8 sequence at bytes[index], with its length; 0 when the bytes
// there are no valid sequence (overlong forms, surrogates and values past U+10FFFF included).
int decodeSequence(const QByteArray& bytes, qsizetype index, char32_t* codePoint) {
    const auto at = [&](qsizetype offset) { return static_cast<unsigned char>(bytes[offset]); };
    const unsigned char lead = at(index);
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop so that a sequence cut off by the end of the name is refused without
    // reading past it.
    if (index + length > bytes.size()) return 0;
    for (int offset = 1; offset < length; ++offset) {
        if (!isContinuation(at(index + offset))) return 0;
        value = (value << 6) | (at(index + offset) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF would decode to 0x2F, a slash. Refusing surrogates
    // keeps the round trip exact: ED B2 80 would otherwise become U+DC80 and come back as the
    // single byte 80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

// Picks the shortest form, the one decodeSequence accepts: U+20AC becomes E2 82 AC.
void appendUtf8(QByteArray& bytes, char32_t codePoint) {
    if (codePoint < 0x80) {
        bytes.append(char(codePoint));
    } else if (codePoint < 0x800) {
        bytes.append(char(0xC0 | (codePoint >> 6)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        bytes.append(char(0xE0 | (codePoint >> 12)));
        bytes.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (codePoint >> 18)));
        bytes.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

namespace HVXFilePath {

QString fromNative(const QByteArray& bytes) {
    QString path;
    path.reserve(bytes.size());
    for (qsizetype index = 0; index < bytes.size();) {
        char32_t codePoint = 0;
        if (const int length = decodeSequence(bytes, index, &codePoint)) {
            if (QChar::requiresSurrogates(codePoint)) {
                path.append(QChar(QChar::highSurrogate(codePoint)));
                path.append(QChar(QChar::lowSurrogate(codePoint)));
            } else {
                path.append(QChar(char16_t(codePoint)));
            }
            index += length;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one: E2 82 41
            // becomes U+DCE2, U+DC82 and then a plain A.
            path.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[index]))));
            ++index;
        }
    }
    return path;
}

QByteArray toNative(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype index = 0; index < path.size(); ++index) {
        const char16_t unit = path.at(index).unicode();
        // Whole pairs are tested before escapes because their low half can lie in the escape
        // range: U+1F480 is D83D DC80, and its second unit must not become the byte 80.
        if (QChar::isHighSurrogate(unit) && index + 1 < path.size() &&
            QChar::isLowSurrogate(path.at(index + 1).unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path.at(++index).unicode()));
        } else if (isEscape(unit)) {
            bytes.append(char(unit - 0xDC00));
        } else if (QChar::isSurrogate(unit)) {
            // A surrogate that is neither paired nor an escape stands for no byte. fromNative
            // never makes one, so names that came through it do not reach this branch.
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString displayText(const QString& path) {
    QString text = path;
    for (QChar& character : text) {
        if (isEscape(character.unicode())) character = QChar::ReplacementCharacter;
    }
    return text;
}

QString logText(const QString& path) {
    QString text;
    for (const QChar character : path) {
        if (text.size() >= kLogTextLength) {
            text += QStringLiteral("\u2026");
            break;
        }
        const char16_t unit = character.unicode();
        if (isEscape(unit) || unit < 0x20 || unit == 0x7F) {
            // The mask recovers the byte of an escape (0xDC80 gives \x80) and leaves control
            // characters as they are, so a newline becomes \x0a and cannot split the log line.
            text += QStringLiteral("\\x%1").arg(unit & 0xFF, 2, 16, QLatin1Char('0'));
        } else {
            text += character;
        }
    }
    return text;
}

bool isTextRepresentable(const QString& path) {
    for (const QChar character : path) {
        if (isEscape(character.unicode())) return false;
    }
    return true;
}

QStringList arguments(int argc, char** argv) {
    QStringList result;
    for (int index = 1; index < argc; ++index) result.append(fromNative(QByteArray(argv[index])));
    return result;
}

QString absolutePath(const QString& path) {
    // cleanPath works on the text alone: a ".." removes the component before it even when that is
    // a symbolic link.
    if (path.startsWith(QLatin1Char('/'))) return QDir::cleanPath(path);
    // With a null buffer getcwd allocates the result, so it is released with free; when it fails,
    // the path is taken against the root.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    const QString base = folder ? fromNative(QByteArray(folder.get())) : QStringLiteral("/");
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

QString canonicalPath(const QString& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(toNative(path).constData(), nullptr), &std::free);
    return resolved ? fromNative(QByteArray(resolved.get())) : QString();
}

// Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path; a path ending in a slash
// has an empty name.
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString folderPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    // For "/a" the slash is at 0 and left(0) would be empty, hence the separate case for the root.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool status(const QString& path, struct stat* result) {
    return ::stat(toNative(path).constData(), result) == 0;
}

bool linkStatus(const QString& path, struct stat* result) {
    return ::lstat(toNative(path).constData(), result) == 0;
}

// Links are followed, so a dangling link does not exist here, though linkStatus still succeeds on
// it.
bool exists(const QString& path) {
    struct stat result;
    return status(path, &result);
}

bool isRegularFile(const QString& path) {
    struct stat result;
    return status(path, &result) && S_ISREG(result.st_mode);
}

bool isFolder(const QString& path) {
    struct stat result;
    return status(path, &result) && S_ISDIR(result.st_mode);
}

QString musicOrHomeFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && isFolder(music) ? music : QDir::homePath();
}

}  // namespace HVXFilePath
