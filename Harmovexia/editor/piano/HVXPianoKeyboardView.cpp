/*
 * Shows a row of piano keys, each a button that takes both mouse presses and MIDI note commands.
 * Either input ends in setOn, which records the key's state and calls the keyboard's
 * pianoKeyButtonPressed; that starts or stops the player and lights the chord's other keys. Those
 * keys are only highlighted, not switched on, so they do not sound a second time. Labels and
 * detected-key marks are recomputed from the notation and the detected key, and frames from the
 * view's size.
 */
#include "HVXPianoKeyboardView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <numeric>

#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

// 48 + 36 - 1 = 83, the last key, whose right edge ends the keyboard.
constexpr qint64 kHighestNote = HVXPianoLowestNote + qint64(HVXPianoKeyCount) - 1;
constexpr double kWhiteCorner = 8.0;
constexpr double kBlackCorner = 6.0;
constexpr double kTitleInset = 4.0;

// Widget coordinates grow downwards, so y1 is the front edge of the key. Both front corners are
// rounded except at the keyboard's ends: note 83 keeps a square right corner and note 48 a square
// left one, for which it closes the path early.
QPainterPath whiteKeyPath(const QRectF& frame, qint64 note) {
    const double x0 = frame.left(), y0 = frame.top();
    const double x1 = frame.left() + frame.width(), y1 = frame.top() + frame.height();
    QPainterPath path({x0, y0});
    path.lineTo(x1, y0);
    if (note == kHighestNote) {
        path.lineTo(x1 + 0.5, y1);
    } else {
        path.lineTo(x1, y1 - kWhiteCorner);
        // Both control points sit half a point inside the corner, which pulls the curve close to
        // it.
        path.cubicTo(x1 - 0.5, y1 - 0.5, x1 - 0.5, y1 - 0.5, x1 - kWhiteCorner, y1);
        if (note == HVXPianoLowestNote) {
            path.lineTo(x0 - 0.5, y1);
            path.closeSubpath();
            return path;
        }
    }
    path.lineTo(x0 + kWhiteCorner, y1);
    path.cubicTo(x0 + 0.5, y1 - 0.5, x0 + 0.5, y1 - 0.5, x0, y1 - kWhiteCorner);
    path.closeSubpath();
    return path;
}

QPainterPath blackKeyPath(const QRectF& frame) {
    const double x0 = frame.left(), y0 = frame.top();
    const double x1 = frame.left() + frame.width(), y1 = frame.top() + frame.height();
    QPainterPath path({x0, y0});
    path.lineTo(x1, y0);
    path.lineTo(x1, y1 - kBlackCorner);
    path.cubicTo(x1, y1, x1, y1, x1 - kBlackCorner, y1);
    path.lineTo(x0 + kBlackCorner, y1);
    path.cubicTo(x0, y1, x0, y1, x0, y1 - kBlackCorner);
    path.closeSubpath();
    return path;
}

}  // namespace

// The keyboard is the Qt parent and so deletes the key. Registration hands out this key's pointer,
// which the destructor must withdraw.
HVXPianoKeyboardButton::HVXPianoKeyboardButton(qint64 note, HVXPianoKeyboardView& keyboard)
    : QAbstractButton(&keyboard), m_note(note), m_keyboard(keyboard) {
    setObjectName(QStringLiteral("pianoKey%1").arg(note));
    // Painting fills only the key's path, so what lies behind has to show at the rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    HVXMIDIApplication::shared().registerMIDIResponder(this);
}

HVXPianoKeyboardButton::~HVXPianoKeyboardButton() {
    HVXMIDIApplication::shared().unregisterMIDIResponder(this);
}

void HVXPianoKeyboardButton::setIsDetectedKey(bool detected) {
    if (detected == m_isDetectedKey) return;
    m_isDetectedKey = detected;
    update();
}

void HVXPianoKeyboardButton::setHighlighted(bool highlighted) {
    if (highlighted == m_isHighlighted) return;
    m_isHighlighted = highlighted;
    update();
}

// The state is set before the keyboard is called, because pianoKeyButtonPressed reads isOn() to
// choose between noteOn and noteOff. An unchanged state is passed on too, so a repeated note-on
// command plays again.
void HVXPianoKeyboardButton::setOn(bool on) {
    m_isOn = on;
    setHighlighted(on);
    m_keyboard.pianoKeyButtonPressed(*this);
}

QString HVXPianoKeyboardButton::MIDIIdentifier() const {
    return QStringLiteral("Note %1 key").arg(m_note);
}

bool HVXPianoKeyboardButton::respondsToMIDICommand(const HVXMIDICommand& command) const {
    return (command.commandType() == HVXMIDINoteOnCommandType ||
            command.commandType() == HVXMIDINoteOffCommandType) &&
           command.note() == m_note;
}

void HVXPianoKeyboardButton::handleMIDICommand(const HVXMIDICommand& command) {
    if (!QWidget::isEnabled()) return;
    // In MIDI a note-on with value 0 means release, so it switches the key off just as a note-off
    // does.
    setOn(command.commandType() == HVXMIDINoteOnCommandType && command.value() != 0);
}

// The base class is not called, so a key acts on press and on release and emits no clicked().
void HVXPianoKeyboardButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setOn(true);
}

void HVXPianoKeyboardButton::mouseReleaseEvent(QMouseEvent* event) {
    // A key that a MIDI note-off has already switched off is not released again.
    if (event->button() != Qt::LeftButton || !m_isOn) return;
    setOn(false);
}

