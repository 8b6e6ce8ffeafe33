#pragma once
/*
 * HVXSettingsBinder: controls that follow a setting both ways. A check box, switch or other
 * checkable button holds a bool; a combo box selects the item whose data is the stored number;
 * a spin box shows the stored integer within its limits. A change of the control writes the
 * setting at once; a change of the setting (by anyone) updates the control without writing it
 * back. The binder lives as long as its bindings; a destroyed control just stops. Main thread.
 */
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class HVXUserDefaults;
class Observe;
class QAbstractButton;
class QComboBox;
class QSpinBox;

class HVXSettingsBinder {
public:
    explicit HVXSettingsBinder(HVXUserDefaults& defaults);
    ~HVXSettingsBinder();

    void bind(QAbstractButton* button, const QString& key);
    void bind(QComboBox* comboBox, const QString& key);
    void bind(QSpinBox* spinBox, const QString& key);

private:
    HVXUserDefaults& m_defaults;
    std::vector<std::unique_ptr<Observe>> m_observations;
};
