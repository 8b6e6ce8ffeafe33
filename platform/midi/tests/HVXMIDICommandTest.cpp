/*
 * Checks what the MIDI parser makes of byte streams cut in various ways, and how the responder
 * registry delivers. Parser results are compared, in order, with commands built by hand; the
 * registry test uses responders that accept a single note and record what they are handed.
 */
#include <gtest/gtest.h>

#include "platform/midi/HVXMIDICommand.h"
#include "platform/midi/HVXMIDIResponder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

HVXMIDICommand command(int type, int note, int value) {
    HVXMIDICommand result = HVXMIDICommand::commandForCommandType(type);
    result.setNote(note);
    result.setVelocity(value);
    return result;
}

// One parser takes the reads in turn, so a message split between them is joined from the state it
// keeps: {0x90, 60}, {100, 64}, {90} gives note 60 at 100, then note 64 at 90.
std::vector<HVXMIDICommand> parseReads(const std::vector<Bytes>& reads) {
    HVXMIDIParser parser;
    std::vector<HVXMIDICommand> commands;
    for (const Bytes& read : reads) parser.parse(read.data(), read.size(), commands);
    return commands;
}

TEST(HVXMIDIParser, NoteMessagesInEveryShape) {
    // The expected commands are built without a channel, and 0x90 and 0x9F must both give on60.
    const HVXMIDICommand on60 = command(HVXMIDINoteOnCommandType, 60, 100);
    const HVXMIDICommand on64 = command(HVXMIDINoteOnCommandType, 64, 90);
    const HVXMIDICommand off60 = command(HVXMIDINoteOffCommandType, 60, 0);
    // The bytes 64, 90 after a system exclusive message must yield nothing, since that message
    // ends running status, while the clock byte 0xF8 must leave a note under way intact.
    const struct {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<HVXMIDICommand> expected;
    } rows[] = {
        {"note on, channel 1", {{0x90, 60, 100}}, {on60}},
        {"note on, channel 16", {{0x9F, 60, 100}}, {on60}},
        {"note off", {{0x80, 60, 0}}, {off60}},
        {"velocity 0 stays a note-on", {{0x90, 60, 0}}, {command(159, 60, 0)}},
        {"running status in one read", {{0x90, 60, 100, 64, 90}}, {on60, on64}},
        {"running status across reads", {{0x90, 60}, {100, 64}, {90}}, {on60, on64}},
        {"clock inside a note", {{0x90, 0xF8, 60, 0xFE, 100}}, {on60}},
        {"control change dropped", {{0xB0, 7, 100, 0x90, 60, 100}}, {on60}},
        {"program change takes one byte", {{0xC0, 5, 0x90, 60, 100}}, {on60}},
        {"truncated then new status", {{0x90, 60, 0x80, 60, 0}}, {off60}},
        {"stray data bytes", {{60, 100, 0x90, 60, 100}}, {on60}},
        {"sysex skipped, no running status after",
         {{0x90, 60, 100, 0xF0, 1, 2, 0xF7, 64, 90}},
         {on60}},
        {"song position skipped", {{0xF2, 1, 2, 0x90, 60, 100}}, {on60}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseReads(row.reads), row.expected);
    }
}

TEST(HVXMIDIParser, OneMegabyteOfSysExYieldsOnlyTheFollowingNote) {
    // The message is 1,048,576 bytes long with its start and end bytes; the filler 0x42 is below
    // 0x80 and so counts as data.
    Bytes bytes(1 << 20, 0x42);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    bytes.insert(bytes.end(), {0x90, 60, 100});
    EXPECT_EQ(parseReads({bytes}), std::vector{command(HVXMIDINoteOnCommandType, 60, 100)});
}

class RecordingResponder : public HVXMIDIResponder {
public:
    explicit RecordingResponder(int note) : m_note(note) {}
    QString MIDIIdentifier() const override { return QStringLiteral("Note %1 key").arg(m_note); }
    bool respondsToMIDICommand(const HVXMIDICommand& command) const override {
        return command.note() == m_note;
    }
    void handleMIDICommand(const HVXMIDICommand& command) override { handled.push_back(command); }

    std::vector<HVXMIDICommand> handled;

private:
    int m_note;
};

TEST(HVXMIDIApplication, DeliversToRegisteredRespondersThatAccept) {
    RecordingResponder key60(60);
    RecordingResponder key64(64);
    HVXMIDIApplication& application = HVXMIDIApplication::shared();
    // Registered twice, key60 must still get the command once.
    application.registerMIDIResponder(&key60);
    application.registerMIDIResponder(&key60);
    application.registerMIDIResponder(&key64);

    application.handleMIDICommand(command(HVXMIDINoteOnCommandType, 60, 100));
    application.unregisterMIDIResponder(&key64);
    application.handleMIDICommand(command(HVXMIDINoteOnCommandType, 64, 100));
    // The shared registry outlives the local responders, so both must be taken out before this
    // test returns.
    application.unregisterMIDIResponder(&key60);

    EXPECT_EQ(key60.handled.size(), 1u);
    EXPECT_TRUE(key64.handled.empty());
}

}  // namespace
