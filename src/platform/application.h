#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "platform/result.h"
#include "platform/web_shell.h"

namespace tessarind::platform {

// What the program is given: the managed state, looked up by type from any thread, and the window
// layer's operations and services it uses. The composition root implements it over the web shell
// and the service objects; tests implement it with fakes.
class Application {
public:
    virtual ~Application() = default;

    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lock(states_mutex_);
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    template <class T>
    T& state() const {
        std::lock_guard lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) throw std::logic_error("state not managed");
        return *static_cast<T*>(it->second.get());
    }

    // The folder the resource paths are resolved against (the executable's folder).
    virtual Result<std::filesystem::path> resource_dir() const = 0;
    virtual ChildProcesses& processes() = 0;

    // Window operations run on the main thread.
    virtual Result<bool> create_window(const WindowSettings& settings) = 0;
    // Sets up ahead what every window needs, so that a window made later does not wait for it; shows nothing.
    virtual void prepare_windows() {}
    // Asks a visible, not minimised window for the input focus; false when there is no such label.
    virtual bool focus_window(std::string_view label) = 0;

    // Queued to the main thread; returns at once. on_answer gets true for the accepting button.
    virtual void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) = 0;
    virtual void run_on_main(std::function<void()> work) = 0;
    virtual void spawn_task(std::function<void()> task) = 0;

    // The window layer's own command groups, called only after the grant admitted the key.
    virtual void run_group_command(const CommandCall& call, ReplyPtr reply) = 0;

private:
    mutable std::mutex states_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tessarind::platform
