/*
 * Turns a MIDI byte stream into note commands, one byte at a time. The parser's state outlives
 * each call, so a message split between two reads is completed by the second.
 */
#include "HVXMIDICommand.h"

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kSystemExclusive = 0xF0;
constexpr std::uint8_t kFirstRealTime = 0xF8;

// Program change and channel pressure take one data byte. The count matters even for messages that
// are ignored, since a wrong one would shift the bytes that follow under running status.
int dataBytesOfChannelMessage(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

}  // namespace

HVXMIDICommand HVXMIDICommand::commandForCommandType(int commandType) {
    HVXMIDICommand command;
    command.m_commandType = commandType;
    return command;
}

void HVXMIDIParser::parse(const std::uint8_t* bytes, std::size_t count,
                          std::vector<HVXMIDICommand>& commands) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= kFirstRealTime)
            continue;  // real-time bytes may sit anywhere, even inside a message
        if (byte & 0x80) {
            // A new status byte discards a message that is still incomplete.
            m_dataCount = 0;
            if (byte >= kSystemExclusive) {
                // SysEx and system common messages end running status; their data is skipped.
                m_status = 0;
                // 0xF7 ends a SysEx message, yet data bytes are still dropped until a channel
                // status arrives, because m_status is 0.
                m_inSystemMessage = byte != 0xF7;
                continue;
            }
            m_inSystemMessage = false;
            m_status = byte;
            m_dataNeeded = dataBytesOfChannelMessage(byte);
            continue;
        }
        if (m_inSystemMessage || m_status == 0) continue;  // stray data byte
        m_data[m_dataCount++] = byte;
        if (m_dataCount < m_dataNeeded) continue;
        // m_status is kept for running status: 90 3C 40 3E 40 yields two note-ons, 60 and 62, both
        // with velocity 64.
        m_dataCount = 0;
        const std::uint8_t kind = m_status & 0xF0;
        if (kind != kNoteOn && kind != kNoteOff) continue;
        HVXMIDICommand command = HVXMIDICommand::commandForCommandType(
            kind == kNoteOn ? HVXMIDINoteOnCommandType : HVXMIDINoteOffCommandType);
        command.setNote(m_data[0]);
        command.setVelocity(m_data[1]);
        commands.push_back(command);
    }
}
