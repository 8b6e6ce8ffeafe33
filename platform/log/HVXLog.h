#pragma once
/*
 * The one logging function. Every log line of the program goes through HVXLogLine: one line to
 * standard error and, when the system journal is running, to the journal. Lines carry no level,
 * as the program's messages are written. Usable from C++ engine code (no Qt); Qt code uses the
 * QString overload in platform/foundation/HVXFoundationLog.h.
 */
#include <string_view>

void HVXLogLine(std::string_view line);

// printf-style convenience for engine code.
void HVXLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
