/*
 * Pins the old marker format down to the byte, in the 22-byte slots of the mp3 layout and the
 * 19-byte slots of the m4a one. The golden builders spell out the expected payloads by hand, so
 * the writer is compared with something it did not produce. The reading tests patch these payloads
 * at computed offsets, parse them and often write them again. Offsets rest on a 6-byte head, 14
 * slots with the five cues first, and 4 bytes of track colour at the end.
 */
#include <gtest/gtest.h>

#include "HVXTagSeratoTestSupport.h"
#include "tags/HVXTagBase64.h"
#include "tags/HVXTagSeratoMarkerOld.h"
#include "tags/HVXTagSeratoPayload.h"

namespace {
// The payload of a new marker (version 2.5) with one cue at index 0, 1500 ms, as the layouts
// describe it byte by byte.
QByteArray goldenMP3() {
    // Numbers in this layout carry seven bits to a byte, so 0x7F is the highest byte and five of
    // them mark a position as unset.
    const QByteArray unset = bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F});
    // The packed form of 0xCC0000: 6 * 2^21 + 0x30 * 2^14.
    const QByteArray red = bytes({0x06, 0x30, 0x00, 0x00});
    QByteArray data = bytes({0x02, 0x05, 0x00, 0x00, 0x00, 0x0E});
    // 1500 = 11 * 128 + 92, hence 0x0B 0x5C. The slot adds up to 5 + 5 + 1 + 5 + 4 + 2 = 22 bytes.
    data += bytes({0x00, 0x00, 0x00, 0x0B, 0x5C}) + unset + bytes({0}) + bytes({0, 0, 0, 0, 0}) +
            red + bytes({0x01, 0x00});
    for (int i = 0; i < 4; ++i) {
        data += unset + unset + bytes({0}) + unset + red + bytes({0x00, 0x00});
    }
    // The byte before the last tells the slots apart: 1 for a set cue, 0 for an empty cue slot, 3
    // for a loop slot.
    for (int i = 0; i < 9; ++i) {
        data += unset + unset + bytes({0}) + unset + red + bytes({0x03, 0x00});
    }
    return data + bytes({0x07, 0x7F, 0x7F, 0x7F});
}

QByteArray goldenMP4() {
    const QByteArray unset = bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const QByteArray red = bytes({0x00, 0xCC, 0x00, 0x00});
    QByteArray data = bytes({0x02, 0x05, 0x00, 0x00, 0x00, 0x0E});
    // Here numbers are plain 32-bit words, 0x05DC = 1500, and the slot shrinks to 4 + 4 + 1 + 4 +
    // 4 + 2 = 19 bytes.
    data += bytes({0x00, 0x00, 0x05, 0xDC}) + unset + bytes({0}) + bytes({0, 0, 0, 0}) + red +
            bytes({0x01, 0x00});
    for (int i = 0; i < 4; ++i) {
        data += unset + unset + bytes({0}) + unset + red + bytes({0x00, 0x00});
    }
    for (int i = 0; i < 9; ++i) {
        data += unset + unset + bytes({0}) + unset + red + bytes({0x03, 0x00});
    }
    return data + bytes({0x00, 0xFF, 0xFF, 0xFF});
}

HVXTagSeratoMarkerOld newMarker(const QList<HVXTagSeratoCuePointOld>& cuePoints) {
    HVXTagSeratoMarkerOld marker;
    marker.setMajor(2);
    marker.setMinor(5);
    marker.setCuePoints(cuePoints);
    return marker;
}
}  // namespace

