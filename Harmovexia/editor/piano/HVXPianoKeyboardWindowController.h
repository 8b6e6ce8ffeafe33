#pragma once
/*
 * The piano keyboard window: the keyboard, the mode selector (single note, minor chord, major
 * chord), the song's detected key, a button that re-keys the song to the key of the last note
 * played, and the state of MIDI input. The settings "PianoMode" and "PianoVolume" choose the
 * player; "key view option" the notation, and the volume button "PianoVolume". A frameless
 * top-level widget, moved by its background (by the window manager, else by following the
 * pointer). It first shows centred over the lower part of the active window, and always inside
 * the available area of the screen it shows on.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>

#include "HVXAppMIDIController.h"
#include "HVXPianoKeyboardHost.h"
#include "HVXPianoKeyboardView.h"
#include "platform/foundation/Observe.h"

class HVXPianoKeyboardWindowController;
class HVXVolumeButton;

// The three-way mode selector; segment order single note, minor chord, major chord.
class HVXPianoSegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit HVXPianoSegmentedControl(HVXPianoKeyboardWindowController& windowController);

    static qint64 pianoModeForPianoModeIndex(qint64 index);
    static qint64 pianoModeIndexForPianoMode(qint64 mode);

    qint64 pianoModeIndex() const { return m_pianoModeIndex; }
    void setPianoModeIndex(qint64 index);
    std::vector<QRectF> segmentRects() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HVXPianoKeyboardWindowController& m_windowController;
    qint64 m_pianoModeIndex = -1;
};

class HVXPianoKeyboardWindowController : public QWidget {
    Q_OBJECT

public:
    explicit HVXPianoKeyboardWindowController(HVXAppMIDIController& midiController);
    ~HVXPianoKeyboardWindowController() override;

    HVXPianoKeyboardView& pianoKeyboardView() { return *m_keyboard; }
    HVXPianoSegmentedControl& modeControl() { return *m_modeControl; }
    HVXPianoKeyboardPlayer* player() const { return m_player.get(); }
    QLabel& detectedKeyLabel() { return *m_detectedKeyLabel; }
    QPushButton& changeKeyButton() { return *m_changeKeyButton; }
    QPushButton& enableMIDIKeyboardButton() { return *m_midiButton; }
    HVXVolumeButton& volumeButton() { return *m_volumeButton; }

    void setHost(HVXPianoKeyboardHost* host);
    void showWindow();
    void modeChanged();
    void itemKeyChanged();
    void selectPianoModeIndex(qint64 index);
    void updateKey();

    qint32 keyboardNotation() const;
    QString storedKey() const;
    QString storedKeywheelKey() const;
    QString newKeywheelKey() const;
    QString detectedKeyTitle() const;
    QString changeKeyButtonTitle() const;
    bool changeKeyButtonEnabled() const;
    QString enableMIDIKeyboardButtonTitle() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshTitles();
    void placeOnScreen();
    QString storedKeyInNotation(quint64 notation) const;

    HVXAppMIDIController& m_midiController;
    QPointer<HVXPianoKeyboardHost> m_host;
    QMetaObject::Connection m_hostObservation;
    std::unique_ptr<HVXPianoKeyboardPlayer> m_player;
    HVXPianoKeyboardView* m_keyboard;
    HVXPianoSegmentedControl* m_modeControl;
    QLabel* m_detectedKeyLabel;
    QPushButton* m_changeKeyButton;
    QPushButton* m_midiButton;
    HVXVolumeButton* m_volumeButton;
    // Where the pointer holds the window while it is dragged by hand.
    std::optional<QPoint> m_dragOffset;
    bool m_placed = false;
    std::vector<std::unique_ptr<Observe>> m_settingsObservations;
    HVXThemedView m_themed;
};
