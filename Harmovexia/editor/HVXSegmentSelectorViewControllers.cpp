/*
 * Builds and runs two pop-up editors, one that picks a key on a wheel and one that picks an energy
 * level from a row of buttons. What is edited comes from the controller's represented object, read
 * again at each use, so no copy can go stale. A pick flows from the control's signal to a handler
 * that reads the old value, writes the new one to the segment or song and logs both. The key
 * editor also pushes the stored key to its wheel, and a flag keeps that from being taken for a
 * pick.
 */
#include "HVXSegmentSelectorViewControllers.h"

#include <QHBoxLayout>
#include <QScreen>
#include <cmath>

#include "HVXKeywheelControl.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "Harmovexia/theme/HVXPopoverViews.h"
#include "Harmovexia/theme/HVXScreenPlacement.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "analysis/HVXKeyTable.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongKeySegment.h"

namespace {

constexpr int kKeywheelSide = 240;
constexpr int kMargin = 8;
constexpr QSize kLevelButtonSize(28, 24);

QWidget* popupWindow() {
    auto* window = new HVXPopoverBackgroundView;
    window->setWindowFlag(Qt::Popup);
    return window;
}

}  // namespace

void showRelativeToRect(HVXViewController& controller, QWidget& view, const QRectF& rect) {
    QWidget* popup = controller.view();
    popup->adjustSize();
    const QPoint anchor = view.mapToGlobal(
        QPoint(int(std::round(rect.center().x())), int(std::round(rect.bottom()))));
    // Placed once shown, at the size its polish and layout give it.
    popup->show();
    // Centres the pop-up on the anchor: a 256 point wide one under x 500 starts at 372.
    const QRect below(QPoint(anchor.x() - popup->width() / 2, anchor.y()), popup->size());
    popup->move(HVXRectOnScreen(below, anchor).topLeft());
}

QWidget* HVXSegmentKeySelectorViewController::loadView() {
    QWidget* window = popupWindow();
    auto* wheel = new HVXKeywheelControl(window);
    wheel->setFixedSize(kKeywheelSide, kKeywheelSide);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addWidget(wheel);
    // Goes through the setter so that the wheel gets its mode, its starting key and its signal
    // connection in one place. The window is the wheel's parent and deletes it; the controller
    // only keeps a guarded pointer.
    setKeywheelWheel(wheel);
    return window;
}

void HVXSegmentKeySelectorViewController::setKeywheelWheel(HVXKeywheelControl* control) {
    if (control == m_keywheelWheel) return;
    // Without this, a replaced wheel that still exists could go on writing keys.
    disconnect(m_selectionConnection);
    m_keywheelWheel = control;
    if (!control) return;
    control->setSelectionMode(HVXKeywheelControl::kSingleSelection);
    // Comes before the connection below, so the starting key is not reported as a change.
    showSegmentKey();
    m_selectionConnection = connect(control, &HVXKeywheelControl::selectedKeysChanged, this,
                                    [this] { selectedKeyDidChange(); });
}

void HVXSegmentKeySelectorViewController::setRepresentedObject(const QVariant& object) {
    HVXViewController::setRepresentedObject(object);
    // The wheel may be loaded before or after the object is set; both paths end in showSegmentKey,
    // which waits until it has a wheel and a key.
    showSegmentKey();
}

// Null when the represented object holds another type. This is how the methods below tell a
// segment from a whole song.
std::shared_ptr<HVXDataSongKeySegment> HVXSegmentKeySelectorViewController::segment() const {
    return representedObject().value<std::shared_ptr<HVXDataSongKeySegment>>();
}

std::shared_ptr<HVXDataSong> HVXSegmentKeySelectorViewController::song() const {
    return representedObject().value<std::shared_ptr<HVXDataSong>>();
}

QString HVXSegmentKeySelectorViewController::editedKey() const {
    if (const auto edited = segment()) return edited->key();
    if (const auto whole = song()) return whole->key();
    return {};
}

void HVXSegmentKeySelectorViewController::showSegmentKey() {
    const QString key = editedKey();
    if (!m_keywheelWheel || key.isNull()) return;
    // The wheel signals its selection while it is being set. Without the flag, a key it does not
    // know would come back as an empty pick and overwrite the stored one.
    m_showingSegmentKey = true;
    m_keywheelWheel->setSelectedKeys({key});
    m_showingSegmentKey = false;
}

void HVXSegmentKeySelectorViewController::selectedKeyDidChange() {
    if (m_showingSegmentKey || !m_keywheelWheel) return;
    const QString picked = m_keywheelWheel->selectedKey();
    const QString key = picked.isEmpty() ? HVXNoKeyCode : picked;
    const QString previous = editedKey();
    // Picking the current key again neither writes nor logs.
    if (key == previous) return;
    if (const auto edited = segment()) {
        edited->setKey(key);
        HVXAnalyticsClient::sharedClient().logKeyChangeInSegment(previous, key);
    } else if (const auto whole = song()) {
        whole->setKey(key);
        HVXAnalyticsClient::sharedClient().logKeyChangeForSong(previous, key);
    }
}

QWidget* HVXSegmentEnergySelectorViewController::loadView() {
    QWidget* window = popupWindow();
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(4);
    for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
        auto* button = new HVX8ColoredButton(window);
        button->coloredCell().setTitle(QString::number(level));
        button->setTag(level);
        button->setFixedSize(kLevelButtonSize);
        // The level is captured by value, since the loop variable is gone when the click arrives.
        connect(button, &QAbstractButton::clicked, this, [this, level] { levelClicked(level); });
        layout->addWidget(button);
    }
    return window;
}

std::shared_ptr<HVXDataSongEnergySegment> HVXSegmentEnergySelectorViewController::segment() const {
    return representedObject().value<std::shared_ptr<HVXDataSongEnergySegment>>();
}

void HVXSegmentEnergySelectorViewController::levelClicked(int level) {
    const auto edited = segment();
    if (!edited) return;
    // Read before the write below, and rounded because the stored energy is a float: 6.5 is logged
    // as 7.
    const auto previous = qint64(std::lround(edited->energy()));
    edited->setEnergy(float(level));
    HVXAnalyticsClient::sharedClient().logEnergyChangeInSegment(previous, level);
    // Must follow setEnergy, so that the song's level is worked out from the new value.
    selectEnergyLevel();
    // A level is picked once: the pop-over has done its work.
    view()->hide();
}

// Does nothing without a segment or when the segment belongs to no song.
void HVXSegmentEnergySelectorViewController::selectEnergyLevel() {
    const auto edited = segment();
    if (const auto song = edited ? edited->song() : nullptr) {
        HVXDataSongTags::recalculateOverallEnergyLevel(*song);
    }
}
