/*
 * Lets a focused button, combo box or ActionTextField have the plain space bar, by accepting the
 * ShortcutOverride event that Qt sends before it runs a matching shortcut. Other keys, and space
 * with a modifier, pass on.
 */
#include "HVXControlsKeepSpace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include "Harmovexia/theme/ExpansionToolTipTextField.h"

HVXControlsKeepSpace::HVXControlsKeepSpace(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool HVXControlsKeepSpace::takesSpace(const QWidget* focus) {
    // A disabled control cannot act on the key, so the shortcut gets it.
    return focus && focus->isEnabled() &&
           (qobject_cast<const QAbstractButton*>(focus) || qobject_cast<const QComboBox*>(focus) ||
            qobject_cast<const ActionTextField*>(focus));
}

bool HVXControlsKeepSpace::eventFilter(QObject* watched, QEvent* event) {
    // Shortcuts first ask the focused widget whether it wants the key: accepting answers yes.
    if (event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
    if (!takesSpace(qobject_cast<const QWidget*>(watched))) return false;
    event->accept();
    return true;
}
