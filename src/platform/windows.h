#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/web_shell.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

// The open windows by label. Each window is a GTK window around one web view of the shared
// context, with its command channel, navigation policy and page dialogs; it is dropped, with
// everything it holds, when its window is destroyed.
class WindowRegistry {
public:
    // global_scripts run in every frame of every window before the window's own init scripts;
    // on_last_closed runs when the last open window is gone. automated: the views are made for
    // WebDriver sessions to drive (controlled by automation).
    WindowRegistry(WebKitWebContext* context, std::vector<std::string> global_scripts,
                   const CommandHandler& handler, std::function<void()> on_last_closed, bool automated = false);
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    Result<bool> open(const WindowSettings& settings);
    bool focus(std::string_view label);
    std::optional<std::string> title(std::string_view label) const;
    // The window's web view; null when there is no such label.
    WebKitWebView* view(std::string_view label) const;

    class Window;

private:
    void closed(std::string label);

    WebKitWebContext* context_;
    std::vector<std::string> global_scripts_;
    const CommandHandler& handler_;
    std::function<void()> on_last_closed_;
    bool automated_;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
};

}  // namespace tessarind::platform
