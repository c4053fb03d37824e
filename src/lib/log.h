#pragma once

#include <string_view>

namespace tessarind {

inline constexpr std::string_view LOG_PREFIX = "[tessarind]";

// Writes "[tessarind] <message>\n" to standard error as one whole line, so lines of different
// threads never mix.
void log_line(std::string_view message);

// Writes the message to standard error and ends the process with a failure status.
[[noreturn]] void fatal(std::string_view message, int status = 1);

}  // namespace tessarind
