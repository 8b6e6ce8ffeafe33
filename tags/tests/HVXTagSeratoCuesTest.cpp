/*
 * Checks how cue lists are merged into Serato payloads and read back, in the raw and the encoded
 * form. The update calls take the existing payload, the new cues and the form, and answer with an
 * action and bytes: Store to write them, Remove when nothing worth keeping is left, Keep when the
 * existing bytes cannot be understood. Stored bytes then go to the readers, so writer and reader
 * are checked against one another. A stderr capture has to be closed by its get call before the
 * next one starts, as only one can be open at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tags/HVXTagBase64.h"
#include "tags/HVXTagSeratoCues.h"
#include "tags/HVXTagSeratoPayload.h"
#include "tags/HVXTagSyncSafeInteger.h"

namespace {
using Action = HVXTagSeratoPayloadUpdate::Action;

// Both times are whole milliseconds, 1500 and 30000, so a trip through the integer positions gives
// back equal doubles. A fraction of a millisecond here would break the equality checks that use
// this list.
QList<HVXTagCuePoint> introAndDrop() {
    return {HVXTagCuePoint(1.5, "Intro"), HVXTagCuePoint(30, "Drop")};
}

// Builds a grid with a single marker: two version bytes, a count of 1, then position and tempo as
// 32-bit words, 14 bytes in all.
QByteArray gridRaw(float position, float tempo) {
    // The length is given because the literal holds zero bytes; taken as a C string it would end
    // after the first byte.
    QByteArray data("\x01\x00\x00\x00\x00\x01", 6);
    uint32_t word;
    std::memcpy(&word, &position, 4);
    HVXTagSeratoAppendUInt32(data, word);
    std::memcpy(&word, &tempo, 4);
    HVXTagSeratoAppendUInt32(data, word);
    return data;
}
}  // namespace

TEST(HVXTagSeratoCuesTest, WritesAndReadsCuesInBothForms) {
    for (HVXTagSeratoForm form : {HVXTagSeratoForm::Raw, HVXTagSeratoForm::Encoded}) {
        SCOPED_TRACE(form == HVXTagSeratoForm::Raw ? "raw" : "encoded");
        const auto current = HVXTagSeratoCues::updatedMarkerPayload({}, introAndDrop(), form);
        ASSERT_EQ(current.action, Action::Store);
        EXPECT_EQ(HVXTagSeratoCues::cuePoints(current.payload, form), introAndDrop());
        const auto marker = HVXTagSeratoCues::marker(current.payload, form);
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->major(), 1);
        EXPECT_EQ(marker->minor(), 1);
        // The index is the cue's place in the list, and 30 s is held as 30000 ms.
        EXPECT_EQ(marker->cuePoints()[1].index(), 1);
        EXPECT_EQ(marker->cuePoints()[1].position(), 30000);

        const auto old = HVXTagSeratoCues::updatedOldMarkerPayload({}, introAndDrop(), form);
        ASSERT_EQ(old.action, Action::Store);
        const auto oldMarker = HVXTagSeratoCues::oldMarker(old.payload, form);
        ASSERT_TRUE(oldMarker);
        EXPECT_EQ(oldMarker->major(), 2);
        EXPECT_EQ(oldMarker->minor(), 5);
        ASSERT_EQ(oldMarker->cuePoints().size(), 2);
        EXPECT_EQ(oldMarker->cuePoints()[1].position(), 30000);

        // An empty list asks for the cues to be cleared. These payloads hold nothing else, so the
        // tag as a whole goes.
        EXPECT_EQ(HVXTagSeratoCues::updatedMarkerPayload(current.payload, {}, form).action,
                  Action::Remove);
        EXPECT_EQ(HVXTagSeratoCues::updatedOldMarkerPayload(old.payload, {}, form).action,
                  Action::Remove);
        EXPECT_TRUE(HVXTagSeratoCues::cuePoints({}, form).isEmpty());
    }
    // 6 bytes of version and count, 14 slots of 22 bytes and 4 bytes of track colour: 6 + 308 + 4
    // = 318.
    EXPECT_EQ(HVXTagSeratoCues::updatedOldMarkerPayload({}, introAndDrop(), HVXTagSeratoForm::Raw)
                  .payload.size(),
              318);
}

TEST(HVXTagSeratoCuesTest, PositionsRoundHalfAwayAndSkipUnstorableTimes) {
    // Ties go away from zero: 1.0005 s is 1000.5 ms and becomes 1001, and -0.5 ms becomes -1. The
    // last row is the largest int32_t.
    const std::pair<double, int32_t> rows[] = {
        {1.0005, 1001}, {12.3456, 12346}, {-0.0005, -1}, {2147483.647, 2147483647}};
    for (const auto& [time, expected] : rows) {
        SCOPED_TRACE(time);
        EXPECT_EQ(HVXTagSeratoCues::positionForTime(time), expected);
    }
    // NaN and infinity have no millisecond value, and 2147483.648 s is one millisecond more than
    // an int32_t can hold. That leaves "a" and "e" to be stored.
    const QList<HVXTagCuePoint> cues = {
        HVXTagCuePoint(1, "a"), HVXTagCuePoint(std::nan(""), "nan"),
        HVXTagCuePoint(std::numeric_limits<double>::infinity(), "inf"),
        HVXTagCuePoint(2147483.648, "too late"), HVXTagCuePoint(5, "e")};
    testing::internal::CaptureStderr();
    const auto update = HVXTagSeratoCues::updatedMarkerPayload({}, cues, HVXTagSeratoForm::Raw);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("left out"), std::string::npos);
    const auto marker = HVXTagSeratoCues::marker(update.payload, HVXTagSeratoForm::Raw);
    ASSERT_TRUE(marker);
    ASSERT_EQ(marker->cuePoints().size(), 2);
    // Indexes stay the array positions.
    EXPECT_EQ(marker->cuePoints()[1].index(), 4);
    EXPECT_EQ(marker->cuePoints()[1].label(), "e");
}

TEST(HVXTagSeratoCuesTest, ReplacesOnlyTheCuesOfAnExistingPayload) {
    HVXTagSeratoMarker withLoop;
    // An entry is its name, a zero byte, a 32-bit body length and the body, here 4 + 1 + 4 + 2 =
    // 11 bytes.
    QByteArray loop("LOOP");
    loop.append('\0');
    HVXTagSeratoAppendUInt32(loop, 2);
    loop.append("\x07\x08", 2);
    // The version stands twice: in front of the base64 text and again at the start of the block
    // inside it.
    const QByteArray raw =
        QByteArray("\x02\x01", 2) + HVXTagEncodeBase64(QByteArray("\x02\x01", 2) + loop);
    const auto update =
        HVXTagSeratoCues::updatedMarkerPayload(raw, introAndDrop(), HVXTagSeratoForm::Raw);
    ASSERT_EQ(update.action, Action::Store);
    // mid(2) steps over the outer version, which is not base64. The loop entry has to survive byte
    // for byte behind the new cues.
    EXPECT_TRUE(HVXTagDecodeBase64(update.payload.mid(2)).endsWith(loop));
    // The existing version 2.1 stays, while a payload made from nothing gets 1.1.
    EXPECT_EQ(update.payload.left(2), QByteArray("\x02\x01", 2));

    // Old marker: the track colour of the existing payload stays.
    HVXTagSeratoMarkerOld old;
    old.setColor(0x123456);
    // The encoded form goes with the m4a layout, so the existing payload is made with that file
    // type.
    const auto oldUpdate = HVXTagSeratoCues::updatedOldMarkerPayload(
        old.encodedMarkerDataForFileType("m4a"), introAndDrop(), HVXTagSeratoForm::Encoded);
    ASSERT_EQ(oldUpdate.action, Action::Store);
    EXPECT_EQ(HVXTagSeratoCues::oldMarker(oldUpdate.payload, HVXTagSeratoForm::Encoded)->color(),
              0x123456u);
}

TEST(HVXTagSeratoCuesTest, ClearingCuesKeepsSeratosOtherData) {
    // Markers2: track colour, a cue, a loop, a flip and the BPM lock, then Serato's zero tail.
    const auto entry = [](const char* name, const QByteArray& body) {
        QByteArray bytes(name);
        bytes.append('\0');
        HVXTagSeratoAppendUInt32(bytes, uint32_t(body.size()));
        return bytes + body;
    };
    const QByteArray others[] = {
        entry("COLOR", QByteArray::fromHex("00ff99ff")),
        entry("LOOP", QByteArray::fromHex("0000000001f400000fa0ffffffff0027aae1000000") + "Roll" +
                          QByteArray(1, '\0')),
        entry("FLIP", QByteArray::fromHex("000001") + "Flip 1" + QByteArray::fromHex("000100")),
        entry("BPMLOCK", QByteArray::fromHex("01"))};
    // cuePointData() gives a complete entry with name and length, so it is joined in without going
    // through entry().
    const QByteArray cue = HVXTagSeratoCuePoint(0, 1500, "Intro").cuePointData();
    const QByteArray version("\x01\x01", 2);
    const QByteArray tail(1, '\0');
    // The cue sits between other entries, so taking it out has to close the gap and leave the
    // order and the zero tail as they were.
    const QByteArray block = version + others[0] + cue + others[1] + others[2] + others[3] + tail;
    const QByteArray kept = version + others[0] + others[1] + others[2] + others[3] + tail;
    const QByteArray onlyCues = version + cue + tail;

    // Markers_: a loop in the first loop slot and a track colour; the same payload without them.
    HVXTagSeratoMarkerOld oldMarker;
    oldMarker.setMajor(2);
    oldMarker.setMinor(5);
    oldMarker.setCuePoints({HVXTagSeratoCuePointOld(0, 1500)});
    const auto withLoop = [&](HVXTagSeratoForm form) {
        const bool raw = form == HVXTagSeratoForm::Raw;
        QByteArray data = oldMarker.markerDataForFileType(raw ? "mp3" : "m4a");
        // The loop runs from 64 to 8000 ms.
        const qsizetype loopSlot = 6 + 5 * (raw ? 22 : 19);
        if (raw) {
            uint8_t packed[5];
            // Start and end take five bytes each, with seven bits to a byte: 8000 = 62 * 128 + 64
            // ends in 0x3E 0x40. QByteArray copies the bytes, so packed can be used again for the
            // second value.
            data.replace(loopSlot, 5, QByteArray((char*)HVXTagSyncSafe5(64, packed), 5));
            data.replace(loopSlot + 5, 5, QByteArray((char*)HVXTagSyncSafe5(8000, packed), 5));
            return data;
        }
        // Two plain 32-bit words, 0x40 = 64 and 0x1F40 = 8000. The replacement is as long as what
        // it replaces, so later offsets hold.
        data.replace(loopSlot, 8, QByteArray::fromHex("0000004000001f40"));
        return HVXTagSeratoEncodeWithHeader("Serato Markers_", data);
    };
    // Reads oldMarker at the time of the call, so a colour set between two calls shows up in the
    // second payload.
    const auto plain = [&](HVXTagSeratoForm form) {
        return form == HVXTagSeratoForm::Raw ? oldMarker.markerDataForFileType("mp3")
                                             : oldMarker.encodedMarkerDataForFileType("m4a");
    };

    for (HVXTagSeratoForm form : {HVXTagSeratoForm::Raw, HVXTagSeratoForm::Encoded}) {
        SCOPED_TRACE(form == HVXTagSeratoForm::Raw ? "raw" : "encoded");
        const auto markers2 = [&](const QByteArray& entries) {
            const QByteArray raw = version + HVXTagEncodeBase64(entries);
            return form == HVXTagSeratoForm::Raw
                       ? raw
                       : HVXTagSeratoEncodeWithHeader("Serato Markers2", raw);
        };
        const auto cleared = HVXTagSeratoCues::updatedMarkerPayload(markers2(block), {}, form);
        ASSERT_EQ(cleared.action, Action::Store);
        // Compared as bytes, not as parsed entries, so a changed order, a lost tail or a rewritten
        // body would fail here.
        EXPECT_EQ(cleared.payload, markers2(kept));
        EXPECT_EQ(HVXTagSeratoCues::updatedMarkerPayload(markers2(onlyCues), {}, form).action,
                  Action::Remove);

        const auto oldCleared = HVXTagSeratoCues::updatedOldMarkerPayload(withLoop(form), {}, form);
        // The loop alone is reason enough to keep the tag, even with no cue left.
        ASSERT_EQ(oldCleared.action, Action::Store);
        const auto read = HVXTagSeratoCues::oldMarker(oldCleared.payload, form);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->cuePoints().isEmpty());
        EXPECT_TRUE(read->holdsLoopsOrColor());
        EXPECT_EQ(HVXTagSeratoCues::updatedOldMarkerPayload(plain(form), {}, form).action,
                  Action::Remove);
        // A track colour other than the default counts as data too and turns Remove into Store.
        oldMarker.setColor(0x99ff99);
        EXPECT_EQ(HVXTagSeratoCues::updatedOldMarkerPayload(plain(form), {}, form).action,
                  Action::Store);
        // The marker lives on into the next pass. Without this reset the encoded pass would begin
        // with a colour, and its Remove check would fail.
        oldMarker.setColor(HVXTagSeratoMarkerOld::kDefaultTrackColor);
    }
}

TEST(HVXTagSeratoCuesTest, UnparsablePayloadsAreLeftAlone) {
    // A version followed by characters outside the base64 alphabet. Its 7 bytes are also fewer
    // than the 10 that an old marker needs for version, count and track colour.
    const QByteArray garbage("\x01\x01***\xFF\xFF", 7);
    for (HVXTagSeratoForm form : {HVXTagSeratoForm::Raw, HVXTagSeratoForm::Encoded}) {
        SCOPED_TRACE(form == HVXTagSeratoForm::Raw ? "raw" : "encoded");
        testing::internal::CaptureStderr();
        EXPECT_EQ(HVXTagSeratoCues::updatedMarkerPayload(garbage, introAndDrop(), form).action,
                  Action::Keep);
        EXPECT_EQ(HVXTagSeratoCues::updatedOldMarkerPayload(garbage, introAndDrop(), form).action,
                  Action::Keep);
        // The capture spans both updates, so this shows that at least one of them reported the
        // loss.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Serato cue points NOT SAVED"),
                  std::string::npos);
        EXPECT_TRUE(HVXTagSeratoCues::cuePoints(garbage, form).isEmpty());
        // An empty container holds nothing of Serato's: it gets a new marker.
        EXPECT_EQ(HVXTagSeratoCues::updatedMarkerPayload("", introAndDrop(), form).action,
                  Action::Store);
    }
}

TEST(HVXTagSeratoCuesTest, SnapsToAGridWhenOneParses) {
    const QByteArray raw = gridRaw(0, 120);
    // At 120 beats a minute from 0 a beat lasts 0.5 s: 10.26 is 20.52 beats and goes to beat 21 at
    // 10.5, 10.24 is 20.48 beats and goes to beat 20 at 10.0. Labels stay with their cues.
    const QList<HVXTagCuePoint> cues = {HVXTagCuePoint(10.26, "a"), HVXTagCuePoint(10.24, {})};
    const QList<HVXTagCuePoint> snapped = {HVXTagCuePoint(10.5, "a"), HVXTagCuePoint(10.0, {})};
    EXPECT_EQ(HVXTagSeratoCues::snappedCuePoints(cues, raw, HVXTagSeratoForm::Raw), snapped);
    EXPECT_EQ(
        HVXTagSeratoCues::snappedCuePoints(
            cues, HVXTagSeratoEncodeWithHeader("Serato BeatGrid", raw), HVXTagSeratoForm::Encoded),
        snapped);
    // With no grid or an unreadable one the cues come back untouched.
    EXPECT_EQ(HVXTagSeratoCues::snappedCuePoints(cues, {}, HVXTagSeratoForm::Raw), cues);
    EXPECT_EQ(HVXTagSeratoCues::snappedCuePoints(cues, "x", HVXTagSeratoForm::Raw), cues);
}

// Every golden payload, cut at every offset and with random bytes changed, is read and rewritten;
// the sanitizers watch for reads past the buffers.
TEST(HVXTagSeratoCuesTest, DamagedPayloadsNeverCrash) {
    HVXTagSeratoMarker marker;
    marker.setCuePoints({HVXTagSeratoCuePoint(0, 1500, "Intro"), HVXTagSeratoCuePoint(1, 9, "")});
    const QByteArray currentRaw = marker.markerData();
    HVXTagSeratoMarkerOld old;
    old.setCuePoints({HVXTagSeratoCuePointOld(0, 1500)});
    // Markers in both forms and both layouts, a decoded entry block passed off as a raw payload, a
    // grid, and plain zeros.
    const struct {
        QByteArray payload;
        HVXTagSeratoForm form;
    } golden[] = {{currentRaw, HVXTagSeratoForm::Raw},
                  {marker.encodedMarkerData(), HVXTagSeratoForm::Encoded},
                  {HVXTagDecodeBase64(currentRaw.mid(2)), HVXTagSeratoForm::Raw},
                  {old.markerDataForFileType("mp3"), HVXTagSeratoForm::Raw},
                  {old.encodedMarkerDataForFileType("m4a"), HVXTagSeratoForm::Encoded},
                  {gridRaw(0.5f, 120), HVXTagSeratoForm::Raw},
                  {QByteArray(64, '\0'), HVXTagSeratoForm::Raw}};
    // The fixed seed gives the same changes on each run, so a failure can be repeated.
    std::mt19937 random(23);
    // Sends the payload through the marker and grid readers alike, whatever kind it is. Results
    // are dropped: the test passes if nothing crashes.
    const auto exercise = [&](const QByteArray& payload, HVXTagSeratoForm form) {
        HVXTagSeratoCues::cuePoints(payload, form);
        HVXTagSeratoCues::updatedMarkerPayload(payload, introAndDrop(), form);
        HVXTagSeratoCues::updatedOldMarkerPayload(payload, introAndDrop(), form);
        HVXTagSeratoCues::snappedCuePoints(introAndDrop(), payload, form);
        if (form == HVXTagSeratoForm::Raw) {
            // The decoded entry block straight into the raw reader's second stage.
            HVXTagSeratoMarker::markerWithData("\x01\x01" + HVXTagEncodeBase64(payload));
        }
    };
    testing::internal::CaptureStderr();
    for (const auto& [payload, form] : golden) {
        // The upper bound is included, so the cuts run from the empty payload to the whole one.
        for (qsizetype cut = 0; cut <= payload.size(); ++cut) {
            exercise(payload.left(cut), form);
        }
        for (int round = 0; round < 300; ++round) {
            QByteArray mutated = payload;
            // One to four bytes are overwritten in each round. The empty check guards the modulo
            // below against a division by zero.
            for (int flips = 1 + int(random() % 4); flips > 0 && !mutated.isEmpty(); --flips) {
                mutated[qsizetype(random() % mutated.size())] = char(random());
            }
            exercise(mutated, form);
        }
    }
    // Ends the capture and drops the warnings that the damaged payloads caused.
    testing::internal::GetCapturedStderr();
}