TEST(HVXTagSeratoMarkerOldTest, WritesBothLayoutsByteForByte) {
    const HVXTagSeratoMarkerOld marker = newMarker({HVXTagSeratoCuePointOld(0, 1500)});
    ASSERT_EQ(goldenMP3().size(), 318);
    ASSERT_EQ(goldenMP4().size(), 276);
    // The m4a layout is chosen without regard to case. The other types, "mp4" among them, get the
    // mp3 layout.
    const std::pair<const char*, QByteArray> rows[] = {{"mp3", goldenMP3()},
                                                       {"m4a", goldenMP4()},
                                                       {"M4A", goldenMP4()},
                                                       {"mp4", goldenMP3()},
                                                       {"wav", goldenMP3()}};
    for (const auto& [fileType, expected] : rows) {
        SCOPED_TRACE(fileType);
        EXPECT_EQ(marker.markerDataForFileType(fileType), expected);
    }
    const QByteArray decoded = HVXTagDecodeBase64(marker.encodedMarkerDataForFileType("m4a"));
    EXPECT_EQ(decoded.left(42), HVXTagSeratoHeader("Serato Markers_"));
    EXPECT_EQ(decoded.mid(42), goldenMP4());
}

TEST(HVXTagSeratoMarkerOldTest, ReadsBackCuesLoopsAndColour) {
    QByteArray mp3 = goldenMP3();
    // A loop of Serato's own in the first loop slot: 2000 to 4000 ms, enabled, colour 0x00FF00.
    const qsizetype loopOffset = 6 + 5 * 22;
    // Packed times again: 15 * 128 + 80 = 2000 and 31 * 128 + 32 = 4000. The colour is 3 * 2^14 +
    // 0x7E * 2^7 = 0xFF00.
    mp3.replace(loopOffset, 22, bytes({0, 0, 0, 0x0F, 0x50, 0, 0,    0,    0x1F, 0x20, 1,
                                       0, 0, 0, 0,    2,    0, 0x03, 0x7E, 0,    3,    1}));
    mp3.replace(mp3.size() - 4, 4, bytes({0x00, 0x03, 0x7E, 0x00}));
    const std::pair<QByteArray, bool> rows[] = {{mp3, false}, {goldenMP4(), true}};
    for (const auto& [data, mp4] : rows) {
        SCOPED_TRACE(mp4 ? "m4a" : "mp3");
        const auto marker = mp4 ? HVXTagSeratoMarkerOld::markerWithData(data, "m4a")
                                : HVXTagSeratoMarkerOld::markerWithData(data);
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->major(), 2);
        EXPECT_EQ(marker->minor(), 5);
        // The loop in the mp3 row is not counted as a cue.
        ASSERT_EQ(marker->cuePoints().size(), 1);
        EXPECT_EQ(marker->cuePoints()[0].index(), 0);
        EXPECT_EQ(marker->cuePoints()[0].position(), 1500);
        EXPECT_EQ(marker->color(), mp4 ? 0xFFFFFFu : 0xFF00u);
        // Written again, the loops and the colour come out as they were read.
        EXPECT_EQ(marker->markerDataForFileType(mp4 ? "m4a" : "mp3"), data);
    }
    const auto encoded = HVXTagSeratoMarkerOld::markerWithEncodedData(
        newMarker({HVXTagSeratoCuePointOld(3, 77)}).encodedMarkerDataForFileType("m4a"));
    ASSERT_TRUE(encoded);
    ASSERT_EQ(encoded->cuePoints().size(), 1);
    // The index comes from the slot, so the empty slots before it do not move the cue to 0.
    EXPECT_EQ(encoded->cuePoints()[0].index(), 3);
    EXPECT_FALSE(HVXTagSeratoMarkerOld::markerWithEncodedData(HVXTagEncodeBase64("short")));
}

TEST(HVXTagSeratoMarkerOldTest, SlotsFollowTheIndexes) {
    // Cue slots run from 0 to 4, so 7 and -1 do not come back as cues. Of the two cues for slot 2
    // the later one wins, with 300.
    const HVXTagSeratoMarkerOld marker =
        newMarker({HVXTagSeratoCuePointOld(7, 100), HVXTagSeratoCuePointOld(2, 200),
                   HVXTagSeratoCuePointOld(2, 300), HVXTagSeratoCuePointOld(-1, 400)});
    const auto readBack =
        HVXTagSeratoMarkerOld::markerWithData(marker.markerDataForFileType("mp3"));
    ASSERT_TRUE(readBack);
    ASSERT_EQ(readBack->cuePoints().size(), 1);
    EXPECT_EQ(readBack->cuePoints()[0].index(), 2);
    EXPECT_EQ(readBack->cuePoints()[0].position(), 300);
}

