/*
 * Checks how Serato cue points and markers turn into bytes and back. A cue point becomes a named
 * entry with a big-endian length. A marker writes two version bytes, then base64 of two more
 * version bytes and the entries; its encoded form puts a header before that and applies base64
 * again. The tests build blocks with entry() and rawForm(), and take rewritten ones apart with
 * entriesOf() to compare them byte for byte.
 */
#include <gtest/gtest.h>

#include "HVXTagSeratoTestSupport.h"
#include "tags/HVXTagBase64.h"
#include "tags/HVXTagSeratoMarker.h"
#include "tags/HVXTagSeratoPayload.h"

namespace {
// The length counts the body alone: a BPMLOCK entry with one body byte is 7 + 1 + 4 + 1 = 13 bytes
// long.
QByteArray entry(const QByteArray& name, const QByteArray& body) {
    QByteArray result = name;
    result.append('\0');
    HVXTagSeratoAppendUInt32(result, uint32_t(body.size()));
    return result + body;
}

// The raw form of an entry block that follows the version bytes 1.1.
QByteArray rawForm(const QByteArray& entries) {
    // The version bytes stand both outside and inside the base64, so entriesOf() cuts two bytes
    // before decoding and two after.
    return bytes({1, 1}) + HVXTagEncodeBase64(bytes({1, 1}) + entries);
}

// The entry block a raw form holds, after its inner version bytes.
QByteArray entriesOf(const QByteArray& raw) { return HVXTagDecodeBase64(raw.mid(2)).mid(2); }

QByteArray cueData(int16_t index, int32_t position, const QString& label) {
    return HVXTagSeratoCuePoint::cuePointWithIndex(index, position, label).cuePointData();
}
}  // namespace

TEST(HVXTagSeratoMarkerTest, CueEntryBytes) {
    // The length 0x12 = 18 covers a zero byte, the index, the position 1500 = 0x05DC, four colour
    // bytes, two zero bytes and the zero-terminated label: 1 + 1 + 4 + 4 + 2 + 6.
    EXPECT_EQ(
        cueData(0, 1500, "Intro"),
        bytes({0x43, 0x55, 0x45, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x05,
               0xDC, 0x00, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x49, 0x6E, 0x74, 0x72, 0x6F, 0x00}));

    // Without label text the body shrinks to 13 bytes, and 8 + 13 gives 21. The label reads back
    // as empty but not null, which sets it apart from an undecodable one.
    const QByteArray empty = cueData(3, 42, "");
    ASSERT_EQ(empty.size(), 21);
    EXPECT_EQ(HVXTagSeratoReadUInt32(empty, 4), 13u);
    const auto readBack = HVXTagSeratoCuePoint::cuePointWithData(empty);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->index(), 3);
    EXPECT_EQ(readBack->position(), 42);
    EXPECT_TRUE(readBack->label().isEmpty());
    EXPECT_FALSE(readBack->label().isNull());

    // The colour starts at offset 14, after 4 bytes of name, 4 of length, a zero, the index and 4
    // of position. Its default depends on the index.
    EXPECT_EQ(HVXTagSeratoReadUInt32(cueData(5, 0, "x"), 14), 0xCC00CCu);
    HVXTagSeratoCuePoint coloured(1, 7, "Drop");
    coloured.setColor(0x123456);
    const auto colouredBack = HVXTagSeratoCuePoint::cuePointWithData(coloured.cuePointData());
    ASSERT_TRUE(colouredBack);
    EXPECT_EQ(colouredBack->color(), 0x123456u);
    EXPECT_EQ(colouredBack->label(), "Drop");
    EXPECT_EQ(colouredBack->argbColor(), "00123456");

    // A label that is not UTF-8 reads as no label; a short entry is refused.
    QByteArray badLabel = cueData(0, 0, "ab");
    // The label starts at offset 20. 0xC3 opens a two-byte UTF-8 sequence that 0x28 can't
    // continue.
    badLabel[20] = char(0xC3);
    badLabel[21] = char(0x28);
    EXPECT_TRUE(HVXTagSeratoCuePoint::cuePointWithData(badLabel)->label().isNull());
    EXPECT_FALSE(HVXTagSeratoCuePoint::cuePointWithData(empty.left(19)));
}

