/*
 * Keeps widgets and settings in step in both directions. Each bind overload builds a closure that
 * reads the setting into the widget, runs it once, connects the widget's signal to a write, and
 * then keeps an Observe that runs the closure again when the key changes. Signals are blocked
 * during that display, so a value clamped for a spin box is not written back.
 */
#include "HVXSettingsBinder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"

HVXSettingsBinder::HVXSettingsBinder(HVXUserDefaults& defaults) : m_defaults(defaults) {}

HVXSettingsBinder::~HVXSettingsBinder() = default;

void HVXSettingsBinder::bind(QAbstractButton* button, const QString& key) {
    QPointer<QAbstractButton> control = button;
    const auto show = [this, control, key] {
        if (!control) return;
        const QSignalBlocker blocker(control);
        control->setChecked(m_defaults.boolForKey(key));
    };
    show();
    QObject::connect(button, &QAbstractButton::toggled, button,
                     [this, key](bool checked) { m_defaults.setBool(key, checked); });
    m_observations.push_back(
        std::make_unique<Observe>(&m_defaults, key, [show](const QVariant&) { show(); }));
}

void HVXSettingsBinder::bind(QComboBox* comboBox, const QString& key) {
    QPointer<QComboBox> control = comboBox;
    const auto show = [this, control, key] {
        if (!control) return;
        const QSignalBlocker blocker(control);
        // findData gives -1 for a number no item carries, which leaves the box without a
        // selection.
        control->setCurrentIndex(control->findData(m_defaults.integerForKey(key)));
    };
    show();
    // activated fires for a user's choice, not for setCurrentIndex.
    QObject::connect(comboBox, &QComboBox::activated, comboBox, [this, control, key](int index) {
        if (control) m_defaults.setInteger(key, control->itemData(index).toLongLong());
    });
    m_observations.push_back(
        std::make_unique<Observe>(&m_defaults, key, [show](const QVariant&) { show(); }));
}

void HVXSettingsBinder::bind(QSpinBox* spinBox, const QString& key) {
    QPointer<QSpinBox> control = spinBox;
    const auto show = [this, control, key] {
        if (!control) return;
        const QSignalBlocker blocker(control);
        // Clamped as qint64 before the cast: with a maximum of 100, a stored 5000000000 shows 100
        // instead of a truncated number.
        control->setValue(int(qBound(qint64(control->minimum()), m_defaults.integerForKey(key),
                                     qint64(control->maximum()))));
    };
    show();
    QObject::connect(spinBox, &QSpinBox::valueChanged, spinBox,
                     [this, key](int value) { m_defaults.setInteger(key, value); });
    m_observations.push_back(
        std::make_unique<Observe>(&m_defaults, key, [show](const QVariant&) { show(); }));
}
