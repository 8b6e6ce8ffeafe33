/*
 * Runs the piano window: it ties the keyboard, the mode control and the titles to stored settings
 * and to a host that supplies the song's key. Choosing a mode only writes a setting; the observer
 * of that setting then calls modeChanged, which builds a new player and gives it to the keyboard.
 * A played note comes back as the player's most recent note, from which newKeywheelKey derives the
 * key that updateKey hands to the host. Changes of key, note, mode, notation, theme or MIDI
 * devices end in refreshTitles, which recomputes the texts and the button state from current
 * values.
 */
#include "HVXPianoKeyboardWindowController.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/editor/HVXPitchClass.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "Harmovexia/theme/HVXVolumeLevel.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

const QString kPianoModeKey = QStringLiteral("PianoMode");
const QString kPianoVolumeKey = QStringLiteral("PianoVolume");
const QString kKeyViewOptionKey = QStringLiteral("key view option");

// Segments are ordered single, minor, major, while the player types number major 1 and minor 2.
// The setting stores the type, so an index must pass through this table in either direction. The
// titles below follow the same order.
constexpr qint64 kModeBySegment[] = {HVXPianoKeyboardSingleKeyPlayer,
                                     HVXPianoKeyboardMinorChordPlayer,
                                     HVXPianoKeyboardMajorChordPlayer};
const char* const kSegmentTitles[] = {"Single Note", "Minor Chord", "Major Chord"};
constexpr QSize kVolumeButtonSize(30, 26);

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

qint64 keyViewOption() { return defaults().integerForKey(kKeyViewOptionKey); }

// The short notation of the key view option: Keywheel codes, flat or sharp names.
HVXKeyNotation shortNotation() {
    switch (keyViewOption()) {
        case 0:
            return HVXKeyNotationKeywheel;
        case 3:
            return HVXKeyNotationFlatShort;
        default:
            return HVXKeyNotationSharpShort;
    }
}

// There is no long Keywheel form here, so view option 0 uses sharp names.
HVXKeyNotation longNotation() {
    return keyViewOption() == 3 ? HVXKeyNotationFlatName : HVXKeyNotationSharpName;
}

// The unsigned cast turns HVXPianoNoNote, -1, into a huge number, so one comparison rejects it
// along with notes above 126.
bool isPlayedNote(qint64 note) { return quint64(note) <= 126; }

QFont bookFont(double points) {
    return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), points);
}

}  // namespace

HVXPianoSegmentedControl::HVXPianoSegmentedControl(
    HVXPianoKeyboardWindowController& windowController)
    : m_windowController(windowController) {
    setObjectName(QStringLiteral("pianoModeControl"));
}

// An index outside the three segments gives the single-key type.
qint64 HVXPianoSegmentedControl::pianoModeForPianoModeIndex(qint64 index) {
    return index >= 0 && index < 3 ? kModeBySegment[index] : HVXPianoKeyboardSingleKeyPlayer;
}

// The minor type, 2, is found at index 1; a stored value that matches no type selects the first
// segment.
qint64 HVXPianoSegmentedControl::pianoModeIndexForPianoMode(qint64 mode) {
    for (qint64 index = 0; index < 3; ++index) {
        if (kModeBySegment[index] == mode) return index;
    }
    return 0;
}

void HVXPianoSegmentedControl::setPianoModeIndex(qint64 index) {
    if (index == m_pianoModeIndex) return;
    m_pianoModeIndex = index;
    update();
}

// Painting and hit testing share these rects, so a click lands on the segment drawn there. At a
// width of 728 each segment is about 242.67 wide.
std::vector<QRectF> HVXPianoSegmentedControl::segmentRects() const {
    const double segmentWidth = width() / 3.0;
    std::vector<QRectF> rects;
    for (int i = 0; i < 3; ++i) rects.emplace_back(i * segmentWidth, 0.0, segmentWidth, height());
    return rects;
}

void HVXPianoSegmentedControl::mousePressEvent(QMouseEvent* event) {
    const auto rects = segmentRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(event->position())) {
            // The control does not move its own mark; the index changes when modeChanged sets it
            // after the setting has been written.
            m_windowController.selectPianoModeIndex(qint64(i));
            return;
        }
    }
}

void HVXPianoSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto rects = segmentRects();
    if (m_pianoModeIndex >= 0 && m_pianoModeIndex < 3) {
        const QRect segment = rects[m_pianoModeIndex].toAlignedRect();
        // The bar runs along the segment's top edge.
        painter.fillRect(QRect(segment.x() + 22, segment.y(), segment.width() - 44, 4),
                         HVXColors::lightBlueColor());
    }
    const QFont font = bookFont(15);
    painter.setFont(font);
    painter.setPen(HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black));
    const QFontMetricsF metrics(font);
    for (int i = 0; i < 3; ++i) {
        const QString title = tr(kSegmentTitles[i]);
        // The title is centred by its measured size, with its origin rounded to whole units and
        // then lowered by 2.
        const QSizeF size(metrics.horizontalAdvance(title), metrics.height());
        const QPointF origin(std::round(rects[i].center().x() - size.width() / 2.0),
                             std::round(rects[i].center().y() - size.height() / 2.0) + 2.0);
        painter.drawText(QRectF(origin, size), Qt::AlignCenter, title);
    }
}

// The child widgets are created without a parent; installing the layouts on this window makes it
// their owner. The window has no system frame, so closing, dragging and minimizing are handled by
// this class.
HVXPianoKeyboardWindowController::HVXPianoKeyboardWindowController(
    HVXAppMIDIController& midiController)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_midiController(midiController),
      m_keyboard(new HVXPianoKeyboardView),
      m_modeControl(new HVXPianoSegmentedControl(*this)),
      m_detectedKeyLabel(new QLabel),
      m_changeKeyButton(new QPushButton),
      m_midiButton(new QPushButton),
      m_volumeButton(HVXVolumeButton::forSetting(kPianoVolumeKey, kVolumeButtonSize)),
      m_themed(*this, [this] {
          refreshTitles();
          HVXThemedView::repaintSubtree(*this);
      }) {
    setObjectName(QStringLiteral("PianoKeyboard"));
    setWindowTitle(tr("Piano"));
    resize(760, 270);
    m_detectedKeyLabel->setObjectName(QStringLiteral("detectedKeyLabel"));
    m_detectedKeyLabel->setFont(bookFont(15));
    m_changeKeyButton->setObjectName(QStringLiteral("changeKeyButton"));
    m_midiButton->setObjectName(QStringLiteral("enableMIDIKeyboardButton"));
    auto* closeButton = new QPushButton(tr("Close"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton* button : {m_changeKeyButton, m_midiButton, closeButton}) {
        button->setFont(bookFont(13));
        // A focused button would take Space as a click and arrows as focus moves, keeping them
        // from keyPressEvent.
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_modeControl->setFixedHeight(36);
    m_keyboard->setMinimumHeight(140);

    auto* top = new QHBoxLayout;
    top->addWidget(m_detectedKeyLabel, 1);
    top->addWidget(m_volumeButton);
    top->addWidget(closeButton);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_changeKeyButton);
    bottom->addStretch(1);
    bottom->addWidget(m_midiButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addLayout(top);
    layout->addWidget(m_modeControl);
    layout->addWidget(m_keyboard, 1);
    layout->addLayout(bottom);

    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_changeKeyButton, &QPushButton::clicked, this,
            &HVXPianoKeyboardWindowController::updateKey);
    connect(&m_midiController, &HVXAppMIDIController::connectedMIDIDevicesChanged, this,
            &HVXPianoKeyboardWindowController::refreshTitles);
    HVXUserDefaults* settings = &defaults();
    m_settingsObservations.push_back(
        std::make_unique<Observe>(settings, kKeyViewOptionKey, [this](const QVariant&) {
            // The option changes the key labels and marks as well as the titles.
            m_keyboard->setNotation(keyboardNotation());
            refreshTitles();
        }));
    m_settingsObservations.push_back(
        std::make_unique<Observe>(settings, kPianoVolumeKey, [this](const QVariant&) {
            m_player->setVolume(HVXVolumeLevel(defaults(), kPianoVolumeKey));
        }));
    m_settingsObservations.push_back(std::make_unique<Observe>(
        settings, kPianoModeKey, [this](const QVariant&) { modeChanged(); }));
    // This first call creates the player, which the volume observer and showEvent rely on. It also
    // applies the stored mode and notation.
    modeChanged();
}

// The order matters. Settings observers go first, so that no change calls into a window being
// taken down. Dropping the host may refresh the titles and so needs the widgets and the player
// intact. The keyboard is detached last, because as a child widget it is deleted by the QWidget
// destructor, after this class's members are gone.
HVXPianoKeyboardWindowController::~HVXPianoKeyboardWindowController() {
    m_settingsObservations.clear();
    setHost(nullptr);
    m_keyboard->setPlayer(nullptr);
}

void HVXPianoKeyboardWindowController::setHost(HVXPianoKeyboardHost* host) {
    if (host == m_host) return;
    // The former host must be disconnected before it is replaced, or its key changes would still
    // reach this window.
    QObject::disconnect(m_hostObservation);
    m_host = host;
    if (m_host)
        m_hostObservation = connect(m_host, &HVXPianoKeyboardHost::itemKeyChanged, this,
                                    &HVXPianoKeyboardWindowController::itemKeyChanged);
    // Runs for a null host too, which clears the marked key and shows the text for no song.
    itemKeyChanged();
}

// The window is placed before it appears and shown before modeChanged, which enables the new
// player only if the window is visible.
void HVXPianoKeyboardWindowController::showWindow() {
    placeOnScreen();
    show();
    modeChanged();
    // The key is fetched again, and a note played earlier no longer counts as a choice.
    itemKeyChanged();
    m_player->setIsEnabled(true);
}

// A player's type cannot change after construction, so a mode change means a new player. It starts
// with no recent note, so the change button falls back to the song's own key. Stored values other
// than minor and major give a single-key player.
void HVXPianoKeyboardWindowController::modeChanged() {
    const qint64 mode = defaults().integerForKey(kPianoModeKey);
    auto player = std::make_unique<HVXPianoKeyboardPlayer>(
        mode == HVXPianoKeyboardMinorChordPlayer || mode == HVXPianoKeyboardMajorChordPlayer
            ? mode
            : HVXPianoKeyboardSingleKeyPlayer);
    player->setVolume(HVXVolumeLevel(defaults(), kPianoVolumeKey));
    player->setIsEnabled(isVisible());
    connect(player.get(), &HVXPianoKeyboardPlayer::mostRecentNoteChanged, this,
            &HVXPianoKeyboardWindowController::refreshTitles);
    // The keyboard moves to the new player first; the assignment then destroys the old one, which
    // stops its most recent note on the way out.
    m_keyboard->setPlayer(player.get());
    m_player = std::move(player);
    // Must follow the assignment, as keyboardNotation reads the type of m_player.
    m_keyboard->setNotation(keyboardNotation());
    m_modeControl->setPianoModeIndex(HVXPianoSegmentedControl::pianoModeIndexForPianoMode(mode));
    refreshTitles();
}

void HVXPianoKeyboardWindowController::itemKeyChanged() {
    // A note played for the former key must not remain as the proposed change.
    m_keyboard->reset();
    m_keyboard->setDetectedKey(m_host ? m_host->itemKey() : QString());
    // Needed even after reset, which emits nothing if no note was remembered.
    refreshTitles();
}

void HVXPianoKeyboardWindowController::selectPianoModeIndex(qint64 index) {
    defaults().setInteger(kPianoModeKey,
                          HVXPianoSegmentedControl::pianoModeForPianoModeIndex(index));
}

void HVXPianoKeyboardWindowController::updateKey() {
    if (!m_host) return;
    // Both keys are read before setItemKey: a key change signalled by the host resets the recent
    // note, from which the new key is derived, and the log needs the old value.
    const QString oldKey = m_host->itemKey();
    const QString newKey = newKeywheelKey();
    if (!newKey.isEmpty()) m_host->setItemKey(newKey);
    HVXAnalyticsClient::sharedClient().logKeyChangeForSong(oldKey, newKey);
}

// Only the major chord player selects a major notation; single notes are treated as minor, in step
// with newKeywheelKey.
qint32 HVXPianoKeyboardWindowController::keyboardNotation() const {
    const bool major = m_player && m_player->type() == HVXPianoKeyboardMajorChordPlayer;
    switch (keyViewOption()) {
        case 0:
            return major ? HVXPianoKeyboardNotationMajorKeywheel
                         : HVXPianoKeyboardNotationMinorKeywheel;
        case 3:
            return major ? HVXPianoKeyboardNotationMajorFlat : HVXPianoKeyboardNotationMinorFlat;
        default:
            return major ? HVXPianoKeyboardNotationMajorSharp : HVXPianoKeyboardNotationMinorSharp;
    }
}

// Callers tell three results apart: an empty string when there is no host or its key cannot be
// updated, HVXNoKeyCode when the first key is not a Keywheel code, and otherwise the song's keys
// joined by a slash.
QString HVXPianoKeyboardWindowController::storedKeyInNotation(quint64 notation) const {
    if (!m_host || !m_host->canUpdateItemKey()) return {};
    const qint64 index = HVXIndexForKeywheelKey(m_host->itemKey());
    if (index == HVXNotFound) return HVXNoKeyCode;
    return HVXKeysString(index, HVXIndexForKeywheelKey(m_host->secondItemKey()),
                         HVXKeyNotation(notation), QStringLiteral("/"));
}

QString HVXPianoKeyboardWindowController::storedKey() const {
    return storedKeyInNotation(shortNotation());
}

QString HVXPianoKeyboardWindowController::storedKeywheelKey() const {
    return storedKeyInNotation(HVXKeyNotationKeywheel);
}

// Without a played note the song's own key is returned, so nothing is proposed. Otherwise the
// octave is dropped: notes 57 and 69 both leave 9 modulo 12, and that pitch class becomes a major
// key for the major chord player and a minor key for the others.
QString HVXPianoKeyboardWindowController::newKeywheelKey() const {
    if (!m_player || !isPlayedNote(m_player->mostRecentNote())) return storedKeywheelKey();
    const auto pitchClass = HVXPitchClass(m_player->mostRecentNote() % 12);
    return m_player->type() == HVXPianoKeyboardMajorChordPlayer
               ? HVXMajorKeywheelKeyForPitchClass(pitchClass)
               : HVXMinorKeywheelKeyForPitchClass(pitchClass);
}

QString HVXPianoKeyboardWindowController::detectedKeyTitle() const {
    const QString key = storedKey();
    if (key.isEmpty()) return tr("No song is loaded in the audio player");
    QString value;
    if (key == HVXNoKeyCode) {
        value = tr("All");
    } else {
        const QStringList parts = key.split(QLatin1Char('/'));
        // The stored key is in the short notation of the view option, perhaps note names, so its
        // parts are looked up with HVXIndexForKey rather than as Keywheel codes.
        const QString longName =
            parts.size() == 1 ? HVXKeyString(HVXIndexForKey(parts[0]), longNotation())
                              : HVXKeysString(HVXIndexForKey(parts[0]), HVXIndexForKey(parts[1]),
                                              longNotation(), QStringLiteral("/"));
        // A long name that comes back empty shows as dots in the parentheses.
        value = key +
                QStringLiteral(" (%1)").arg(longName.isEmpty() ? QStringLiteral("...") : longName);
    }
    return tr("Detected Key: %1").arg(value);
}

QString HVXPianoKeyboardWindowController::changeKeyButtonTitle() const {
    QString key = QStringLiteral("...");
    // One Keywheel code, or the song's two ("4B/5A") before a note is played.
    const QStringList codes = newKeywheelKey().split(QLatin1Char('/'));
    const qint64 index = HVXIndexForKeywheelKey(codes.first());
    if (m_host && m_host->canUpdateItemKey() && index != HVXNotFound) {
        const qint64 second = codes.size() > 1 ? HVXIndexForKeywheelKey(codes[1]) : HVXNotFound;
        const QString separator = QStringLiteral("/");
        key =
            QStringLiteral("%1 (%2)").arg(HVXKeysString(index, second, shortNotation(), separator),
                                          HVXKeysString(index, second, longNotation(), separator));
    }
    // When no key can be offered the title keeps its dots and reads "CHANGE TO ..." in English.
    return tr("Change to %1").arg(key).toUpper();
}

// The button needs an updatable song, a played note and a real difference. A song stored as
// "4B/5A" differs from a played "5A", so it can still be narrowed to that one key.
bool HVXPianoKeyboardWindowController::changeKeyButtonEnabled() const {
    return m_host && m_host->canUpdateItemKey() && m_player &&
           isPlayedNote(m_player->mostRecentNote()) && storedKeywheelKey() != newKeywheelKey();
}

QString HVXPianoKeyboardWindowController::enableMIDIKeyboardButtonTitle() const {
    return m_midiController.connectedMIDIDevices().empty() ? tr("No MIDI Keyboard Detected")
                                                           : tr("Enable MIDI Control");
}

void HVXPianoKeyboardWindowController::refreshTitles() {
    m_detectedKeyLabel->setText(detectedKeyTitle());
    // The colour is set on each refresh because the theme callback comes through here when the
    // appearance changes.
    QPalette palette = m_detectedKeyLabel->palette();
    palette.setColor(QPalette::WindowText, HVXAppearance::usingDarkMode()
                                               ? HVXColors::darkTextGrayColor()
                                               : HVXColors::lightReadableTextColor());
    m_detectedKeyLabel->setPalette(palette);
    m_changeKeyButton->setText(changeKeyButtonTitle());
    m_changeKeyButton->setEnabled(changeKeyButtonEnabled());
    m_midiButton->setText(enableMIDIKeyboardButtonTitle());
}

// The first showing centres the window a quarter of the height above the bottom of the active
// window, or of the screen area at the cursor. For an area 800 high starting at 0 that is 799 -
// 200 = 599. Later showings keep the position the user left.
void HVXPianoKeyboardWindowController::placeOnScreen() {
    QRect frame(QPoint(), size());
    if (!m_placed) {
        const QWidget* active = QApplication::activeWindow();
        const QRect over =
            active && active != this ? active->frameGeometry() : HVXAvailableAreaAt(QCursor::pos());
        frame.moveCenter(QPoint(over.center().x(), over.bottom() - over.height() / 4));
        m_placed = true;
    } else {
        frame.moveTopLeft(pos());
    }
    // A remembered position is passed through HVXRectOnScreen as well, since the screens may have
    // changed in the meantime.
    move(HVXRectOnScreen(frame, frame.center()).topLeft());
}

void HVXPianoKeyboardWindowController::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The window system is asked to do the move first. Only when it declines is an offset kept,
    // and mouseMoveEvent then moves the window by hand.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void HVXPianoKeyboardWindowController::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragOffset || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pointer = event->globalPosition().toPoint();
    // With the window at (100, 100) and a press at (130, 110) the offset is (30, 10), so a pointer
    // at (200, 150) asks for (170, 140).
    move(HVXRectOnScreen(QRect(pointer - *m_dragOffset, size()), pointer).topLeft());
}

void HVXPianoKeyboardWindowController::mouseReleaseEvent(QMouseEvent*) { m_dragOffset.reset(); }

void HVXPianoKeyboardWindowController::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) showMinimized();
}

// Escape closes the window with or without a host; the playback keys need one. Other keys go to
// the base class, which leaves them unaccepted.
void HVXPianoKeyboardWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (!m_host) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Space:
            m_host->togglePlayback();
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            m_host->loadNext();
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            m_host->loadPrevious();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void HVXPianoKeyboardWindowController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), HVXAppearance::usingDarkMode() ? HVXColors::darkBackgroundColor()
                                                            : HVXColors::lightBackgroundColor());
}

// The player is enabled while the window shows and disabled when it hides, so a MIDI keyboard
// starts no notes through a hidden window. Both handlers need the player made in the constructor.
void HVXPianoKeyboardWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_player->setIsEnabled(true);
}

void HVXPianoKeyboardWindowController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_player->setIsEnabled(false);
}
