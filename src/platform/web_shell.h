#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    // The command came from the top frame of a page served by the application's own scheme.
    bool local_page = false;
};

// Decides and runs every command a page sends.
using CommandHandler = std::function<void(const CommandCall&, ReplyPtr)>;

// The window layer's whole surface, kept as small as a webview's: windows with their init scripts
// and page, the page's commands (bound once, answered through CommandReply), work dispatched to
// the main thread, and the few native things the page's own command groups need.
class WebShell {
public:
    virtual ~WebShell() = default;

    // Creates the window, adds its init scripts and loads its page; main thread only.
    virtual Result<bool> create_window(const WindowSettings& settings) = 0;
    // Sets up ahead what every window needs (the web context and its page scheme), so that a window
    // made later does not wait for it; shows nothing. Main thread only.
    virtual void prepare_windows() {}
    // Asks a visible, not minimised window for the input focus; false when there is no such label.
    virtual bool focus_window(std::string_view label) = 0;
    // The window's title; main thread only.
    virtual std::optional<std::string> window_title(std::string_view label) = 0;
    // Hands an address to the system's default handler; a failure is logged.
    virtual void open_external(const std::string& uri) = 0;
    // Queued to the main thread; returns at once. on_answer gets true for the accepting button.
    virtual void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) = 0;
    // Queued to the main thread, also when called there.
    virtual void dispatch(std::function<void()> work) = 0;
};

}  // namespace tessarind::platform
