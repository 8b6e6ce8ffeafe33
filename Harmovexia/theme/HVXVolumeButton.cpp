/*
 * Draws a speaker button and runs the volume pop-up it opens. The cell paints background and icon
 * from what the button reports: volume() and isMuted() read the user default named by the
 * preferences key at each call, and the observer of that key only asks for a repaint. A volume
 * view set before the first click waits as a hidden child of the button until that click makes the
 * pop-up window and moves the view into it. Each click then places and fades in the pop-up, or
 * fades it out when it is visible.
 */
#include "HVXVolumeButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "HVXAppearance.h"
#include "HVXScreenPlacement.h"
#include "HVXVolumeLevel.h"
#include "HVXVolumeSlider.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"

namespace {

constexpr double kIconScale = 2.3;
constexpr double kWaveStep = 1.3;
constexpr double kWaveHalfAngle = 38;
constexpr double kWaveWidth = 0.625 * kIconScale;
constexpr double kCrossWidth = kIconScale / 1.4;
constexpr double kPressedBlend = 0.3;
constexpr int kAboveGap = 4;
constexpr int kFadeInMs = 90;
constexpr int kFadeOutMs = 320;

// Icon points are in unscaled units around the icon's centre, y downwards; iconPoint() scales
// them, so (0, -2.5) lies 5.75 points above the centre.
const QPointF kBody[] = {{-3.0, -0.9}, {-1.8, -0.9}, {0.0, -2.5},
                         {0.0, 2.5},   {-1.8, 0.9},  {-3.0, 0.9}};
const QLineF kCross[] = {{1.1, -1.3, 3.4, 1.3}, {3.4, -1.3, 1.2, 1.3}};

QPointF iconPoint(const QPointF& center, const QPointF& point) {
    return center + point * kIconScale;
}

QPointF roundedPoint(const QPointF& point) {
    return {std::round(point.x()), std::round(point.y())};
}

// Rounded to the nearest half point, so a one-point line lies on pixel centres.
QPointF halfPoint(const QPointF& point) {
    // For example, 3.2 gives round(3.7) - 0.5 = 3.5.
    return roundedPoint(point + QPointF(0.5, 0.5)) - QPointF(0.5, 0.5);
}

}  // namespace

// As a child of the button the window is destroyed with it; being a popup, it also receives mouse
// presses made outside it.
HVXVolumeWindow::HVXVolumeWindow(QWidget& button)
    : QWidget(&button, Qt::Popup | Qt::FramelessWindowHint), m_button(&button) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HVXVolumeWindow::mousePressEvent(QMouseEvent* event) {
    // A press on the button only closes the pop-up; the button must not reopen it.
    const bool onButton =
        m_button &&
        m_button->rect().contains(m_button->mapFromGlobal(event->globalPosition()).toPoint());
    // Set anew on each press: Qt replays the press that closes a popup to the widget below, and on
    // the button that would count as a new click.
    setAttribute(Qt::WA_NoMouseReplay, onButton);
    QWidget::mousePressEvent(event);
}

void HVXVolumeButtonCell::setCornerRadius(double radius) {
    if (radius == m_cornerRadius) return;
    m_cornerRadius = radius;
    redisplay();
}

void HVXVolumeButtonCell::setRoundTopOnly(bool roundTopOnly) {
    if (roundTopOnly == m_roundTopOnly) return;
    m_roundTopOnly = roundTopOnly;
    redisplay();
}

void HVXVolumeButtonCell::setRoundLeftOnly(bool roundLeftOnly) {
    if (roundLeftOnly == m_roundLeftOnly) return;
    m_roundLeftOnly = roundLeftOnly;
    redisplay();
}

QColor HVXVolumeButtonCell::color(const HVXCellState& state) const {
    const bool dark = HVXAppearance::usingDarkMode();
    const QColor color = dark ? Qt::white : Qt::black;
    if (!state.highlighted) return color;
    return HVXBlendColor(color, kPressedBlend, dark ? Qt::black : Qt::white);
}

void HVXVolumeButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                        const HVXCellState& state) const {
    drawBezel(painter, frame);
    drawInterior(painter, frame, state);
}

void HVXVolumeButtonCell::drawBezel(QPainter& painter, const QRectF& frame) const {
    const auto* button = qobject_cast<const HVXVolumeButton*>(controlView());
    if (!button) return;
    const double radius = std::max(m_cornerRadius, 0.0);
    QRectF rounded = frame;
    // Makes the path taller than the frame so the lower corners fall outside the clip: a frame 20
    // high with radius 4 gives a path 28 high, whose bottom curves start at 24. The next line does
    // the same to the right.
    if (m_roundTopOnly && radius > 0) rounded.setHeight(rounded.height() + 2 * radius);
    if (m_roundLeftOnly && radius > 0) rounded.setWidth(rounded.width() + 2 * radius);
    QPainterPath path;
    path.addRoundedRect(rounded, radius, radius);
    painter.save();
    painter.setClipRect(frame);
    painter.fillPath(path, button->backgroundColor());
    painter.restore();
}

void HVXVolumeButtonCell::drawInterior(QPainter& painter, const QRectF& frame,
                                       const HVXCellState& state) const {
    const auto* button = qobject_cast<const HVXVolumeButton*>(controlView());
    const float volume = button ? button->volume() : 1.0f;
    const bool muted = button && button->isMuted();
    // Muted red takes precedence over the pressed colour.
    const QColor color = muted ? QColor(Qt::red) : this->color(state);
    const QPointF center = frame.center();

    painter.save();
    QPolygonF body;
    for (const QPointF& point : kBody) body << roundedPoint(iconPoint(center, point));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(body);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kWaveWidth, Qt::SolidLine, Qt::RoundCap));
    for (int wave = 1; wave <= 3; ++wave) {
        // Wave n shows when the volume exceeds (n - 1) / 3: at 0.5 waves 1 and 2 pass (0 and 0.33)
        // but wave 3 (0.67) does not, and at 0 none does.
        if (!(double(wave - 1) / 3 < volume)) continue;
        const double radius = wave * kWaveStep * kIconScale;
        const QRectF circle(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        QPainterPath arc;
        // Qt counts angles from three o'clock, so from -38 over 76 degrees the arc is centred on
        // the right.
        arc.arcMoveTo(circle, -kWaveHalfAngle);
        arc.arcTo(circle, -kWaveHalfAngle, 2 * kWaveHalfAngle);
        painter.drawPath(arc);
    }
    if (muted) {
        painter.setPen(QPen(color, kCrossWidth, Qt::SolidLine, Qt::RoundCap));
        for (const QLineF& line : kCross)
            painter.drawLine(halfPoint(iconPoint(center, line.p1())),
                             halfPoint(iconPoint(center, line.p2())));
    }
    painter.restore();
}

HVXVolumeButton::HVXVolumeButton(QWidget* parent)
    : HVXCellButton(std::make_unique<HVXVolumeButtonCell>(), parent) {
    connect(this, &QAbstractButton::clicked, this, &HVXVolumeButton::togglePopup);
}

HVXVolumeButton::~HVXVolumeButton() = default;

// Gives the slider and the icon the same key. The button comes back without a parent, so the
// caller must give it one or delete it.
HVXVolumeButton* HVXVolumeButton::forSetting(const QString& key, const QSize& size) {
    auto* button = new HVXVolumeButton;
    button->setObjectName(QStringLiteral("volumeButton"));
    button->setFixedSize(size);
    button->setFocusPolicy(Qt::NoFocus);
    button->setVolumeView(new HVXVolumeSlider(key));
    button->setPreferencesKey(key);
    return button;
}

// addWidget() and setParent() both make the view a child of its holder, which then destroys it.
void HVXVolumeButton::setVolumeView(QWidget* view) {
    m_volumeView = view;
    if (!view) return;
    if (m_volumeWindow) {
        m_volumeWindow->layout()->addWidget(view);
        m_volumeWindow->resize(view->size());
    } else {
        // Kept, hidden, until the first click makes the pop-up.
        view->setParent(this);
        view->hide();
    }
}

