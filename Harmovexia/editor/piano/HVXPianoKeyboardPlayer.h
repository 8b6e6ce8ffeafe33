#pragma once
/*
 * HVXPianoKeyboardPlayer: sounds one pressed key, alone or as the major or minor triad on it, on
 * its own synthesizer. While disabled it starts no notes but still stops them. Going away, it
 * stops its most recent note. Main thread.
 */
#include <QObject>
#include <memory>
#include <vector>

#include "HVXSynthesizer.h"

enum HVXPianoKeyboardPlayerType : qint64 {
    HVXPianoKeyboardSingleKeyPlayer = 0,
    HVXPianoKeyboardMajorChordPlayer = 1,
    HVXPianoKeyboardMinorChordPlayer = 2,
};

inline constexpr qint64 HVXPianoNoNote = -1;

class HVXPianoKeyboardPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 mostRecentNote READ mostRecentNote WRITE setMostRecentNote NOTIFY
                   mostRecentNoteChanged)

public:
    static std::unique_ptr<HVXPianoKeyboardPlayer> singleKeyPlayer();
    static std::unique_ptr<HVXPianoKeyboardPlayer> majorChordPlayer();
    static std::unique_ptr<HVXPianoKeyboardPlayer> minorChordPlayer();

    // The synthesizer is built here; tests hand in their own.
    explicit HVXPianoKeyboardPlayer(qint64 type, std::unique_ptr<HVXSynthesizer> synthesizer =
                                                     std::make_unique<HVXSynthesizer>());
    ~HVXPianoKeyboardPlayer() override;

    qint64 type() const { return m_type; }
    float volume() const { return m_volume; }
    void setVolume(float volume);
    qint64 mostRecentNote() const { return m_mostRecentNote; }
    void setMostRecentNote(qint64 note);
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled) { m_isEnabled = enabled; }
    HVXSynthesizer* pianoSynth() const { return m_pianoSynth.get(); }

    std::vector<qint64> notesForNote(qint64 note) const;
    void noteOn(qint64 note);
    void noteOff(qint64 note);
    void updateSynthVolume();

signals:
    void mostRecentNoteChanged();

private:
    std::vector<HVXMIDICommand> commandsForNote(qint64 note, int commandType) const;

    qint64 m_type;
    std::unique_ptr<HVXSynthesizer> m_pianoSynth;
    float m_volume = 1.0f;
    qint64 m_mostRecentNote = HVXPianoNoNote;
    bool m_isEnabled = false;
};
