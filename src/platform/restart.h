#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessarind::platform {

// The running executable's path, read at start: after an update the same path names the new
// program while /proc/self/exe still names the replaced one.
std::filesystem::path running_executable();

// Replaces the process image with `program`, same process id, the original arguments. Every
// descriptor but the standard three is closed on the way, so nothing of the old run (display,
// bus, engine pipes) leaks into the new one. Returns only on failure, with its cause.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& argv);

}  // namespace tessarind::platform
