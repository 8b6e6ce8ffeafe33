#pragma once
/*
 * HVXPianoKeyboardView: the on-screen keyboard of 36 keys from note 48, labelled in the
 * window's notation, the detected key's tonic marked. Every press and release of a key, by
 * mouse or by a MIDI keyboard, plays through the player and lights the chord's other keys.
 * HVXPianoKeyboardButton: one key; it answers MIDI note commands for its note.
 */
#include <QAbstractButton>
#include <QPointer>
#include <memory>
#include <vector>

#include "HVXPianoKeyboardLayout.h"
#include "HVXPianoKeyboardPlayer.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/midi/HVXMIDIResponder.h"

class HVXPianoKeyboardView;

class HVXPianoKeyboardButton : public QAbstractButton, public HVXMIDIResponder {
    Q_OBJECT

public:
    HVXPianoKeyboardButton(qint64 note, HVXPianoKeyboardView& keyboard);
    ~HVXPianoKeyboardButton() override;

    qint64 note() const { return m_note; }
    bool isBlack() const { return HVXPianoKeyIsBlack(m_note); }
    bool isDetectedKey() const { return m_isDetectedKey; }
    void setIsDetectedKey(bool detected);
    bool isOn() const { return m_isOn; }
    bool isHighlighted() const { return m_isHighlighted; }
    void setHighlighted(bool highlighted);

    QString MIDIIdentifier() const override;
    bool respondsToMIDICommand(const HVXMIDICommand& command) const override;
    void handleMIDICommand(const HVXMIDICommand& command) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setOn(bool on);

    qint64 m_note;
    HVXPianoKeyboardView& m_keyboard;
    bool m_isDetectedKey = false;
    bool m_isOn = false;
    bool m_isHighlighted = false;
};

class HVXPianoKeyboardView : public QWidget {
    Q_OBJECT

public:
    explicit HVXPianoKeyboardView(QWidget* parent = nullptr);

    const std::vector<HVXPianoKeyboardButton*>& pianoKeys() const { return m_pianoKeys; }
    HVXPianoKeyboardButton* keyForNote(qint64 note) const;
    bool isEnabled() const;
    void setEnabled(bool enabled);
    const QString& detectedKey() const { return m_detectedKey; }
    void setDetectedKey(const QString& detectedKey);
    qint32 notation() const { return m_notation; }
    void setNotation(qint32 notation);
    // Not owned: the window controller owns the player.
    void setPlayer(HVXPianoKeyboardPlayer* player) { m_player = player; }
    HVXPianoKeyboardPlayer* player() const { return m_player; }

    // Forgets the player's most recent note.
    void reset();
    void pianoKeyButtonPressed(HVXPianoKeyboardButton& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void labelKeys();
    void updateDetectedKeys();
    void layoutKeys();

    std::vector<HVXPianoKeyboardButton*> m_pianoKeys;
    QString m_detectedKey;
    qint32 m_notation = HVXPianoKeyboardNotationMinorKeywheel;
    QPointer<HVXPianoKeyboardPlayer> m_player;
    HVXThemedView m_themed{*this};
};
