/*
 * Turns a pressed key into MIDI commands for one note or a triad and hands them to a synthesizer.
 * Starting and stopping both expand the key through commandsForNote and notesForNote, and the type
 * is fixed at construction, so a release names the same notes as its press. The most recent note
 * outlives the release, which lets listeners read it after the sound has stopped. Volume takes a
 * separate path, from a linear factor to decibels on the instrument unit.
 */
#include "HVXPianoKeyboardPlayer.h"

#include <cmath>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/midi/HVXAudioUnits.h"

namespace {

constexpr int kVelocity = 110;
// Used for volume 0 and below, where the logarithm gives no finite level.
constexpr float kSilentDecibels = -120.0f;
constexpr float kVolumeBoostDecibels = 15.0f;

}  // namespace

std::unique_ptr<HVXPianoKeyboardPlayer> HVXPianoKeyboardPlayer::singleKeyPlayer() {
    return std::make_unique<HVXPianoKeyboardPlayer>(HVXPianoKeyboardSingleKeyPlayer);
}

std::unique_ptr<HVXPianoKeyboardPlayer> HVXPianoKeyboardPlayer::majorChordPlayer() {
    return std::make_unique<HVXPianoKeyboardPlayer>(HVXPianoKeyboardMajorChordPlayer);
}

std::unique_ptr<HVXPianoKeyboardPlayer> HVXPianoKeyboardPlayer::minorChordPlayer() {
    return std::make_unique<HVXPianoKeyboardPlayer>(HVXPianoKeyboardMinorChordPlayer);
}

// A synthesizer that fails to start is logged and the player still exists; the volume is then not
// sent.
HVXPianoKeyboardPlayer::HVXPianoKeyboardPlayer(qint64 type,
                                               std::unique_ptr<HVXSynthesizer> synthesizer)
    : m_type(type), m_pianoSynth(std::move(synthesizer)) {
    HVXError error;
    if (!m_pianoSynth->initWithError(&error))
        HVXLog(QStringLiteral("Failed to initialize synthesizer (%1)")
                   .arg(error.localizedDescription()));
    else
        updateSynthVolume();
}

HVXPianoKeyboardPlayer::~HVXPianoKeyboardPlayer() {
    if (m_mostRecentNote != HVXPianoNoNote) noteOff(m_mostRecentNote);
}

void HVXPianoKeyboardPlayer::setMostRecentNote(qint64 note) {
    // Playing the same note again emits no signal.
    if (note == m_mostRecentNote) return;
    m_mostRecentNote = note;
    emit mostRecentNoteChanged();
}

void HVXPianoKeyboardPlayer::setVolume(float volume) {
    if (volume == m_volume) return;
    m_volume = volume;
    updateSynthVolume();
}

void HVXPianoKeyboardPlayer::updateSynthVolume() {
    HVXAudioUnit* instrument = m_pianoSynth->instrumentUnit();
    if (!instrument) return;
    // Volume 1.0 gives 0 + 15 = 15 dB, and 0.5 gives about -6 + 15 = 9 dB.
    const float decibels =
        m_volume > 0.0f ? 20.0f * std::log10(m_volume) + kVolumeBoostDecibels : kSilentDecibels;
    if (HVXAudioStatus status = instrument->setParameter(HVXInstrumentUnit::Volume, decibels))
        HVXLog(QStringLiteral("Unable to set the volume on the piano synthesizer: %1").arg(status));
}

// From note 60 the major player yields 60, 64, 67 and the minor player 60, 63, 67.
std::vector<qint64> HVXPianoKeyboardPlayer::notesForNote(qint64 note) const {
    switch (m_type) {
        case HVXPianoKeyboardMajorChordPlayer:
            return {note, note + 4, note + 7};
        case HVXPianoKeyboardMinorChordPlayer:
            return {note, note + 3, note + 7};
        default:
            return {note};
    }
}

std::vector<HVXMIDICommand> HVXPianoKeyboardPlayer::commandsForNote(qint64 note,
                                                                    int commandType) const {
    std::vector<HVXMIDICommand> commands;
    for (qint64 chordNote : notesForNote(note)) {
        HVXMIDICommand command = HVXMIDICommand::commandForCommandType(commandType);
        command.setNote(static_cast<int>(chordNote));
        if (commandType == HVXMIDINoteOnCommandType) command.setVelocity(kVelocity);
        commands.push_back(command);
    }
    return commands;
}

void HVXPianoKeyboardPlayer::noteOn(qint64 note) {
    // A disabled player also leaves the most recent note as it was.
    if (!m_isEnabled) return;
    setMostRecentNote(note);
    m_pianoSynth->handleMIDIMessages(commandsForNote(note, HVXMIDINoteOnCommandType));
}

void HVXPianoKeyboardPlayer::noteOff(qint64 note) {
    m_pianoSynth->handleMIDIMessages(commandsForNote(note, HVXMIDINoteOffCommandType));
}
