/*
 * Keeps one replaceable handler in a function-local static; HVXBeep() runs it when set and
 * otherwise falls back to the widget application's beep.
 */
#include "HVXBeep.h"

#include <QApplication>

namespace {

std::function<void()>& beepHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void HVXBeep() {
    if (beepHandler()) {
        beepHandler()();
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::beep();
    }
}

std::function<void()> HVXSetBeepHandler(std::function<void()> handler) {
    return std::exchange(beepHandler(), std::move(handler));
}
