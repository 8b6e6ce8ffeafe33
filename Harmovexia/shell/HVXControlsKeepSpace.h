#pragma once
/*
 * HVXControlsKeepSpace: the space bar goes to a focused control that acts on it (a button,
 * switch or link presses, a pop-up opens) before any shortcut bound to it; with the focus anywhere
 * else the shortcut keeps the key. Made with a parent, it watches the whole application until that
 * parent goes.
 */
#include <QObject>

class QWidget;

class HVXControlsKeepSpace : public QObject {
public:
    explicit HVXControlsKeepSpace(QObject* parent);

    static bool takesSpace(const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
