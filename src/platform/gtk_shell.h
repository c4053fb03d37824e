#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/page_files.h"
#include "platform/web_shell.h"

namespace tessarind::platform {

class Downloads;

// WebDriver sessions may drive the window with this label; the session reports browser_name.
struct AutomationOptions {
    std::string window_label;
    std::string browser_name;
};

struct WindowIconData {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The web shell over GTK 3 and WebKitGTK: one main loop, web-view windows by label on the page
// scheme "tessarind", the command channel, native dialogs, outside links and downloads.
class GtkShell : public WebShell {
public:
    struct Options {
        PageFiles page_files;
        // Injected into every frame before the page's scripts; the configuration's scripts give
        // the page its command object.
        std::vector<std::string> global_scripts;
        WindowIconData icon;
        // Empty in a normal start: the web context then never allows automation.
        std::optional<AutomationOptions> automation;
    };

    GtkShell(Options options, const Downloads& downloads);
    ~GtkShell() override;

    // Initialises the toolkit; the error text when there is no usable display.
    static std::optional<std::string> init_toolkit();

    // Binds the page's commands; every window's channel hands its calls here.
    void set_command_handler(CommandHandler handler);
    void set_setup_hook(std::function<void()> hook);
    void set_run_event_handler(std::function<void(RunEvent)> handler);

    // Runs the main loop until the application exits.
    void run();

    Result<bool> create_window(const WindowSettings& settings) override;
    void prepare_windows() override;
    bool focus_window(std::string_view label) override;
    std::optional<std::string> window_title(std::string_view label) override;
    void open_external(const std::string& uri) override;
    void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) override;
    void dispatch(std::function<void()> work) override;

private:
    struct Web;
    Web& web();
    void exit_application();

    Options options_;
    const Downloads& downloads_;
    CommandHandler command_handler_;
    std::function<void()> setup_hook_;
    std::function<void(RunEvent)> run_event_handler_;
    std::unique_ptr<Web> web_;  // made with the first window, or ahead of it
    bool exiting_ = false;
};

}  // namespace tessarind::platform
