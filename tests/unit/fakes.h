#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.h"

namespace tessarind::testing {

// Records the one answer a command got.
struct RecordingReply : platform::CommandReply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    void resolve(const nlohmann::json& v) override { value = v; }
    void reject(const std::string& text) override { error = text; }
};

// Child processes that record what they were asked to start; spawning can be made to fail.
struct FakeProcesses : platform::ChildProcesses {
    std::optional<std::string> resolve_error;
    std::optional<std::string> spawn_error;
    std::vector<platform::SpawnRequest> spawned;
    bool resolved = false;
    // Runs before the stand-in child starts, e.g. to answer on the port the engine was given.
    std::function<void(const platform::SpawnRequest&)> on_spawn;

    platform::Result<std::filesystem::path> resolve_sidecar(const std::string& name) override {
        resolved = true;
        if (resolve_error) return platform::fail(*resolve_error);
        return std::filesystem::path("/fake/bin") / name;
    }
    platform::Result<platform::Spawned> spawn(const platform::SpawnRequest& request) override {
        spawned.push_back(request);
        if (spawn_error) return platform::fail(*spawn_error);
        if (on_spawn) on_spawn(request);
        // A real, harmless child so the handle behaves like an engine's.
        return platform::spawn_process({"/bin/sleep", {"30"}, {}});
    }
};

// The window layer without a display: tasks run inline, dialogs and windows are recorded.
class FakeApp : public platform::Application {
public:
    std::filesystem::path exe_dir = "/nonexistent";
    FakeProcesses fake_processes;
    std::vector<platform::MessageDialog> dialogs;
    std::vector<platform::WindowSettings> windows;
    std::vector<std::string> focused;
    std::vector<platform::CommandCall> group_calls;
    std::optional<std::string> window_error;
    int tasks_spawned = 0;

    platform::Result<std::filesystem::path> resource_dir() const override { return exe_dir; }
    platform::ChildProcesses& processes() override { return fake_processes; }
    platform::Result<bool> create_window(const platform::WindowSettings& settings) override {
        if (window_error) return platform::fail(*window_error);
        windows.push_back(settings);
        return true;
    }
    bool focus_window(std::string_view label) override {
        for (const auto& w : windows)
            if (w.label == label) {
                focused.emplace_back(label);
                return true;
            }
        return false;
    }
    void show_message(platform::MessageDialog dialog, std::function<void(bool)>) override {
        dialogs.push_back(std::move(dialog));
    }
    void run_on_main(std::function<void()> work) override { work(); }
    void spawn_task(std::function<void()> task) override {
        ++tasks_spawned;
        task();
    }
    void run_group_command(const platform::CommandCall& call, platform::ReplyPtr reply) override {
        group_calls.push_back(call);
        reply->resolve("ran");
    }
};

// A temporary folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessarind-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    const std::filesystem::path& operator*() const { return path; }
};

// An environment made of the given variables only.
inline std::function<std::optional<std::string>(const std::string&)> env_of(
    std::vector<std::pair<std::string, std::string>> vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        for (const auto& [k, v] : vars)
            if (k == name) return v;
        return std::nullopt;
    };
}

}  // namespace tessarind::testing
