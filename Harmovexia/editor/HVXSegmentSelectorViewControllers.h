#pragma once
/*
 * The pop-overs of the key and energy lanes. Each controller's view is a Qt::Popup window;
 * showRelativeToRect places it centred under a rectangle of a view (the segment's pop-up text),
 * moved inside the available area of that screen, and shows it. The represented object is the
 * segment being edited.
 *
 * - HVXSegmentKeySelectorViewController holds a Keywheel in single selection showing the key of
 *   the represented key segment, or of the whole song when a song is represented. A pick sets
 *   that key to the picked code, or to "0" when the pick clears the wheel. Showing the key on
 *   the wheel writes nothing, so a key the wheel does not know stays as stored until the user
 *   picks.
 * - HVXSegmentEnergySelectorViewController holds a row of level buttons 1 to 10; a click sets the
 *   segment's energy to the level, then selectEnergyLevel recalculates the song's energy.
 * Both log the change to the analytics client. Main thread only.
 */
#include <QPointer>
#include <memory>

#include "platform/toolkit/HVXViewController.h"

class HVXDataSong;
class HVXDataSongEnergySegment;
class HVXDataSongKeySegment;
class HVXKeywheelControl;

Q_DECLARE_METATYPE(std::shared_ptr<HVXDataSongKeySegment>)
Q_DECLARE_METATYPE(std::shared_ptr<HVXDataSong>)
Q_DECLARE_METATYPE(std::shared_ptr<HVXDataSongEnergySegment>)

// Shows controller's view as a pop-up under rect, given in view's coordinates, on screen.
void showRelativeToRect(HVXViewController& controller, QWidget& view, const QRectF& rect);

class HVXSegmentKeySelectorViewController : public HVXViewController {
    Q_OBJECT
public:
    static QString nibName() { return QStringLiteral("SegmentKeySelectorView"); }

    HVXKeywheelControl* keywheelWheel() const { return m_keywheelWheel; }
    void setKeywheelWheel(HVXKeywheelControl* control);
    void setRepresentedObject(const QVariant& object) override;
    std::shared_ptr<HVXDataSongKeySegment> segment() const;
    std::shared_ptr<HVXDataSong> song() const;

protected:
    QWidget* loadView() override;

private:
    // The represented segment's or song's key; null without one.
    QString editedKey() const;
    void showSegmentKey();
    void selectedKeyDidChange();

    QPointer<HVXKeywheelControl> m_keywheelWheel;
    QMetaObject::Connection m_selectionConnection;
    bool m_showingSegmentKey = false;
};

class HVXSegmentEnergySelectorViewController : public HVXViewController {
    Q_OBJECT
public:
    static constexpr int kLowestLevel = 1;
    static constexpr int kHighestLevel = 10;

    static QString nibName() { return QStringLiteral("SegmentEnergySelectorView"); }

    std::shared_ptr<HVXDataSongEnergySegment> segment() const;
    void selectEnergyLevel();

protected:
    QWidget* loadView() override;

private:
    void levelClicked(int level);
};
