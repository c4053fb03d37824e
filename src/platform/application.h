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

namespace tessarind::platform {

enum class RunEvent { ExitRequested, Exit };

struct InitScript {
    std::string source;
    bool main_frame_only = true;
};

struct WindowSettings {
    std::string label;
    std::string page;  // path of the embedded page, e.g. "index.html"
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    std::vector<InitScript> init_scripts;  // run at the start of every load, before the page's own
};

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
    std::string title;
    std::string message;
    DialogKind kind = DialogKind::Info;
    // Empty: a single OK button. Otherwise the accepting and the declining button's labels.
    std::optional<std::pair<std::string, std::string>> buttons;
};

// The answer to one page command; may be used from any thread, once.
class CommandReply {
public:
    virtual ~CommandReply() = default;
    virtual void resolve(const nlohmann::json& value) = 0;
    virtual void reject(const std::string& text) = 0;
};
using ReplyPtr = std::shared_ptr<CommandReply>;

struct CommandCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    bool local_page = false;  // the calling page was served by the application's own scheme
};

// Decides and runs every command a page sends.
using CommandHandler = std::function<void(const CommandCall&, ReplyPtr)>;

// The window layer as the program uses it. Implemented over GTK/WebKit for the product and by
// fakes in tests; managed state lives here so it can be looked up by type from any thread.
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
