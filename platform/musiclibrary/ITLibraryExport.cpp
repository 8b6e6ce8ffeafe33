/*
 * Turns export locations into local file URLs, and a whole export held in memory into a library. A
 * location is taken apart as text first and its escapes are decoded last, so that escaped
 * characters are not mistaken for URL syntax.
 */
#include "ITLibraryExport.h"

#include <algorithm>
#include <optional>

#include "ITLibraryExportReader.h"
#include "platform/foundation/HVXFilePath.h"

namespace {

bool isValidUtf8(QByteArrayView bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return true;
    // Invalid sequences decode to replacement characters, which encode to other bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes that the percent escapes of path stand for; nothing when an escape is broken or
// stands for NUL.
std::optional<QByteArray> percentDecoded(QByteArrayView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            bytes.append(path[i]);
            continue;
        }
        // Two digits must follow the sign, so a path ending in "%4" is rejected.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexDigit(path[i + 1]);
        const int low = hexDigit(path[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // "%20" gives 2 * 16 + 0 = 32, a space. Decoded bytes are not scanned again, so "%2541"
        // gives the text "%41".
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return bytes;
}

}  // namespace

QUrl ITLibraryFileURLFromLocation(QByteArrayView location) {
    constexpr QByteArrayView kScheme("file:");
    if (location.size() < kScheme.size() ||
        location.first(kScheme.size()).compare(kScheme, Qt::CaseInsensitive) != 0 ||
        !isValidUtf8(location))
        return {};
    QByteArrayView rest = location.sliced(kScheme.size());
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        // In "//localhost/a%20b" the slash is at 9 once the "//" is cut, leaving "/a%20b" as the
        // path; "///a" has an empty host.
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0) return {};
        const QByteArrayView host = rest.first(slash);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return {};
        rest = rest.sliced(slash);
    }
    // Tested before decoding: a bare ? or # is refused, while %3F and %23 remain part of a file
    // name.
    if (!rest.startsWith('/') || rest.contains('?') || rest.contains('#')) return {};
    const auto path = percentDecoded(rest);
    if (!path) return {};
    return QUrl::fromLocalFile(HVXFilePath::fromNative(*path));
}

std::shared_ptr<const ITLibrary> ITLibraryFromExport(const QByteArray& data, HVXError* error) {
    ITLibraryExportReader reader(data.size());
    // The return value is not needed here, as finish() gives the outcome.
    reader.addData(data);
    return reader.finish(error);
}
