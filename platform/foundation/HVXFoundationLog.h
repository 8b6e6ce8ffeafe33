#pragma once
// HVXLog for Qt code: the same single-line log as HVXLogLine, taking a QString.
#include <QString>

#include "platform/log/HVXLog.h"

inline void HVXLog(const QString& line) { HVXLogLine(line.toStdString()); }
