#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/environment.h"
#include "platform/child_process.h"
#include "platform/result.h"

namespace tessarind {

namespace platform {
class Application;
}

inline constexpr std::string_view APP_IDENTIFIER = "com.tessarind.desktop";

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// <user data folder>/<identifier>: XDG_DATA_HOME when absolute, else ~/.local/share.
// account_home is asked only when HOME is unset or empty.
platform::Result<std::filesystem::path> app_data_dir(
    const EnvLookup& env,
    const std::function<platform::Result<std::filesystem::path>()>& account_home,
    std::string_view identifier = APP_IDENTIFIER);

// The engine's eleven variables, in their fixed order. `res` is the resources folder.
EnvVars engine_environment(std::uint16_t port, const std::filesystem::path& res,
                           const std::filesystem::path& data,
                           const std::optional<std::filesystem::path>& whisper_cli);

// Depth-first search for a file named "whisper-cli" below root; a folder's own entries come
// before its subfolders, and the subfolder listed last is searched first.
std::optional<std::filesystem::path> find_whisper_cli(const std::filesystem::path& root);

// Copies every output line of the engine into the log as "backend: <line>".
void forward_engine_output(std::shared_ptr<platform::EventChannel> events);

// Prepares the data folders and environment and starts the engine; the error texts are the
// ones shown after the engine-start failure prefix.
platform::Result<std::unique_ptr<platform::ChildHandle>> start_sidecar(platform::Application& app,
                                                                        std::uint16_t port);
platform::Result<std::unique_ptr<platform::ChildHandle>> start_sidecar(platform::Application& app,
                                                                        std::uint16_t port,
                                                                        const EnvLookup& env);

}  // namespace tessarind