// Being highlighted takes precedence over being the detected key, so a pressed tonic turns blue
// and goes back to gray on release.
void HVXPianoKeyboardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    const QPainterPath path = isBlack() ? blackKeyPath(frame) : whiteKeyPath(frame, m_note);
    // Each fill has a letter colour that reads on it at 4.5:1 or more.
    QColor fill = isBlack() ? QColor(Qt::black) : QColor(Qt::white);
    QColor letter = isBlack() ? QColor(Qt::white) : HVXColors::lightReadableTextColor();
    if (m_isHighlighted) {
        fill = HVXColors::lightBlueColor();
        letter = HVXColors::darkBlueColor();
    } else if (m_isDetectedKey) {
        fill = HVXColors::lightGrayColor();
        letter = HVXColors::darkGray();
    }
    painter.fillPath(path, fill);

    // Letters scale with the key: a white key 36 wide gets size 12, a black one 22 wide gets size
    // 10.
    QFont font = HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"),
                                                     frame.width() / (isBlack() ? 2.2 : 3.0));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double titleHeight = metrics.height();
    // The title band hugs the front edge: with a height of 140 and a text height of 18 it starts
    // at 140 - 18 - 4 = 118.
    const QRectF titleRect(0, frame.height() - titleHeight - kTitleInset, frame.width(),
                           titleHeight);
    painter.setPen(letter);
    painter.drawText(titleRect, Qt::AlignCenter, text());

    if (!isBlack()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(m_isHighlighted ? QColor(Qt::lightGray)
                                       : QColor::fromRgbF(0.72, 0.72, 0.72));
        painter.drawPath(path);
    }
}

HVXPianoKeyboardView::HVXPianoKeyboardView(QWidget* parent) : QWidget(parent) {
    for (qint64 note = HVXPianoLowestNote; note < HVXPianoLowestNote + qint64(HVXPianoKeyCount);
         ++note)
        m_pianoKeys.push_back(new HVXPianoKeyboardButton(note, *this));
    // Black keys lie above every white key.
    for (HVXPianoKeyboardButton* key : m_pianoKeys) {
        if (key->isBlack()) key->raise();
    }
    labelKeys();
    layoutKeys();
}

HVXPianoKeyboardButton* HVXPianoKeyboardView::keyForNote(qint64 note) const {
    for (HVXPianoKeyboardButton* key : m_pianoKeys) {
        if (key->note() == note) return key;
    }
    return nullptr;
}

// True only when each key is enabled. This and setEnabled hide QWidget's functions rather than
// override them, so a call through a QWidget pointer does not arrive here.
bool HVXPianoKeyboardView::isEnabled() const {
    return std::all_of(m_pianoKeys.begin(), m_pianoKeys.end(),
                       [](HVXPianoKeyboardButton* key) { return key->QWidget::isEnabled(); });
}

void HVXPianoKeyboardView::setEnabled(bool enabled) {
    for (HVXPianoKeyboardButton* key : m_pianoKeys) key->setEnabled(enabled);
}

void HVXPianoKeyboardView::setDetectedKey(const QString& detectedKey) {
    m_detectedKey = detectedKey;
    updateDetectedKeys();
}

void HVXPianoKeyboardView::setNotation(qint32 notation) {
    if (notation == m_notation) return;
    m_notation = notation;
    labelKeys();
    // The notation also decides which key is marked as tonic, so new labels alone would leave the
    // old mark.
    updateDetectedKeys();
}

void HVXPianoKeyboardView::reset() {
    if (m_player) m_player->setMostRecentNote(HVXPianoNoNote);
}

void HVXPianoKeyboardView::labelKeys() {
    for (HVXPianoKeyboardButton* key : m_pianoKeys)
        key->setText(HVXPianoKeyLabel(key->note(), m_notation));
}

void HVXPianoKeyboardView::updateDetectedKeys() {
    for (HVXPianoKeyboardButton* key : m_pianoKeys)
        key->setIsDetectedKey(HVXPianoKeyIsDetectedKey(key->note(), m_detectedKey, m_notation));
}

void HVXPianoKeyboardView::resizeEvent(QResizeEvent*) { layoutKeys(); }

// Frames come back in the order of the notes passed in, so index i names the same key in both
// lists. In a view too small for frames the keys keep their former geometry.
void HVXPianoKeyboardView::layoutKeys() {
    std::vector<qint64> notes;
    for (HVXPianoKeyboardButton* key : m_pianoKeys) notes.push_back(key->note());
    const auto frames = HVXPianoKeyFrames(notes, width(), height());
    if (!frames) return;
    // The frames count y upwards from the bottom edge; widgets count it downwards.
    for (size_t i = 0; i < m_pianoKeys.size(); ++i) {
        const QRect& frame = (*frames)[i];
        // In a view 140 high, a frame with y 50 and height 90 gets the top 140 - 50 - 90 = 0.
        m_pianoKeys[i]->setGeometry(frame.x(), height() - frame.y() - frame.height(), frame.width(),
                                    frame.height());
    }
}

void HVXPianoKeyboardView::pianoKeyButtonPressed(HVXPianoKeyboardButton& key) {
    if (m_player) {
        if (key.isOn())
            m_player->noteOn(key.note());
        else
            m_player->noteOff(key.note());
    }
    // Without a player the key still lights, and is treated as a single note.
    const qint64 type = m_player ? m_player->type() : HVXPianoKeyboardSingleKeyPlayer;
    for (qint64 note : HVXPianoChordNotesToLight(key.note(), type)) {
        // A chord can reach past the keyboard: the major third of note 83 is 87, for which
        // keyForNote returns null.
        if (HVXPianoKeyboardButton* lit = keyForNote(note)) lit->setHighlighted(key.isOn());
    }
}
