/*
 * Implements the application handle by forwarding: results and errors come back unchanged from the
 * callee, and callables and dialogs are moved on. The object holds references, so the shell and
 * the services must outlive it.
 */
#include "app/desktop_application.h"

#include "lib/commands.h"
#include "platform/paths.h"
#include "platform/task_pool.h"

namespace tessarind {

platform::Result<std::filesystem::path> DesktopApplication::resource_dir() const {
    return platform::executable_dir();
}

platform::Result<bool> DesktopApplication::create_window(const platform::WindowSettings& settings) {
    return shell_.create_window(settings);
}

bool DesktopApplication::focus_window(std::string_view label) { return shell_.focus_window(label); }

void DesktopApplication::show_message(platform::MessageDialog dialog, std::function<void(bool)> on_answer) {
    shell_.show_message(std::move(dialog), std::move(on_answer));
}

void DesktopApplication::run_on_main(std::function<void()> work) { shell_.dispatch(std::move(work)); }

void DesktopApplication::spawn_task(std::function<void()> task) { tasks_.spawn(std::move(task)); }

void DesktopApplication::run_group_command(const platform::CommandCall& call, platform::ReplyPtr reply) {
    // The explicit namespace is needed: unqualified, the name would find this two-argument member,
    // which hides the free function.
    tessarind::run_group_command(shell_, call, std::move(reply));
}

}  // namespace tessarind
