#pragma once
/*
 * The volume control.
 * - HVXVolumeButton: a small button that draws a loudspeaker whose waves show the volume stored
 *   as a float under preferencesKey in the standard user defaults, read at each paint (a
 *   non-finite value counts as 0, others are kept within 0 to 1) and repainted whenever that
 *   key changes. Without a key the volume counts as full. A click opens the pop-up
 *   (HVXVolumeWindow, holding volumeView) centred on the button, below it (popupDirection 0)
 *   or 4 points above it (1), moved inside the available area of that screen; the next click
 *   on the button, or one anywhere outside the pop-up, closes it. A disabled button ignores
 *   clicks. The pop-up fades in (about 0.09 s) and out (about 0.32 s) without blocking. The
 *   button owns volumeView.
 * - HVXVolumeButtonCell: the background (the button's darkColor or lightColor, clear when
 *   invalid) with corner radius cornerRadius (negative counts as 0), only the top corners with
 *   roundTopOnly, only the left ones with roundLeftOnly (both: the top-left one); and the icon
 *   in white (dark) or black (light), moved 0.3 toward the opposite while pressed, red and
 *   crossed when muted.
 */
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <memory>

#include "HVXCellButton.h"
#include "HVXThemedView.h"

class Observe;

class HVXVolumeWindow : public QWidget {
    Q_OBJECT
public:
    explicit HVXVolumeWindow(QWidget& button);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_button;
};

class HVXVolumeButtonCell : public HVXCell {
public:
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool roundTopOnly() const { return m_roundTopOnly; }
    void setRoundTopOnly(bool roundTopOnly);
    bool roundLeftOnly() const { return m_roundLeftOnly; }
    void setRoundLeftOnly(bool roundLeftOnly);

    QColor color(const HVXCellState& state) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

private:
    void drawBezel(QPainter& painter, const QRectF& frame) const;
    void drawInterior(QPainter& painter, const QRectF& frame, const HVXCellState& state) const;

    double m_cornerRadius = 2.5;
    bool m_roundTopOnly = false;
    bool m_roundLeftOnly = false;
};

class HVXVolumeButton : public HVXCellButton {
    Q_OBJECT
public:
    enum PopupDirection { Below = 0, Above = 1 };

    explicit HVXVolumeButton(QWidget* parent = nullptr);
    ~HVXVolumeButton() override;
    // A button named "volumeButton" over the float setting key, with a slider in its pop-up; it
    // takes no keyboard focus.
    static HVXVolumeButton* forSetting(const QString& key, const QSize& size);

    HVXVolumeButtonCell& volumeCell() const { return cellAs<HVXVolumeButtonCell>(); }

    QWidget* volumeView() const { return m_volumeView; }
    void setVolumeView(QWidget* view);
    QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor& color);
    QColor lightColor() const { return m_lightColor; }
    void setLightColor(const QColor& color);
    int popupDirection() const { return m_popupDirection; }
    void setPopupDirection(int direction) { m_popupDirection = direction; }
    QString preferencesKey() const { return m_preferencesKey; }
    void setPreferencesKey(const QString& key);

    QColor backgroundColor() const;
    // The volume the icon shows: 0 (muted) to 1; 1 without a key.
    float volume() const;
    bool isMuted() const;

    HVXVolumeWindow* volumeWindow() const { return m_volumeWindow; }
    bool isPopupVisible() const;
    void showPopup();
    void closePopup();

protected:
    // Moving the button to another parent or window closes an open pop-up.
    bool event(QEvent* event) override;

private:
    void togglePopup();
    void placePopup();

    QPointer<QWidget> m_volumeView;
    QColor m_darkColor;
    QColor m_lightColor;
    int m_popupDirection = Below;
    QString m_preferencesKey;
    std::unique_ptr<Observe> m_observation;
    QPointer<HVXVolumeWindow> m_volumeWindow;
    QPointer<QPropertyAnimation> m_fade;
    HVXThemedView m_themedView{*this};
};
