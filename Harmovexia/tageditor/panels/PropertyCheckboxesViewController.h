#pragma once
/*
 * PropertyCheckboxesViewController: a row of checkboxes, one for each tag property an operation
 * may touch, after a left label. checkbox() finds a property's checkbox by its object name (the
 * raw value through capitalizingWords with a lower-case first letter, then "Checkbox");
 * properties without one (artwork, the extra comments, the tag kinds) have none.
 * updateCheckboxes shows exactly the checkboxes of propertiesToShow. Each toggle is announced
 * with its property; the checkboxes themselves hold the states, all on at first. Properties are
 * walked in TagEditingPropertyID::allProperties() order. Main thread.
 */
#include <QCheckBox>
#include <QList>
#include <QString>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "platform/toolkit/HVXViewController.h"

class QLabel;

class PropertyCheckboxesViewController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(QString leftLabelText READ leftLabelText WRITE setLeftLabelText)
public:
    QString leftLabelText() const { return m_leftLabelText; }
    void setLeftLabelText(const QString& text);

    QList<TagEditingPropertyID> propertiesToShow() const { return m_propertiesToShow; }
    void setPropertiesToShow(const QList<TagEditingPropertyID>& properties) {
        m_propertiesToShow = properties;
    }

    QCheckBox* checkbox(TagEditingPropertyID property);
    void updateCheckboxes();

signals:
    void didToggle(TagEditingPropertyID property);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override { updateCheckboxes(); }

private:
    void checkboxStateChanged(QCheckBox* sender);

    QString m_leftLabelText = tr("Select properties:");
    QList<TagEditingPropertyID> m_propertiesToShow = TagEditingPropertyID::allProperties();
    QLabel* m_leftLabel = nullptr;
};
