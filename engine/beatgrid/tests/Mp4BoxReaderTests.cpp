/*
 * Exercises the search for a box by its path of four-letter types in an MP4 file. Small helpers
 * build the bytes of boxes, nested as content or joined with +, and the fixture writes them to a
 * temporary file and looks for moov, udta, stem. The expected results separate a well-formed file
 * without the box from one with broken sizes or exceeded limits, and from one that cannot be
 * opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/beatgrid/Mp4BoxReader.h"
#include "tests/support/HVXTestSupport.h"

using HVX::FindMp4Box;
using HVX::Mp4BoxResult;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a 32-bit big-endian size, the type and the content. The size counts its own 8-byte
// header, so two bytes of content give 10. A non-negative size argument replaces only the number
// written, which makes a box that lies about its length.
Bytes box(const std::string& type, const Bytes& content, int64_t size = -1) {
    const uint64_t total = size >= 0 ? static_cast<uint64_t>(size) : content.size() + 8;
    Bytes out = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                 static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, making the header 16
// bytes long. Two bytes of content give 18.
Bytes largeBox(const std::string& type, const Bytes& content) {
    const uint64_t total = content.size() + 16;
    Bytes out = {0, 0, 0, 1};
    out.insert(out.end(), type.begin(), type.end());
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(total >> shift));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The left operand is a copy, so a box such as ftyp can be reused in several rows.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kJson = {'{', '}'};

}  // namespace

class Mp4BoxReaderTest : public HVXTemporaryFolderTest {
protected:
    Mp4BoxResult find(const Bytes& file, Bytes& payload, size_t limit = 1024) {
        const std::string name = path("f.mp4").toStdString();
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the search opens it. Opening also truncates what an earlier row wrote.
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        return FindMp4Box(name, {"moov", "udta", "stem"}, limit, payload);
    }
};

// In the row beyond its parent, stem claims 64 bytes while udta has only 10 for content. The
// oversized payload is 2000 bytes against the limit of 1024.
TEST_F(Mp4BoxReaderTest, FindsTheBoxAlongItsPath) {
    const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm'});
    const struct {
        const char* name;
        Bytes file;
        Mp4BoxResult result;
    } rows[] = {
        {"plain", ftyp + box("moov", box("udta", box("stem", kJson))), Mp4BoxResult::Found},
        {"second udta",
         ftyp + box("moov", box("udta", box("meta", {})) + box("udta", box("stem", kJson))),
         Mp4BoxResult::Found},
        {"64-bit sizes", largeBox("moov", largeBox("udta", largeBox("stem", kJson))),
         Mp4BoxResult::Found},
        {"stem elsewhere", ftyp + box("udta", box("stem", kJson)) + box("moov", {}),
         Mp4BoxResult::NotFound},
        {"empty file", {}, Mp4BoxResult::NotFound},
        {"size 0", ftyp + box("free", {}, 0) + box("moov", box("udta", box("stem", kJson))),
         Mp4BoxResult::Refused},
        {"smaller than header", ftyp + box("moov", {}, 4), Mp4BoxResult::Refused},
        {"beyond the file", ftyp + box("moov", box("udta", {}), 4096), Mp4BoxResult::Refused},
        {"beyond its parent", box("moov", box("udta", box("stem", kJson, 64))),
         Mp4BoxResult::Refused},
        {"header cut short", ftyp + Bytes{0, 0, 0}, Mp4BoxResult::Refused},
        {"oversized payload", box("moov", box("udta", box("stem", Bytes(2000, 'x')))),
         Mp4BoxResult::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts non-empty, so that each result other than Found is shown to clear it.
        Bytes payload = {1, 2, 3};
        EXPECT_EQ(find(row.file, payload), row.result);
        EXPECT_EQ(payload, row.result == Mp4BoxResult::Found ? kJson : Bytes());
    }
}

TEST_F(Mp4BoxReaderTest, RefusesEndlessFilesAndUnreadablePaths) {
    Bytes many;
    const Bytes empty = box("free", {});
    // The loop runs to the limit inclusive, one box too many. Each box is valid by itself, so the
    // number of them is the cause of the refusal.
    for (int i = 0; i <= HVX::kMp4BoxMaxBoxes; ++i)
        many.insert(many.end(), empty.begin(), empty.end());
    Bytes payload;
    EXPECT_EQ(find(many, payload), Mp4BoxResult::Refused);
    EXPECT_EQ(FindMp4Box(path("missing.mp4").toStdString(), {"moov"}, 16, payload),
              Mp4BoxResult::Unreadable);
}
