#pragma once
/*
 * HVX::FindMp4Box reads the payload of one box of an MP4 (ISO base media) file, found by its
 * path of four-character types from the top level, e.g. {"moov", "udta", "stem"}. Every box
 * header is checked against its parent's extent before anything is read: a box of size 0, one
 * smaller than its header, one reaching beyond its parent or the file, a path deeper than
 * kMaxDepth, more than kMaxBoxes boxes or a payload over the caller's limit make the walk refuse,
 * with one log line. Boxes of the same type are searched in file order; the first complete
 * match wins. Reads the file through its own handle; thread-safe.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HVX {

enum class Mp4BoxResult {
    Found,
    NotFound,
    Refused,     // the file's structure is broken where the walk went (logged)
    Unreadable,  // the file could not be opened or read (logged)
};

inline constexpr int kMp4BoxMaxDepth = 8;
inline constexpr int kMp4BoxMaxBoxes = 100000;

Mp4BoxResult FindMp4Box(const std::string& filePath, const std::vector<std::string>& boxPath,
                        size_t maxPayload, std::vector<uint8_t>& payload);

}  // namespace HVX
