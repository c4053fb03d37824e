#pragma once

#include <string_view>

namespace tessarind {

inline constexpr std::string_view LOG_PREFIX = "[tessarind]";

// Writes "[tessarind] <message>\n" to standard error as one whole line. Every line the shell
// writes to standard error goes through here (window layer, task pool, engine output), under one
// lock, so a long line of one thread is never cut by a line of another.
void log_line(std::string_view message);

// Writes the message to standard error and ends the process with a failure status.
[[noreturn]] void fatal(std::string_view message, int status = 1);

}  // namespace tessarind
