#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "lib/context.h"
#include "platform/application.h"

namespace tessarind {

// The entry: assembles the application and runs the window event loop until the application
// exits; the process then ends. Nothing is read from the command line; argv is only forwarded to
// a running instance.
[[noreturn]] void run(int argc, char** argv);

// What a test build may swap: the page and extra commands answered before the program's own.
struct RunOptions {
    std::optional<WebFiles> page_files;
    std::function<bool(platform::Application&, const platform::CommandCall&, platform::ReplyPtr)>
        extra_commands;
    // The updater's manifest address, key (Base64 of a minisign public-key file) and trusted
    // certificates, so tests reach a loopback server with a throwaway key.
    std::optional<std::string> updater_endpoint;
    std::optional<std::string> updater_pubkey;
    std::optional<std::filesystem::path> updater_ca_file;
    // The speech model's address, digest and trusted certificates, and a shorter stall limit, for the same
    // reason.
    std::optional<std::string> model_url;
    std::optional<std::string> model_sha256;
    std::optional<std::filesystem::path> model_ca_file;
    std::optional<std::chrono::seconds> model_stall_timeout;
};
[[noreturn]] void run_with(int argc, char** argv, RunOptions options);

}  // namespace tessarind
