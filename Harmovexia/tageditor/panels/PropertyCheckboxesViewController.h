#pragma once
/*
 * PropertyCheckboxesViewController: a row of checkboxes, one for each tag property an operation
 * may touch, after a left label. checkbox() finds a property's checkbox by its object name (the
 * property's name with a lower-case first letter, then "Checkbox"); properties without one
 * (artwork, the extra comments, the tag kinds) have none. updateCheckboxes shows exactly the
 * checkboxes of propertiesToShow. Each toggle is announced with its property; the checkboxes
 * themselves hold the states. Main thread.
 */
#include <QCheckBox>
#include <QString>
#include <QStringList>

#include "platform/toolkit/HVXViewController.h"

class QLabel;

class PropertyCheckboxesViewController : public HVXViewController {
    Q_OBJECT
    Q_PROPERTY(QString leftLabelText READ leftLabelText WRITE setLeftLabelText)
public:
    // Every tag property by name, in display order.
    static const QStringList& allProperties();

    QString leftLabelText() const { return m_leftLabelText; }
    void setLeftLabelText(const QString& text);

    QStringList propertiesToShow() const { return m_propertiesToShow; }
    void setPropertiesToShow(const QStringList& properties) { m_propertiesToShow = properties; }

    QCheckBox* checkbox(const QString& property);
    void updateCheckboxes();

signals:
    void didToggle(const QString& property);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override { updateCheckboxes(); }

private:
    void checkboxStateChanged(QCheckBox* sender);

    QString m_leftLabelText = tr("Select properties:");
    QStringList m_propertiesToShow = allProperties();
    QLabel* m_leftLabel = nullptr;
};
