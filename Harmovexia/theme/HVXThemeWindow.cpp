#include "HVXThemeWindow.h"

#include <QApplication>
#include <QCloseEvent>

#include "HVXThemeWebView.h"

namespace {

bool isInsideWebView(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (qobject_cast<const HVXThemeWebView*>(widget)) return true;
    return false;
}

}  // namespace

HVXThemeWindow::HVXThemeWindow(QWidget* parent) : QMainWindow(parent) {}

HVXMainWindow::HVXMainWindow(QWidget* parent) : HVXThemeWindow(parent) {
    connect(qApp, &QApplication::focusChanged, this, &HVXMainWindow::focusChanged);
}

HVXMainWindow::~HVXMainWindow() {
    // Focus moves while the widgets below are destroyed; this window no longer answers them.
    disconnect(qApp, nullptr, this, nullptr);
}

void HVXMainWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the quit request is answered.
    event->ignore();
    if (closeRequested) closeRequested();
}

void HVXMainWindow::focusChanged(QWidget* old, QWidget* now) {
    if (!now || now->window() != this || !isInsideWebView(now)) return;
    if (old && old->window() == this && !isInsideWebView(old))
        old->setFocus(Qt::OtherFocusReason);
    else
        now->clearFocus();
}
