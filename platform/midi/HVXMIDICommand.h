#pragma once
/*
 * MIDI note commands. A command carries its type (159 note on, 143 note off, whatever the
 * channel), a note number and a value (the velocity; 0 on a note-on means release).
 * HVXMIDIParser turns raw bytes from a port into note commands, keeping running status across
 * reads and skipping everything that is not a note message.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int HVXMIDINoteOnCommandType = 159;
inline constexpr int HVXMIDINoteOffCommandType = 143;

class HVXMIDICommand {
public:
    static HVXMIDICommand commandForCommandType(int commandType);

    int commandType() const { return m_commandType; }
    int note() const { return m_note; }
    int value() const { return m_value; }

    void setNote(int note) { m_note = note; }
    void setVelocity(int velocity) { m_value = velocity; }

    bool operator==(const HVXMIDICommand&) const = default;

private:
    int m_commandType = 0;
    int m_note = 0;
    int m_value = 0;
};

class HVXMIDIParser {
public:
    // Appends the note commands completed by these bytes to `commands`.
    void parse(const std::uint8_t* bytes, std::size_t count, std::vector<HVXMIDICommand>& commands);

private:
    std::uint8_t m_status = 0;  // running status of a channel message, 0 when none
    int m_dataNeeded = 0;       // data bytes a message of m_status takes
    int m_dataCount = 0;
    std::uint8_t m_data[2] = {};
    bool m_inSystemMessage = false;  // skipping a SysEx or system common message's data
};
