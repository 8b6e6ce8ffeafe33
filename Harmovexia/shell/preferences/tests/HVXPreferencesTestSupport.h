#pragma once
// The preferences driven as a user drives them: sections chosen in the list, every control of
// every section set away from what it shows, and what each control shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>

#include "Harmovexia/shell/preferences/HVXPreferencesTableView.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"

inline void HVXClickPreferencesSection(HVXPreferencesViewController& preferences,
                                       const QString& title) {
    HVXPreferencesTableView* list = preferences.tableView();
    const auto items = list->findItems(title, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
    ASSERT_EQ(preferences.tabView()->currentWidget()->objectName(), title);
}

// Each section's enabled switches clicked (the rename warning answered with its Rename button),
// its lists moved to their other end, its steppers clicked up once.
inline void HVXChangeEveryPreference(HVXPreferencesViewController& preferences) {
    HVXPreferencesTableView* list = preferences.tableView();
    for (int row = 0; row < list->count(); ++row) {
        const QString section = list->item(row)->text();
        SCOPED_TRACE(section.toStdString());
        HVXClickPreferencesSection(preferences, section);
        QWidget* page = preferences.tabView()->currentWidget();
        for (HVXSwitchButton* box : page->findChildren<HVXSwitchButton*>()) {
            if (!box->isEnabled() || !box->isVisibleTo(page)) continue;
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QWidget* warning = preferences.warningWindow();
            if (warning && warning->isVisible())
                QTest::mouseClick(warning->findChild<QPushButton*>("warningButton2"),
                                  Qt::LeftButton);
        }
        for (QComboBox* box : page->findChildren<QComboBox*>()) {
            if (!box->isEnabled()) continue;
            box->setFocus();
            QTest::keyClick(box,
                            box->currentIndex() == box->count() - 1 ? Qt::Key_Home : Qt::Key_End);
        }
        for (HVX8Stepper* stepper : page->findChildren<HVX8Stepper*>()) {
            if (!stepper->isEnabled()) continue;
            QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 2, 3));
        }
    }
}

// "section/control=shown" for every switch, list and stepper of every section; a control
// is named by its object name, else by its row's title, else by its own title, else by its place
// among its kind.
inline QStringList HVXPreferenceControlStates(HVXPreferencesViewController& preferences) {
    QStringList states;
    for (int index = 0; index < preferences.tabView()->count(); ++index) {
        QWidget* page = preferences.tabView()->widget(index);
        const auto state = [&](const QWidget& control, const QString& title, int place,
                               const QString& shown) {
            QString name = control.objectName();
            if (name.isEmpty()) name = control.accessibleName();
            if (name.isEmpty()) name = title;
            if (name.isEmpty())
                name = QStringLiteral("%1 %2").arg(control.metaObject()->className()).arg(place);
            states << QStringLiteral("%1/%2=%3").arg(page->objectName(), name, shown);
        };
        int place = 0;
        for (const HVXSwitchButton* box : page->findChildren<HVXSwitchButton*>())
            state(*box, box->text(), place++,
                  box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
        place = 0;
        for (const QComboBox* box : page->findChildren<QComboBox*>())
            state(*box, {}, place++, box->currentText());
        place = 0;
        for (const HVX8Stepper* stepper : page->findChildren<HVX8Stepper*>())
            state(*stepper, {}, place++, QString::number(stepper->value()));
    }
    return states;
}
