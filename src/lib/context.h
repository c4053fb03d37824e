#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/commands.h"
#include "platform/page_files.h"
#include "tessarind/config/semver.h"

namespace tessarind {

using WebFile = platform::PageFile;
using WebFiles = platform::PageFiles;

// What the shell reads from the built-in configuration.
struct ShellContext {
    std::string product_name;
    std::string version_text;
    config::SemVer version;
    std::string identifier;
    std::uint32_t icon_width = 0, icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;  // straight alpha, width * height * 4
    std::vector<std::string> global_scripts;
    WebFiles web_files;
    AclCheck acl;
    std::vector<std::string> updater_endpoints;
    std::string updater_pubkey;  // Base64 of a minisign public-key file
};

// Builds the configuration once; the text describes a failure.
std::variant<ShellContext, std::string> load_shell_context();

// Exit status when the built-in configuration cannot be built.
inline constexpr int CONTEXT_FAILURE_STATUS = 101;

// Ends the process because load_shell_context failed: a construction thread that could not start
// is reported with its own text, a construction that failed with its cause.
[[noreturn]] void end_on_context_failure(const std::string& error);

}  // namespace tessarind
