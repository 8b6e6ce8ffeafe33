#pragma once
/*
 * The browser's modal questions, answered by the window in the application and by tests.
 * Main thread only.
 */
#include <QString>

class HVXBrowserAsker {
public:
    virtual ~HVXBrowserAsker() = default;
    virtual void beep() = 0;
    // Runs the collection removal panel with the message; 1 removes, anything else keeps.
    virtual int runRemoveCollectionPanel(const QString& message) = 0;
};
