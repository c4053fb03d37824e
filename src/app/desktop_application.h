#pragma once

#include "platform/application.h"

namespace tessarind::platform {
class TaskPool;
}

namespace tessarind {

// The program's handle on the real window layer: window operations go to the web shell, child
// processes and tasks to the service objects the composition root made.
class DesktopApplication final : public platform::Application {
public:
    DesktopApplication(platform::WebShell& shell, platform::ChildProcesses& processes, platform::TaskPool& tasks)
        : shell_(shell), processes_(processes), tasks_(tasks) {}

    platform::Result<std::filesystem::path> resource_dir() const override;
    platform::ChildProcesses& processes() override { return processes_; }
    platform::Result<bool> create_window(const platform::WindowSettings& settings) override;
    void prepare_windows() override { shell_.prepare_windows(); }
    bool focus_window(std::string_view label) override;
    void show_message(platform::MessageDialog dialog, std::function<void(bool)> on_answer) override;
    void run_on_main(std::function<void()> work) override;
    void spawn_task(std::function<void()> task) override;
    void run_group_command(const platform::CommandCall& call, platform::ReplyPtr reply) override;

private:
    platform::WebShell& shell_;
    platform::ChildProcesses& processes_;
    platform::TaskPool& tasks_;
};

}  // namespace tessarind
