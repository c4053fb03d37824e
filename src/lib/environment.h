#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tessarind {

// Reads one environment variable as raw bytes; nullopt when unset. Injected so the logic that
// depends on the environment is testable without touching the process's own.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

EnvLookup process_env();

}  // namespace tessarind
