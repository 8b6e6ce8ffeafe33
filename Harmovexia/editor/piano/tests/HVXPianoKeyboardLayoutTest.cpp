/*
 * Checks the keyboard's pure functions without any widget: key frames, key labels, marks for the
 * detected key, and the chord notes to light. They take note numbers and sizes or settings and
 * return plain values, so each test is a table or a few direct calls.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Harmovexia/editor/piano/HVXPianoKeyboardLayout.h"
#include "Harmovexia/editor/piano/HVXPianoKeyboardPlayer.h"

namespace {

// The consecutive notes from 48 to 83, three octaves, in the order in which the frames come back.
std::vector<qint64> keyboardNotes() {
    std::vector<qint64> notes(HVXPianoKeyCount);
    std::iota(notes.begin(), notes.end(), HVXPianoLowestNote);
    return notes;
}

// The 21 white keys share 420, so each is 20 wide and note 83, the last, starts at 20 * 20 = 400.
// A black key is 14 wide and centred on the border between its neighbours: 20 - 7 = 13. Its y is
// 100 - 65 = 35, as y counts upwards from the bottom edge here.
TEST(HVXPianoKeyboardLayout, FramesInFourHundredTwentyByHundred) {
    const auto frames = HVXPianoKeyFrames(keyboardNotes(), 420.0, 100.0);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 36u);
    EXPECT_EQ((*frames)[0], QRect(0, 0, 20, 100));     // note 48
    EXPECT_EQ((*frames)[1], QRect(13, 35, 14, 65));    // note 49
    EXPECT_EQ((*frames)[2], QRect(20, 0, 20, 100));    // note 50
    EXPECT_EQ((*frames)[35], QRect(400, 0, 20, 100));  // note 83
    const auto whiteCount = std::count_if(frames->begin(), frames->end(),
                                          [](const QRect& frame) { return frame.height() == 100; });
    EXPECT_EQ(whiteCount, 21);
}

// Either side being too small, or an empty note list, gives no result at all rather than an empty
// list of frames.
TEST(HVXPianoKeyboardLayout, NoFramesBelowTwoPoints) {
    EXPECT_FALSE(HVXPianoKeyFrames(keyboardNotes(), 1.5, 100.0));
    EXPECT_FALSE(HVXPianoKeyFrames(keyboardNotes(), 420.0, 1.0));
    EXPECT_FALSE(HVXPianoKeyFrames({}, 420.0, 100.0));
}

// Notation 0 labels a C as the minor key 5A and notation 1 as the major key 8B, in whichever
// octave it lies. 2 and 3 spell black keys with flats, 4 and 5 with sharps, and the unknown 42
// falls in with the sharps.
TEST(HVXPianoKeyboardLayout, LabelsByNotation) {
    const struct {
        qint32 notation;
        qint64 note;
        QString label;
    } rows[] = {
        {0, 60, "5A"},      {1, 60, "8B"},      {0, 48, "5A"},
        {1, 72, "8B"},      {2, 49, "D\u266D"}, {3, 49, "D\u266D"},
        {4, 49, "C\u266F"}, {5, 49, "C\u266F"}, {42, 49, "C\u266F"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            QStringLiteral("notation %1 note %2").arg(row.notation).arg(row.note).toStdString());
        EXPECT_EQ(HVXPianoKeyLabel(row.note, row.notation), row.label);
    }
}

// Even notations mark minor keys and odd ones major keys, at the root in each octave: 8A is A
// minor, hence 57, 69 and 81. A key of the other kind, or an empty one, marks nothing.
TEST(HVXPianoKeyboardLayout, DetectedKeysByNotation) {
    const struct {
        QString detectedKey;
        qint32 notation;
        std::vector<qint64> marked;
    } rows[] = {
        {"8A", 0, {57, 69, 81}}, {"8A", 2, {57, 69, 81}}, {"8A", 4, {57, 69, 81}}, {"8A", 1, {}},
        {"8A", 3, {}},           {"8A", 5, {}},           {"8B", 1, {48, 60, 72}}, {"", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            QStringLiteral("%1 notation %2").arg(row.detectedKey).arg(row.notation).toStdString());
        std::vector<qint64> marked;
        for (qint64 note : keyboardNotes()) {
            if (HVXPianoKeyIsDetectedKey(note, row.detectedKey, row.notation))
                marked.push_back(note);
        }
        EXPECT_EQ(marked, row.marked);
    }
}

// The root is left out, as only the added notes are returned: 4 and 7 semitones up for major, 3
// and 7 for minor. From 125 these would be 129 and 132, which come back an octave lower as 117 and
// 120.
TEST(HVXPianoKeyboardLayout, ChordNotesToLight) {
    EXPECT_EQ(HVXPianoChordNotesToLight(60, HVXPianoKeyboardMajorChordPlayer),
              (std::vector<qint64>{64, 67}));
    EXPECT_EQ(HVXPianoChordNotesToLight(60, HVXPianoKeyboardMinorChordPlayer),
              (std::vector<qint64>{63, 67}));
    EXPECT_EQ(HVXPianoChordNotesToLight(125, HVXPianoKeyboardMajorChordPlayer),
              (std::vector<qint64>{117, 120}));
    EXPECT_TRUE(HVXPianoChordNotesToLight(60, HVXPianoKeyboardSingleKeyPlayer).empty());
}

}  // namespace
