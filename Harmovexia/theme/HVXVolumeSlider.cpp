/*
 * Ties a vertical slider to one float setting in both directions. Slider moves are written to the
 * defaults as value / kSteps, and changes to the setting are read back, clamped and shown. A write
 * flag and a signal blocker keep one direction from setting off the other.
 */
#include "HVXVolumeSlider.h"

#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "HVXVolumeLevel.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"

namespace {

const QSize kSize(36, 128);
constexpr int kMargin = 10;

}  // namespace

HVXVolumeSlider::HVXVolumeSlider(const QString& preferencesKey, QWidget* parent)
    : QWidget(parent), m_key(preferencesKey), m_slider(new QSlider(Qt::Vertical)) {
    setObjectName(QStringLiteral("volumeView"));
    resize(kSize);
    m_slider->setRange(0, kSteps);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kMargin, 0, kMargin);
    layout->addWidget(m_slider, 0, Qt::AlignHCenter);
    showStoredVolume();
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // While set, a notification arriving during setFloat does not move the slider that caused
        // it.
        m_writing = true;
        HVXUserDefaults::standardUserDefaults().setFloat(m_key, float(value) / kSteps);
        m_writing = false;
    });
    m_observation = std::make_unique<Observe>(&HVXUserDefaults::standardUserDefaults(), m_key,
                                              [this](const QVariant&) {
                                                  if (!m_writing) showStoredVolume();
                                              });
}

HVXVolumeSlider::~HVXVolumeSlider() = default;

void HVXVolumeSlider::showStoredVolume() {
    // Without the blocker, showing a stored 1.7 as 100 could fire valueChanged and overwrite the
    // setting with 1.0.
    const QSignalBlocker quiet(m_slider);
    const float volume = HVXVolumeLevel(HVXUserDefaults::standardUserDefaults(), m_key);
    m_slider->setValue(int(std::lround(volume * kSteps)));
}