TEST(HVXTagSeratoMarkerOldTest, RefusesSizeMismatches) {
    // The head and the track colour take 10 bytes, and the rest has to divide evenly among the
    // counted slots: 30 bytes for 4 do not, and a count of 0 or no room for a slot is refused as
    // well.
    const struct {
        const char* name;
        QByteArray data;
        const char* fileType;
    } rows[] = {
        {"nine bytes", bytes({2, 5, 0, 0, 0, 1, 0, 0, 0}), "mp3"},
        {"ten bytes, count 1", bytes({2, 5, 0, 0, 0, 1, 0, 0, 0, 0}), "mp3"},
        {"count 0", bytes({2, 5, 0, 0, 0, 0}) + QByteArray(26, '\0'), "mp3"},
        {"30 bytes for 4", bytes({2, 5, 0, 0, 0, 4}) + QByteArray(34, '\0'), "mp3"},
        {"count 0xFFFFFFFF", bytes({2, 5, 0xFF, 0xFF, 0xFF, 0xFF}) + QByteArray(300, '\0'), "m4a"},
        {"packed count with high bits", bytes({2, 5, 0xFF, 0xFF, 0xFF, 0xFF}) + QByteArray(300, 1),
         "mp3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(HVXTagSeratoMarkerOld::markerWithData(row.data, row.fileType));
    }
    // Two entries of 20 bytes are both unreadable; the packed colour is still read.
    const auto marker = HVXTagSeratoMarkerOld::markerWithData(
        bytes({2, 5, 0, 0, 0, 2}) + QByteArray(40, 1) + bytes({0x00, 0x01, 0x00, 0x05}));
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->cuePoints().isEmpty());
    // The packed bytes 00 01 00 05 give 1 * 2^14 + 5 = 0x4005.
    EXPECT_EQ(marker->color(), 0x4005u);
}

TEST(HVXTagSeratoMarkerOldTest, WideColoursInAnID3FrameAreRewrittenAsDefaults) {
    // 19-byte entries read from an ID3 frame: the packed count 14 reads the same in both layouts.
    QByteArray data = goldenMP4();
    for (int slot = 0; slot < 14; ++slot) {
        // The slot's colour follows 4 + 4 + 1 + 4 = 13 bytes of other fields.
        data.replace(6 + slot * 19 + 13, 4, bytes({0xFF, 0xFF, 0xFF, 0xFE}));
    }
    data.replace(data.size() - 4, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    const auto marker = HVXTagSeratoMarkerOld::markerWithData(data);
    ASSERT_TRUE(marker);
    // Read as a plain word: four packed bytes could give no more than 28 bits.
    EXPECT_EQ(marker->color(), 0xFFFFFFFFu);
    const QByteArray rewritten = marker->markerDataForFileType("mp3");
    ASSERT_EQ(rewritten.size(), 318);
    // These colours need 32 bits and the packed field holds 28, so the defaults are written
    // instead of a cut-off value.
    EXPECT_EQ(rewritten.right(4), bytes({0x07, 0x7F, 0x7F, 0x7F}));
    // In 22-byte slots the colour starts at 5 + 5 + 1 + 5 = 16. This is the first cue slot, the
    // next check the first loop slot.
    EXPECT_EQ(rewritten.mid(6 + 16, 4), bytes({0x06, 0x30, 0x00, 0x00}));
    EXPECT_EQ(rewritten.mid(6 + 5 * 22 + 16, 4), bytes({0x06, 0x30, 0x00, 0x00}));
}
