#pragma once
/*
 * The themed windows.
 * - HVXThemeWindow: a main window that repaints its whole content on each theme change.
 * - HVXMainWindow: the program's main window. Closing it does not close it: it calls
 *   closeRequested (the quit request) and stays until the quit is answered. The theme's start
 *   page (HVXThemeWebView) never keeps the keyboard focus: focus moving into it goes back to
 *   the widget that had it, or nowhere.
 */
#include <QMainWindow>
#include <functional>

#include "HVXThemedView.h"

class HVXThemeWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HVXThemeWindow(QWidget* parent = nullptr);

private:
    HVXThemedView m_themedView{*this};
};

class HVXMainWindow : public HVXThemeWindow {
    Q_OBJECT
public:
    explicit HVXMainWindow(QWidget* parent = nullptr);
    ~HVXMainWindow() override;
    std::function<void()> closeRequested;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
};