void HVXVolumeButton::setDarkColor(const QColor& color) {
    m_darkColor = color;
    update();
}

void HVXVolumeButton::setLightColor(const QColor& color) {
    m_lightColor = color;
    update();
}

void HVXVolumeButton::setPreferencesKey(const QString& key) {
    if (key == m_preferencesKey) return;
    // Ends the watch on the old key before a new one starts; an empty key leaves none.
    m_observation.reset();
    m_preferencesKey = key;
    if (!key.isEmpty())
        m_observation = std::make_unique<Observe>(&HVXUserDefaults::standardUserDefaults(), key,
                                                  [this](const QVariant&) { update(); });
    update();
}

QColor HVXVolumeButton::backgroundColor() const {
    const QColor color = HVXAppearance::usingDarkMode() ? m_darkColor : m_lightColor;
    return color.isValid() ? color : QColor(Qt::transparent);
}

float HVXVolumeButton::volume() const {
    // Without a key the icon is drawn at full volume and isMuted() is false.
    if (m_preferencesKey.isEmpty()) return 1.0f;
    return HVXVolumeLevel(HVXUserDefaults::standardUserDefaults(), m_preferencesKey);
}

bool HVXVolumeButton::isMuted() const { return !m_preferencesKey.isEmpty() && volume() == 0.0f; }

bool HVXVolumeButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) closePopup();
    return HVXCellButton::event(event);
}

// Stays true during the fade-out, since the window is hidden only at its end.
bool HVXVolumeButton::isPopupVisible() const {
    return m_volumeWindow && m_volumeWindow->isVisible();
}

void HVXVolumeButton::togglePopup() {
    if (!m_volumeWindow) {
        m_volumeWindow = new HVXVolumeWindow(*this);
        if (m_volumeView) {
            m_volumeWindow->layout()->addWidget(m_volumeView);
            // Undoes the hide() of setVolumeView(); a widget hidden explicitly does not appear
            // with its parent.
            m_volumeView->show();
            m_volumeWindow->resize(m_volumeView->size());
        }
    }
    if (isPopupVisible()) {
        closePopup();
        return;
    }
    // Placed at each opening, as the button may have moved since the last one.
    placePopup();
    showPopup();
}

void HVXVolumeButton::placePopup() {
    const QSize size = m_volumeWindow->size();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // Centres the pop-up on the button: left edge 100, width 20 and a pop-up 30 wide give 100 + 10
    // - 15 = 95.
    const int x = topLeft.x() + width() / 2 - size.width() / 2;
    const int y = m_popupDirection == Above ? topLeft.y() - kAboveGap - size.height()
                                            : topLeft.y() + height();
    m_volumeWindow->move(HVXRectOnScreen(QRect(QPoint(x, y), size), topLeft).topLeft());
}

void HVXVolumeButton::showPopup() {
    if (!m_volumeWindow || m_volumeWindow->isVisible()) return;
    // A press outside hides the window at once, so the fade-in may still be running.
    if (m_fade) m_fade->stop();
    // Transparent before show(), so nothing flashes up; the animation has no start value and
    // begins from this opacity.
    m_volumeWindow->setWindowOpacity(0);
    m_volumeWindow->show();
    m_fade = new QPropertyAnimation(m_volumeWindow, "windowOpacity", m_volumeWindow);
    m_fade->setDuration(kFadeInMs);
    m_fade->setEndValue(1.0);
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HVXVolumeButton::closePopup() {
    if (!isPopupVisible()) return;
    // Stopping early does not emit finished(), and the new fade goes on from the opacity reached:
    // closing at 0.4 fades from 0.4.
    if (m_fade) m_fade->stop();
    m_fade = new QPropertyAnimation(m_volumeWindow, "windowOpacity", m_volumeWindow);
    m_fade->setDuration(kFadeOutMs);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, m_volumeWindow, &QWidget::hide);
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}
