/*
 * Finds one box in an MP4 file by following a path of four-character types down the box tree, and
 * copies out its payload. FindMp4Box checks the path, measures the file and treats the whole of it
 * as the outermost parent. Walker::Find then scans the siblings in a byte range and calls itself
 * on the content of a match. A malformed header on the way ends the search with a logged refusal.
 */
#include "Mp4BoxReader.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "platform/log/HVXLog.h"

namespace HVX {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Borrows the file and the path string, so both must outlive it. m_visited counts boxes across
// every level, which makes the box limit apply to the whole search.
class Walker {
public:
    Walker(FILE* file, const std::string& path) : m_file(file), m_path(path) {}

    Mp4BoxResult Find(uint64_t begin, uint64_t end, const std::vector<std::string>& boxPath,
                      size_t level, size_t maxPayload, std::vector<uint8_t>& payload) {
        uint64_t position = begin;
        while (position < end) {
            if (++m_visited > kMp4BoxMaxBoxes) return Refuse("too many boxes", position);
            if (end - position < 8) return Refuse("a box header cut short", position);
            uint8_t header[16];
            if (!ReadAt(position, header, 8)) return Unreadable(position);
            uint64_t size = BigEndian(header, 4);
            uint64_t headerSize = 8;
            // A 32-bit size of 1 means the real size follows the type as 64 bits, making the
            // header 16 bytes long.
            if (size == 1) {
                if (end - position < 16) return Refuse("a large box header cut short", position);
                if (!ReadAt(position + 8, header + 8, 8)) return Unreadable(position);
                size = BigEndian(header + 8, 8);
                headerSize = 16;
            }
            if (size == 0) return Refuse("a box of size 0", position);
            // Together with the zero check, this makes position advance by at least 8 bytes per
            // box, so the loop ends.
            if (size < headerSize) return Refuse("a box smaller than its header", position);
            // Comparing with the bytes left, not position + size, keeps a huge 64-bit size from
            // wrapping round.
            if (size > end - position) return Refuse("a box beyond its parent", position);
            const std::string type(reinterpret_cast<const char*>(header + 4), 4);
            if (type == boxPath[level]) {
                const uint64_t contentSize = size - headerSize;
                if (level + 1 == boxPath.size()) {
                    // Checked before the resize, so a size claimed in the file cannot cause an
                    // allocation above maxPayload. An empty box counts as found, with an empty
                    // payload.
                    if (contentSize > maxPayload) return Refuse("an oversized payload", position);
                    payload.resize(static_cast<size_t>(contentSize));
                    if (contentSize > 0 &&
                        !ReadAt(position + headerSize, payload.data(), payload.size())) {
                        payload.clear();
                        return Unreadable(position);
                    }
                    return Mp4BoxResult::Found;
                }
                const Mp4BoxResult inner = Find(position + headerSize, position + size, boxPath,
                                                level + 1, maxPayload, payload);
                // Only NotFound moves on to the next sibling, so if the first of two boxes of the
                // same type lacks the rest of the path, the second is still searched. A find,
                // refusal or read error goes straight up.
                if (inner != Mp4BoxResult::NotFound) return inner;
            }
            position += size;
        }
        return Mp4BoxResult::NotFound;
    }

private:
    static uint64_t BigEndian(const uint8_t* bytes, int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
        return value;
    }

    // A short read counts as failure, so callers never use a partly filled buffer.
    bool ReadAt(uint64_t position, uint8_t* bytes, size_t count) {
        return fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0 &&
               std::fread(bytes, 1, count, m_file) == count;
    }

    Mp4BoxResult Refuse(const char* what, uint64_t position) {
        HVXLogFormat("MP4 box walker refused '%s': %s at byte %" PRIu64, m_path.c_str(), what,
                     position);
        return Mp4BoxResult::Refused;
    }

    Mp4BoxResult Unreadable(uint64_t position) {
        HVXLogFormat("MP4 box walker could not read '%s' at byte %" PRIu64, m_path.c_str(),
                     position);
        return Mp4BoxResult::Unreadable;
    }

    FILE* m_file;
    const std::string& m_path;
    int m_visited = 0;
};

}  // namespace

Mp4BoxResult FindMp4Box(const std::string& filePath, const std::vector<std::string>& boxPath,
                        size_t maxPayload, std::vector<uint8_t>& payload) {
    // Cleared up front, so every result other than Found leaves the payload empty.
    payload.clear();
    // Find reads boxPath[level] unchecked and recurses once per level, so an empty path must stop
    // here and the depth limit bounds the recursion.
    if (boxPath.empty() || boxPath.size() > static_cast<size_t>(kMp4BoxMaxDepth)) {
        HVXLogFormat("MP4 box walker refused '%s': a box path of %zu levels", filePath.c_str(),
                     boxPath.size());
        return Mp4BoxResult::Refused;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(filePath.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) {
        HVXLogFormat("MP4 box walker could not open '%s'", filePath.c_str());
        return Mp4BoxResult::Unreadable;
    }
    const off_t size = ftello(file.get());
    if (size < 0) {
        HVXLogFormat("MP4 box walker could not open '%s'", filePath.c_str());
        return Mp4BoxResult::Unreadable;
    }
    Walker walker(file.get(), filePath);
    return walker.Find(0, static_cast<uint64_t>(size), boxPath, 0, maxPayload, payload);
}

}  // namespace HVX
