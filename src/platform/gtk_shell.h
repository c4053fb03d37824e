#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/page_files.h"
#include "platform/task_pool.h"

namespace tessarind::platform {

struct WindowIconData {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The window layer over GTK 3 and WebKitGTK: one main loop, web-view windows by label, the page
// scheme "tessarind", the command channel, native dialogs, links and downloads.
//
// Group commands it runs once the grant admitted them:
//   plugin:window|title    -> the window's title
//   plugin:dialog|message  {message, title?, kind?: "info"|"warning"|"error",
//                           okLabel?, cancelLabel?} -> true when the accepting button was chosen
//   plugin:shell|open      {path} -> null; http, https, mailto and tel addresses only
class GtkShell : public Application {
public:
    struct Options {
        PageFiles page_files;
        // Injected into every frame before the page's scripts; the configuration's scripts give
        // the page its command object.
        std::vector<std::string> global_scripts;
        WindowIconData icon;
    };

    explicit GtkShell(Options options);
    ~GtkShell() override;

    // Initialises the toolkit; the error text when there is no usable display.
    static std::optional<std::string> init_toolkit();

    void set_command_handler(CommandHandler handler);
    void set_setup_hook(std::function<void()> hook);
    void set_run_event_handler(std::function<void(RunEvent)> handler);

    // Runs the main loop until the application exits.
    void run();

    Result<std::filesystem::path> resource_dir() const override;
    ChildProcesses& processes() override;
    Result<bool> create_window(const WindowSettings& settings) override;
    bool focus_window(std::string_view label) override;
    void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) override;
    void run_on_main(std::function<void()> work) override;
    void spawn_task(std::function<void()> task) override;
    void run_group_command(const CommandCall& call, ReplyPtr reply) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessarind::platform
