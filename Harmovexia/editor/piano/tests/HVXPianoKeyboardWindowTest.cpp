/*
 * Drives the real window with simulated clicks, keys and MIDI input, and checks its texts, lit and
 * marked keys, player and position. Input changes the settings or the host, and the window follows
 * by observing them, so the tests seldom tell it to update. The fixture supplies a fake device
 * manager, the controller on it and a host holding the song's keys. Settings and the MIDI
 * application are shared by the whole process, so tests start from settings reset in `SetUp()`.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "HVXFakeMIDIDeviceManager.h"
#include "Harmovexia/editor/piano/HVXPianoKeyboardWindowController.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/midi/HVXAudioGraph.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// The song in the player, as the application delegate would own it.
class TestHost : public HVXPianoKeyboardHost {
public:
    QString itemKey() const override { return key; }
    // Emits the signal after storing, so that the window, which listens for it, reads the new key.
    // Writing `key` directly emits nothing.
    void setItemKey(const QString& newKey) override {
        key = newKey;
        emit itemKeyChanged();
    }
    QString secondItemKey() const override { return secondKey; }
    bool canUpdateItemKey() const override { return loaded; }
    // Playback requests are only noted, in order, so that a test can compare the whole sequence.
    void loadNext() override { calls << QStringLiteral("next"); }
    void loadPrevious() override { calls << QStringLiteral("previous"); }
    void togglePlayback() override { calls << QStringLiteral("toggle"); }

    QString key;
    QString secondKey;
    bool loaded = true;
    QStringList calls;
};

const HVXMIDIEndpoint fooInput{1, QStringLiteral("Foo Input"), {}};
const HVXMIDIEndpoint fooOutput{2, QStringLiteral("Foo Output"), {}};

// With velocity 0, a note-on made here acts as the release of the key.
HVXMIDICommand noteCommand(int type, int note, int velocity) {
    HVXMIDICommand command = HVXMIDICommand::commandForCommandType(type);
    command.setNote(note);
    command.setVelocity(velocity);
    return command;
}

// Follows the order of the view's key list, which the tests expect to run from low notes to high.
std::vector<qint64> markedNotes(HVXPianoKeyboardView& keyboard) {
    std::vector<qint64> notes;
    for (HVXPianoKeyboardButton* key : keyboard.pianoKeys()) {
        if (key->isDetectedKey()) notes.push_back(key->note());
    }
    return notes;
}

class HVXPianoKeyboardWindow : public testing::Test {
protected:
    void SetUp() override {
        // Has to come before a window is built, because the window's player sets up its audio
        // graph then.
        HVXAudioGraph::setOfflineRendering(true);
        // The defaults outlive each test, so values left by an earlier one would otherwise choose
        // the player, the notation and the look.
        defaults().setInteger(QStringLiteral("PianoMode"), 0);
        defaults().setInteger(QStringLiteral("key view option"), 0);
        defaults().setBool(QStringLiteral("darkModeEnabled"), false);
    }
    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

    // The order matters: `midi` holds a reference to `manager`, so the manager is constructed
    // first and destroyed last.
    HVXFakeMIDIDeviceManager manager;
    HVXAppMIDIController midi{manager};
    TestHost host;
};

// Walks through one whole use: show the detected key, plug in a keyboard, choose major chords,
// play a C, take its key for the song, unplug.
TEST_F(HVXPianoKeyboardWindow, ChecksAKeyByEarAndReKeysTheSong) {
    host.key = QStringLiteral("8A");
    HVXPianoKeyboardWindowController window(midi);
    window.setHost(&host);
    window.showWindow();
    EXPECT_EQ(window.detectedKeyLabel().text(), QStringLiteral("Detected Key: 8A (A Minor)"));
    // 8A is A minor, so the A of each octave is marked.
    EXPECT_EQ(markedNotes(window.pianoKeyboardView()), (std::vector<qint64>{57, 69, 81}));
    EXPECT_EQ(window.enableMIDIKeyboardButton().text(),
              QStringLiteral("No MIDI Keyboard Detected"));
    // No note has been played yet, so there is no key to change to.
    EXPECT_FALSE(window.changeKeyButton().isEnabled());
    HVXSaveScreenshot(window, QStringLiteral("piano-window-light"));
    defaults().setBool(QStringLiteral("darkModeEnabled"), true);
    // Writing the setting alone doesn't announce the new look; the notification does, so it is
    // posted after the value is stored.
    HVXNotificationCenter::defaultCenter().post(QStringLiteral("HVXThemeChangedNotification"));
    HVXSaveScreenshot(window, QStringLiteral("piano-window-dark"));
    defaults().setBool(QStringLiteral("darkModeEnabled"), false);

    manager.change({fooInput}, {fooOutput});
    ASSERT_EQ(midi.availableDevices().size(), 1u);
    EXPECT_EQ(midi.availableDevices().front()->name(), QStringLiteral("Foo"));
    EXPECT_EQ(window.enableMIDIKeyboardButton().text(), QStringLiteral("Enable MIDI Control"));

    // Major chord: the third segment.
    const auto segments = window.modeControl().segmentRects();
    QTest::mouseClick(&window.modeControl(), Qt::LeftButton, {}, segments[2].center().toPoint());
    // The segment index and the stored mode differ: major chord is the third segment, index 2, but
    // is stored as 1. The click writes the setting, and the window answers the change with a new
    // player.
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("PianoMode")), 1);
    ASSERT_EQ(window.player()->type(), HVXPianoKeyboardMajorChordPlayer);

    // The source was connected when it was plugged in, so the note arrives without a click on the
    // MIDI button. In major mode 60 lights 64 and 67 and offers C major, 8B.
    manager.send(fooInput, {noteCommand(HVXMIDINoteOnCommandType, 60, 100)});
    HVXPianoKeyboardView& keyboard = window.pianoKeyboardView();
    EXPECT_TRUE(keyboard.keyForNote(64)->isHighlighted());
    EXPECT_TRUE(keyboard.keyForNote(67)->isHighlighted());
    EXPECT_EQ(window.changeKeyButton().text(), QStringLiteral("CHANGE TO 8B (C MAJOR)"));
    EXPECT_TRUE(window.changeKeyButton().isEnabled());
    HVXSaveScreenshot(window, QStringLiteral("piano-window-major-chord"));

    // A note-on with velocity 0 has to put the chord's lights out like a note-off.
    manager.send(fooInput, {noteCommand(HVXMIDINoteOnCommandType, 60, 0)});
    EXPECT_FALSE(keyboard.keyForNote(64)->isHighlighted());

    // The click goes through the host: `setItemKey()` stores 8B and emits its signal, and the
    // window then renews the label, the marks and the button.
    QTest::mouseClick(&window.changeKeyButton(), Qt::LeftButton);
    EXPECT_EQ(host.key, QStringLiteral("8B"));
    EXPECT_EQ(window.detectedKeyLabel().text(), QStringLiteral("Detected Key: 8B (C Major)"));
    EXPECT_EQ(markedNotes(keyboard), (std::vector<qint64>{48, 60, 72}));
    // The last note's key now equals the song's key, which leaves nothing to change.
    EXPECT_FALSE(window.changeKeyButton().isEnabled());

    manager.change({}, {});
    EXPECT_EQ(window.enableMIDIKeyboardButton().text(),
              QStringLiteral("No MIDI Keyboard Detected"));
}

// Every text of the window reads at 4.5:1 or more in both looks: the keys' letters on each of
// their fills (plain, marked as the detected key, lit by a chord) and the detected-key line.
TEST_F(HVXPianoKeyboardWindow, TextsReadAtFourAndAHalfToOneInBothLooks) {
    host.key = QStringLiteral("8A");
    HVXPianoKeyboardWindowController window(midi);
    window.setHost(&host);
    window.showWindow();
    HVXPianoKeyboardView& keyboard = window.pianoKeyboardView();
    // Adds the fills that 8A alone doesn't produce: a lit white key, a lit black key and a marked
    // black key. The marked white keys come from the song's key.
    keyboard.keyForNote(60)->setHighlighted(true);
    keyboard.keyForNote(61)->setHighlighted(true);
    keyboard.keyForNote(63)->setIsDetectedKey(true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        defaults().setBool(QStringLiteral("darkModeEnabled"), dark);
        HVXNotificationCenter::defaultCenter().post(QStringLiteral("HVXThemeChangedNotification"));
        for (HVXPianoKeyboardButton* key : keyboard.pianoKeys()) {
            // A key without a letter has no text whose contrast could be measured.
            if (key->text().isEmpty()) continue;
            SCOPED_TRACE(key->note());
            // The letter stands in the key's lowest third.
            const QImage image = key->grab().toImage();
            // Measured in the image's own pixels, which outnumber the widget's units on a
            // high-density screen.
            const QRect letter(0, image.height() * 2 / 3, image.width(), image.height() / 3);
            EXPECT_GE(HVXTextContrastIn(image, letter), 4.5)
                << key->text().toStdString() << (key->isHighlighted() ? " lit" : "")
                << (key->isDetectedKey() ? " detected" : "");
        }
        // Covers the remaining texts by searching the whole window for runs below the limit, and
        // lists those it finds.
        const QStringList low = HVXLowContrastRuns(window);
        EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
        HVXSaveScreenshot(window, dark ? QStringLiteral("piano-window-readable-dark")
                                       : QStringLiteral("piano-window-readable-light"));
    }
    defaults().setBool(QStringLiteral("darkModeEnabled"), false);
}

// Before a note is played, the change-key button offers the song's key or keys as they stand.
TEST_F(HVXPianoKeyboardWindow, DetectedKeyAndChangeKeyTitles) {
    // The button repeats the title's keys in capitals. Options 0 and 3 differ in spelling: 4B is
    // G-sharp major in the first and A-flat major in the second. A key that can't be read, such as
    // "Zz", shows as "All", and without a song the title says so; in both cases the button has
    // only dots to offer.
    const struct {
        QString key;
        QString secondKey;
        int option;
        bool loaded;
        QString title;
        QString button;
    } rows[] = {
        {"8A", "", 0, true, "Detected Key: 8A (A Minor)", "CHANGE TO 8A (A MINOR)"},
        {"3A", "", 3, true, "Detected Key: Bbm (B-flat Minor)", "CHANGE TO BBM (B-FLAT MINOR)"},
        {"8A", "9A", 0, true, "Detected Key: 8A/9A (A Minor/E Minor)",
         "CHANGE TO 8A/9A (A MINOR/E MINOR)"},
        {"4B", "5A", 0, true, "Detected Key: 4B/5A (G-sharp Major/C Minor)",
         "CHANGE TO 4B/5A (G-SHARP MAJOR/C MINOR)"},
        {"4B", "5A", 3, true, "Detected Key: Ab/Cm (A-flat Major/C Minor)",
         "CHANGE TO AB/CM (A-FLAT MAJOR/C MINOR)"},
        {"Zz", "", 0, true, "Detected Key: All", "CHANGE TO ..."},
        {"8A", "", 0, false, "No song is loaded in the audio player", "CHANGE TO ..."},
    };
    HVXPianoKeyboardWindowController window(midi);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        defaults().setInteger(QStringLiteral("key view option"), row.option);
        host.key = row.key;
        host.secondKey = row.secondKey;
        host.loaded = row.loaded;
        // The host's fields were written directly, without a signal. Detaching and attaching it
        // again makes the window read them anew.
        window.setHost(nullptr);
        window.setHost(&host);
        EXPECT_EQ(window.detectedKeyTitle(), row.title);
        EXPECT_EQ(window.changeKeyButton().text(), row.button);
        // The button shows a key but stays disabled, because no note has been played in this
        // window.
        EXPECT_FALSE(window.changeKeyButton().isEnabled());
    }

    // The longest title, two keys in sharp names, shows whole beside the MIDI button.
    defaults().setInteger(QStringLiteral("key view option"), 4);
    host.key = QStringLiteral("4B");
    host.secondKey = QStringLiteral("5A");
    host.loaded = true;
    window.setHost(nullptr);
    window.setHost(&host);
    window.showWindow();
    QPushButton& button = window.changeKeyButton();
    EXPECT_EQ(button.text(), QStringLiteral("CHANGE TO G#/CM (G-SHARP MAJOR/C MINOR)"));
    // A button narrower than its size hint would cut the text off. The check follows
    // `showWindow()`, once the layout has given the button its real width.
    EXPECT_GE(button.width(), button.sizeHint().width());
    for (const bool dark : {false, true}) {
        defaults().setBool(QStringLiteral("darkModeEnabled"), dark);
        HVXNotificationCenter::defaultCenter().post(QStringLiteral("HVXThemeChangedNotification"));
        HVXSaveScreenshot(window, dark ? QStringLiteral("piano-window-two-keys-dark")
                                       : QStringLiteral("piano-window-two-keys-light"));
    }
    defaults().setBool(QStringLiteral("darkModeEnabled"), false);
}

// Covers the three ways in: the mouse on the keys, shortcuts passed on to the host, and Escape,
// with the disabled keyboard tested in between.
TEST_F(HVXPianoKeyboardWindow, KeysPlayByMouseWindowKeysReachTheHostAndEscapeCloses) {
    host.key = QStringLiteral("8A");
    HVXPianoKeyboardWindowController window(midi);
    window.setHost(&host);
    window.showWindow();
    HVXPianoKeyboardButton* key57 = window.pianoKeyboardView().keyForNote(57);
    QTest::mousePress(key57, Qt::LeftButton);
    EXPECT_TRUE(key57->isHighlighted());
    QTest::mouseRelease(key57, Qt::LeftButton);
    EXPECT_FALSE(key57->isHighlighted());
    // The most recent note outlasts the release, so the button can still offer its key afterwards.
    EXPECT_EQ(window.player()->mostRecentNote(), 57);
    EXPECT_EQ(window.changeKeyButton().text(), QStringLiteral("CHANGE TO 8A (A MINOR)"));
    EXPECT_FALSE(window.changeKeyButton().isEnabled());  // already 8A

    QTest::keyClick(&window, Qt::Key_Space);
    QTest::keyClick(&window, Qt::Key_Right);
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(host.calls, (QStringList{"toggle", "next", "previous"}));

    // Disabling the view has to shut out MIDI as well as the mouse, or a hidden path would still
    // play. The most recent note staying at 57 shows that neither 60 nor 62 reached the player.
    window.pianoKeyboardView().setEnabled(false);
    QTest::mousePress(window.pianoKeyboardView().keyForNote(60), Qt::LeftButton);
    // Handed straight to the shared application, so this needs no device or connection.
    HVXMIDIApplication::shared().handleMIDICommand(noteCommand(HVXMIDINoteOnCommandType, 62, 100));
    EXPECT_FALSE(window.pianoKeyboardView().keyForNote(60)->isHighlighted());
    EXPECT_FALSE(window.pianoKeyboardView().keyForNote(62)->isHighlighted());
    EXPECT_EQ(window.player()->mostRecentNote(), 57);

    // Escape from a control of the window closes it.
    QTest::keyClick(&window.enableMIDIKeyboardButton(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(HVXPianoKeyboardWindow, KeyboardViewLaysOutThirtySixKeysBlackOnTop) {
    HVXPianoKeyboardView keyboard;
    keyboard.resize(420, 100);
    keyboard.show();
    ASSERT_EQ(keyboard.pianoKeys().size(), 36u);
    EXPECT_EQ(keyboard.keyForNote(48)->geometry(), QRect(0, 0, 20, 100));
    // The layout gives this key y = 35 counted from the bottom, while widgets count from the top:
    // 100 - 35 - 65 = 0, so black keys hang from the upper edge.
    EXPECT_EQ(keyboard.keyForNote(49)->geometry(), QRect(13, 0, 14, 65));
    // Qt stacks siblings in child order, later ones on top. From the first black key on, all
    // children must be black, or a white key would cover part of a black one and take its clicks.
    const QObjectList children = keyboard.children();
    const auto firstBlack = std::find_if(children.begin(), children.end(), [](QObject* child) {
        auto* key = qobject_cast<HVXPianoKeyboardButton*>(child);
        return key && key->isBlack();
    });
    for (auto child = firstBlack; child != children.end(); ++child)
        EXPECT_TRUE(qobject_cast<HVXPianoKeyboardButton*>(*child)->isBlack());
}

}  // namespace

// Follows a volume from the slider through the setting to the player, then writes unusual values
// straight into the setting to check the limits.
TEST_F(HVXPianoKeyboardWindow, VolumeButtonSetsThePianoVolumeWithinZeroToOne) {
    HVXPianoKeyboardWindowController window(midi);
    window.showWindow();
    HVXVolumeButton& button = window.volumeButton();
    EXPECT_EQ(button.preferencesKey(), "PianoVolume");
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isPopupVisible());
    auto* slider = button.volumeWindow()->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    // The slider counts in hundredths, so 30 is stored as 0.3.
    slider->setValue(30);
    EXPECT_FLOAT_EQ(defaults().floatForKey(QStringLiteral("PianoVolume")), 0.3f);
    EXPECT_FLOAT_EQ(window.player()->volume(), 0.3f);
    // Not-a-number and -2 become 0, 7 becomes 1, and 0.6 passes unchanged. The limits apply to
    // what the player gets, whatever is stored.
    const struct {
        QVariant stored;
        float applied;
    } rows[] = {{std::nan(""), 0.0f}, {-2.0, 0.0f}, {7.0, 1.0f}, {0.6, 0.6f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        defaults().setObject(QStringLiteral("PianoVolume"), row.stored);
        EXPECT_FLOAT_EQ(window.player()->volume(), row.applied);
        defaults().setInteger(QStringLiteral("PianoMode"), 1);  // a new player reads it too
        EXPECT_FLOAT_EQ(window.player()->volume(), row.applied);
        // Goes back to mode 0 so that writing 1 in the next row is a change again and builds
        // another player.
        defaults().setInteger(QStringLiteral("PianoMode"), 0);
    }
}

// The main window fills the available area and is active, so the piano window has a known window
// to place itself over.
TEST_F(HVXPianoKeyboardWindow, OpensOnScreenAndMovesByItsBackground) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget mainWindow;
    mainWindow.setGeometry(area);
    mainWindow.show();
    mainWindow.activateWindow();
    // Activation arrives later from the window system, and the placement depends on which window
    // is active at the time of `showWindow()`.
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    HVXPianoKeyboardWindowController window(midi);
    window.showWindow();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().x();
    EXPECT_GT(window.y(), area.top()) << "not over the main window's logo and menus";

    // Dragged by its background, and kept on screen past the edge.
    const QPoint grip(window.width() / 2, 4);
    const QPoint start = window.pos();
    // The press fixes where the pointer holds the window. The point is 4 below the top edge, on
    // the background rather than on a control.
    QTest::mousePress(&window, Qt::LeftButton, {}, grip);
    // Built by hand to carry both the held left button and an exact global position. The pointer
    // moves by (10, -30) from the grip, so the window has to move by the same amount.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(10, -30)),
                     QPointF(window.mapToGlobal(grip + QPoint(10, -30))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &move);
    EXPECT_EQ(window.pos(), start + QPoint(10, -30));
    // Three times the corner's coordinates lies far beyond the screen, so following the pointer
    // exactly would take the window out of view. It has to stop at the edge of the available area
    // instead.
    QMouseEvent away(QEvent::MouseMove, QPointF(grip), QPointF(area.bottomRight() * 3),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &away);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, grip);
    EXPECT_TRUE(area.contains(QRect(window.pos(), window.size())));
}
