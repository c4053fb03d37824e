/*
 * Sends text straight to file descriptor 2, without a stdio buffer, so nothing is left unwritten
 * when fatal ends the process.
 */
#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tessarind {

namespace {
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

void write_all(const std::string& text) {
    std::lock_guard lock(log_mutex());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from there; errors other than
        // an interruption drop the rest.
        ssize_t n = ::write(2, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
}  // namespace

void log_line(std::string_view message) {
    std::string line;
    line.reserve(LOG_PREFIX.size() + message.size() + 2);
    line.append(LOG_PREFIX).append(" ").append(message).append("\n");
    write_all(line);
}

void fatal(std::string_view message, int status) {
    write_all(std::string(message) + "\n");
    // Ends at once, without running destructors or atexit handlers.
    std::_Exit(status);
}

}  // namespace tessarind
