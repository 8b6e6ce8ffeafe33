#pragma once
/*
 * HVXVolumeSlider: the content of a volume button's pop-up, a vertical slider over a float
 * setting of the standard user defaults (0 at the bottom to 1 at the top). Moving the slider
 * writes the setting; a change of the setting made elsewhere moves the slider. A stored value
 * outside 0 to 1 shows at the nearer end and is only rewritten when the slider is moved.
 * Main thread only.
 */
#include <QString>
#include <QWidget>
#include <memory>

class Observe;
class QSlider;

class HVXVolumeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 100;

    explicit HVXVolumeSlider(const QString& preferencesKey, QWidget* parent = nullptr);
    ~HVXVolumeSlider() override;

    QSlider& slider() const { return *m_slider; }

private:
    void showStoredVolume();

    QString m_key;
    QSlider* m_slider;
    std::unique_ptr<Observe> m_observation;
    bool m_writing = false;
};
