/*
 * Tests the player by giving it a synthesizer that stores commands and an instrument unit that
 * stores parameter writes, so nothing sounds. Notes are checked as the command lists that reach
 * the synthesizer, volume as the values that reach the unit. The player owns the synthesizer, and
 * the tests look into it through a raw pointer kept beside the player.
 */
#include <gtest/gtest.h>

#include "Harmovexia/editor/piano/HVXPianoKeyboardPlayer.h"
#include "platform/midi/HVXAudioUnits.h"

namespace {

class RecordingUnit : public HVXAudioUnit {
public:
    // Reports success each time, so the player sees every write as accepted.
    HVXAudioStatus setParameter(int parameter, float value) override {
        writes.emplace_back(parameter, value);
        return HVXAudioNoError;
    }
    void render(float*, unsigned long) override {}

    std::vector<std::pair<int, float>> writes;
};

// A synthesizer that records what the player hands it instead of sounding it.
class RecordingSynthesizer : public HVXSynthesizer {
public:
    void handleMIDIMessages(const std::vector<HVXMIDICommand>& commands) override {
        // One entry for each call, not for each command, so a test can tell a chord sent together
        // from notes sent one after another.
        calls->push_back(commands);
    }

    // Shared, so that what the synthesizer saw outlives the player that owns it.
    std::shared_ptr<std::vector<std::vector<HVXMIDICommand>>> calls =
        std::make_shared<std::vector<std::vector<HVXMIDICommand>>>();
    RecordingUnit instrument;

protected:
    bool setupAUGraphWithError(HVXError*) override {
        // An empty graph and the recording unit take the place of the real chain, and returning
        // true reports the setup as done. The unit is a member, so the pointer holds as long as
        // the synthesizer does.
        setGraph(std::make_unique<HVXAudioGraph>());
        setInstrumentUnit(&instrument);
        return true;
    }
};

struct RecordedPlayer {
    explicit RecordedPlayer(qint64 type) {
        auto owned = std::make_unique<RecordingSynthesizer>();
        // The pointer is taken before ownership moves into the player, and is valid only while
        // `player` lives.
        synthesizer = owned.get();
        player = std::make_unique<HVXPianoKeyboardPlayer>(type, std::move(owned));
    }
    RecordingSynthesizer* synthesizer;
    std::unique_ptr<HVXPianoKeyboardPlayer> player;
};

// Reduces each command to type, note and value, which compare and print easily. In the tables
// below, type 159 with value 110 is a note-on and type 143 with value 0 a note-off.
std::vector<std::tuple<int, int, int>> described(const std::vector<HVXMIDICommand>& commands) {
    std::vector<std::tuple<int, int, int>> result;
    for (const HVXMIDICommand& command : commands)
        result.emplace_back(command.commandType(), command.note(), command.value());
    return result;
}

// A chord has to arrive as one call with the root first, and the root alone becomes the most
// recent note. From 83 the chord goes on to 87 and 90, above the top key, since sound isn't bound
// to the keys shown.
TEST(HVXPianoKeyboardPlayer, NoteOnSendsTheChordInOneCall) {
    const struct {
        const char* name;
        qint64 type;
        qint64 note;
        std::vector<std::tuple<int, int, int>> expected;
    } rows[] = {
        {"single", HVXPianoKeyboardSingleKeyPlayer, 60, {{159, 60, 110}}},
        {"major",
         HVXPianoKeyboardMajorChordPlayer,
         60,
         {{159, 60, 110}, {159, 64, 110}, {159, 67, 110}}},
        {"minor",
         HVXPianoKeyboardMinorChordPlayer,
         60,
         {{159, 60, 110}, {159, 63, 110}, {159, 67, 110}}},
        {"major, not folded",
         HVXPianoKeyboardMajorChordPlayer,
         83,
         {{159, 83, 110}, {159, 87, 110}, {159, 90, 110}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordedPlayer recorded(row.type);
        EXPECT_EQ(recorded.player->mostRecentNote(), HVXPianoNoNote);
        // A new player is disabled and would ignore the note.
        recorded.player->setIsEnabled(true);
        recorded.player->noteOn(row.note);
        ASSERT_EQ(recorded.synthesizer->calls->size(), 1u);
        EXPECT_EQ(described((*recorded.synthesizer->calls)[0]), row.expected);
        EXPECT_EQ(recorded.player->mostRecentNote(), row.note);
    }
}

// A note-off must pass even while disabled, otherwise a player disabled during a held chord would
// leave it sounding. It names all three chord notes, just as the note-on does.
TEST(HVXPianoKeyboardPlayer, DisabledPlayerStartsNothingButStillStops) {
    RecordedPlayer recorded(HVXPianoKeyboardMinorChordPlayer);
    recorded.player->noteOn(60);
    EXPECT_TRUE(recorded.synthesizer->calls->empty());
    EXPECT_EQ(recorded.player->mostRecentNote(), HVXPianoNoNote);

    recorded.player->noteOff(60);
    ASSERT_EQ(recorded.synthesizer->calls->size(), 1u);
    EXPECT_EQ(described((*recorded.synthesizer->calls)[0]),
              (std::vector<std::tuple<int, int, int>>{{143, 60, 0}, {143, 63, 0}, {143, 67, 0}}));
}

// The volume becomes 20 * log10(volume) + 15 decibels: 1.0 gives 15, and 0.5 gives -6.02 + 15 =
// 8.98. Zero has no logarithm and is written as -120.
TEST(HVXPianoKeyboardPlayer, VolumeWritesDecibelsOnlyOnChange) {
    RecordedPlayer recorded(HVXPianoKeyboardSingleKeyPlayer);
    auto& writes = recorded.synthesizer->instrument.writes;
    ASSERT_EQ(writes.size(), 1u);  // the initial volume 1.0
    EXPECT_EQ(writes[0].first, HVXInstrumentUnit::Volume);
    EXPECT_FLOAT_EQ(writes[0].second, 15.0f);

    recorded.player->setVolume(1.0f);
    EXPECT_EQ(writes.size(), 1u);
    // Three calls make two writes, because the repeated 0.5 changes nothing.
    recorded.player->setVolume(0.5f);
    recorded.player->setVolume(0.5f);
    recorded.player->setVolume(0.0f);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_NEAR(writes[1].second, 8.98f, 0.01f);
    EXPECT_FLOAT_EQ(writes[2].second, -120.0f);
}

// The list of calls is created outside the block, so it can still be read after the player and its
// synthesizer are gone.
TEST(HVXPianoKeyboardPlayer, ReleaseStopsTheMostRecentNote) {
    auto calls = std::make_shared<std::vector<std::vector<HVXMIDICommand>>>();
    {
        RecordedPlayer recorded(HVXPianoKeyboardSingleKeyPlayer);
        recorded.synthesizer->calls = calls;
        recorded.player->setIsEnabled(true);
        recorded.player->noteOn(57);
    }
    // The first call is the note-on; the second comes from the player's destruction, as no
    // `noteOff()` was made.
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_EQ(described(calls->back()), (std::vector<std::tuple<int, int, int>>{{143, 57, 0}}));
}

}  // namespace