TEST(HVXTagSeratoMarkerTest, InvalidIndexIsLoggedAndKeepsTheOldOne) {
    testing::internal::CaptureStderr();
    const auto cuePoint = HVXTagSeratoCuePoint::cuePointWithIndex(8, 1, "x");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "** setting invalid index 8 for serato cue point"),
              std::string::npos);
    // A refused index leaves the earlier one in place: 0 for a new cue point, 6 for the slot
    // below.
    EXPECT_EQ(cuePoint.index(), 0);
    HVXTagSeratoCuePoint slot(6, 0, {});
    slot.setIndex(-1);
    EXPECT_EQ(slot.index(), 6);
}

TEST(HVXTagSeratoMarkerTest, NewMarkerWritesVersionBytesAndAtMostEightCues) {
    HVXTagSeratoMarker marker;
    marker.setMajor(1);
    marker.setMinor(1);
    // With no cues the base64 part holds just the inner 1.1, and "AQE=" with its line feed brings
    // the marker to 7 bytes.
    EXPECT_EQ(marker.markerData(), bytes({0x01, 0x01, 0x41, 0x51, 0x45, 0x3D, 0x0A}));

    QList<HVXTagSeratoCuePoint> nine;
    // Through i % 8 the ninth cue has the valid index 0, so it is its place in the list that drops
    // it. The first eight stay, up to "Cue 7".
    for (int i = 0; i < 9; ++i) {
        nine.append(HVXTagSeratoCuePoint(int16_t(i % 8), 1000 * i, QString("Cue %1").arg(i)));
    }
    marker.setCuePoints(nine);
    const auto readBack = HVXTagSeratoMarker::markerWithData(marker.markerData());
    ASSERT_TRUE(readBack);
    ASSERT_EQ(readBack->cuePoints().size(), 8);
    EXPECT_EQ(readBack->cuePoints().last().label(), "Cue 7");
    EXPECT_EQ(readBack->major(), 1);
    EXPECT_EQ(readBack->minor(), 1);

    // The encoded form is the header and the raw form, together in base64.
    const QByteArray decoded = HVXTagDecodeBase64(marker.encodedMarkerData());
    EXPECT_EQ(decoded.left(42), HVXTagSeratoHeader("Serato Markers2"));
    EXPECT_EQ(decoded.mid(42), marker.markerData());
    const auto fromEncoded = HVXTagSeratoMarker::markerWithEncodedData(marker.encodedMarkerData());
    ASSERT_TRUE(fromEncoded);
    EXPECT_EQ(fromEncoded->cuePoints().size(), 8);
}

TEST(HVXTagSeratoMarkerTest, RefusesShortOrUndecodableData) {
    // Six bytes are one fewer than the smallest marker, "AQ==" decodes to one of the two inner
    // version bytes, and 41 bytes are one short of the header.
    const struct {
        const char* name;
        QByteArray data;
        bool encoded;
    } rows[] = {
        {"six raw bytes", bytes({1, 1, 'A', 'Q', 'E', '='}), false},
        {"base64 of one byte", bytes({1, 1, 'A', 'Q', '=', '=', '\n'}), false},
        {"no base64 characters", bytes({1, 1, '*', '*', '*', '*', '*'}), false},
        {"encoded header alone minus one",
         HVXTagEncodeBase64(HVXTagSeratoHeader("Serato Markers2").left(41)), true},
        {"encoded empty", QByteArray(""), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.encoded ? HVXTagSeratoMarker::markerWithEncodedData(row.data)
                                 : HVXTagSeratoMarker::markerWithData(row.data));
    }
    // The header alone leaves no raw form to read.
    EXPECT_FALSE(HVXTagSeratoMarker::markerWithEncodedData(
        HVXTagEncodeBase64(HVXTagSeratoHeader("Serato Markers2"))));
}

