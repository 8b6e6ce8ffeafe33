#pragma once
/*
 * HVXBeep: the application's one system beep, the answer of a refused command. By default it is
 * QApplication::beep() (nothing without a widget application); setBeepHandler replaces it, as
 * tests do to count beeps, and an empty handler restores the default. Main thread.
 */
#include <functional>

void HVXBeep();

// Returns the handler it replaces (empty for the default).
std::function<void()> HVXSetBeepHandler(std::function<void()> handler);
