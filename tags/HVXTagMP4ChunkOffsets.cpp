#include "HVXTagMP4ChunkOffsets.h"

#include <taglib/mp4file.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned long long kBoxHeaderSize = 8;
// A table's body: version and flags, then the entry count.
constexpr unsigned long long kTableHeaderSize = 8;

struct Span {
    unsigned long long start;
    unsigned long long end;
};

// The atoms a table may lie under, with the bytes their bodies hold before their children.
std::optional<unsigned long long> childrenOffset(std::string_view name) {
    for (const std::string_view container :
         {"moov", "trak", "mdia", "minf", "stbl", "udta", "moof", "traf", "edts"}) {
        if (name == container) return 0;
    }
    if (name == "meta") return 4;
    return std::nullopt;
}

}  // namespace

QString HVXTagMP4ChunkOffsetFault(TagLib::MP4::File& file) {
    const unsigned long long length = (unsigned long long)file.length();
    // The bodies still to walk, without recursion: a file may nest containers deeply.
    std::vector<Span> pending{{0, length}};
    while (!pending.empty()) {
        const Span span = pending.back();
        pending.pop_back();
        for (unsigned long long position = span.start; span.end - position >= kBoxHeaderSize;) {
            file.seek(long(position));
            const TagLib::ByteVector header = file.readBlock(kBoxHeaderSize);
            const unsigned long long size = header.toUInt(0U, true);
            // Atoms of 64-bit sizes or reaching the end are not walked into; the layout check
            // refuses those that do not fit.
            if (header.size() < kBoxHeaderSize || size < kBoxHeaderSize ||
                size > span.end - position)
                break;
            const std::string_view name(header.data() + 4, 4);
            const unsigned long long body = position + kBoxHeaderSize;
            if (name == "stco" || name == "co64") {
                const unsigned long long entrySize = name == "stco" ? 4 : 8;
                file.seek(long(body + 4));
                const TagLib::ByteVector count = file.readBlock(4);
                const unsigned long long held = size - kBoxHeaderSize;
                if (count.size() < 4 || held < kTableHeaderSize ||
                    count.toUInt(0U, true) > (held - kTableHeaderSize) / entrySize) {
                    return QStringLiteral(
                               "its \"%1\" atom declares more chunk offsets than it "
                               "holds (the file is damaged)")
                        .arg(QLatin1String(name.data(), 4));
                }
            } else if (const auto offset = childrenOffset(name);
                       offset && size - kBoxHeaderSize >= *offset) {
                pending.push_back({body + *offset, position + size});
            }
            position += size;
        }
    }
    return QString();
}
