/*
 * Writes each log entry as a single line to standard error and, where systemd support is built in
 * and its socket is writable, to the journal too. HVXLogFormat builds its text and hands it to
 * HVXLogLine, which a mutex lets several threads call.
 */
#include "HVXLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

#ifdef HVX_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace {

bool journalIsRunning() {
#ifdef HVX_HAVE_SYSTEMD
    // Checked once, on the first call; a journal that starts later is not picked up.
    static const bool running = access("/run/systemd/journal/socket", W_OK) == 0;
    return running;
#else
    return false;
#endif
}

}  // namespace

void HVXLogLine(std::string_view line) {
    // Keep each entry on one line even when a caller's text carries line breaks.
    std::string text(line);
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    static std::mutex lock;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
#ifdef HVX_HAVE_SYSTEMD
    if (journalIsRunning()) sd_journal_print(LOG_INFO, "%s", text.c_str());
#endif
}

void HVXLogFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Measuring the length uses up a va_list, so that pass works on a copy and the original stays
    // fresh for the real formatting.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra 1 is for the terminator, which lands on the string's own. A formatting error gives
    // a negative length and logs an empty line.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    HVXLogLine(text);
}