TEST(HVXTagSeratoMarkerTest, KeepsSeratoEntriesAroundTheCues) {
    const QByteArray color = entry("COLOR", bytes({0, 0xFF, 0x99, 0xFF}));
    // A loop whose name holds "CUE" and a zero byte, as a pattern scan would misread it.
    const QByteArray loop = entry(
        "LOOP", bytes({0,    0,    0,    0, 0x10, 0,   0,   0x20, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                       0x27, 0xAA, 0xE1, 0, 0,    'C', 'U', 'E',  0, 0,    0,    0,    9,    0}));
    const QByteArray bpmLock = entry("BPMLOCK", bytes({1}));
    const QByteArray unknown = entry("FUTURE", QByteArray("\x01\x02\x03", 3));
    const QByteArray cueA = cueData(0, 1000, "A");
    const QByteArray cueB = cueData(4, 9000, "Bé");
    const QByteArray terminator = bytes({0});
    const QByteArray block = color + cueA + loop + bpmLock + cueB + unknown + terminator;

    const auto marker = HVXTagSeratoMarker::markerWithData(rawForm(block));
    ASSERT_TRUE(marker);
    ASSERT_EQ(marker->cuePoints().size(), 2);
    EXPECT_EQ(marker->cuePoints()[0].position(), 1000);
    EXPECT_EQ(marker->cuePoints()[1].index(), 4);
    EXPECT_EQ(marker->cuePoints()[1].label(), "Bé");

    // Unchanged, everything but the order of the CUE entries stays.
    EXPECT_EQ(entriesOf(marker->markerData()),
              cueA + cueB + color + loop + bpmLock + unknown + terminator);

    HVXTagSeratoMarker rewritten = *marker;
    // Three cues take over from two: the new ones lead the block, and the other entries follow in
    // their old order.
    rewritten.setCuePoints({HVXTagSeratoCuePoint(0, 1, "x"), HVXTagSeratoCuePoint(1, 2, "y"),
                            HVXTagSeratoCuePoint(2, 3, "z")});
    EXPECT_EQ(entriesOf(rewritten.markerData()), cueData(0, 1, "x") + cueData(1, 2, "y") +
                                                     cueData(2, 3, "z") + color + loop + bpmLock +
                                                     unknown + terminator);
}

TEST(HVXTagSeratoMarkerTest, MalformedTailKeepsCuesAndStaysVerbatim) {
    const QByteArray cueA = cueData(0, 1000, "A");
    const QByteArray color = entry("COLOR", bytes({0, 1, 2, 3}));
    QByteArray overrun = entry("LOOP", bytes({1, 2, 3}));
    overrun[8] = char(0x40);  // stated length far past the end
    QByteArray hugeCue = cueData(1, 5, "B");
    // As a signed 32-bit number this length is -1, and adding it to a 32-bit offset would wrap
    // round. The cue must count as unreadable.
    hugeCue[4] = hugeCue[5] = hugeCue[6] = hugeCue[7] = char(0xFF);

    for (const QByteArray& tail : {overrun, hugeCue, QByteArray("NAMEWITHOUTZERO")}) {
        SCOPED_TRACE(tail.toHex().toStdString());
        testing::internal::CaptureStderr();
        const auto marker = HVXTagSeratoMarker::markerWithData(rawForm(cueA + color + tail));
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(marker);
        ASSERT_EQ(marker->cuePoints().size(), 1);
        HVXTagSeratoMarker rewritten = *marker;
        rewritten.setCuePoints({HVXTagSeratoCuePoint(2, 7, "n")});
        EXPECT_EQ(entriesOf(rewritten.markerData()), cueData(2, 7, "n") + color + tail);
    }
}
