#include "lib/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/commands.h"
#include "lib/log.h"
#include "lib/startup.h"
#include "lib/state.h"
#include "platform/gtk_shell.h"
#include "platform/single_instance.h"

namespace tessarind {

namespace {
// Detached threads (engine output, tasks) may still run: end without static destructors.
[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}
}  // namespace

void run(int argc, char** argv) { run_with(argc, argv, {}); }

void run_with(int argc, char** argv, RunOptions options) {
    auto built = load_shell_context();
    if (auto* error = std::get_if<std::string>(&built)) end_on_context_failure(*error);
    ShellContext context = std::move(std::get<ShellContext>(built));

    platform::GtkShell::Options shell_options;
    shell_options.page_files = options.page_files ? *options.page_files : context.web_files;
    shell_options.global_scripts = context.global_scripts;
    shell_options.icon = {context.icon_width, context.icon_height, context.icon_rgba};
    // Dialogs, child processes and the task runtime are part of the window layer object.
    static platform::GtkShell* shell = new platform::GtkShell(std::move(shell_options));
    platform::Application& app = *shell;

    // The single-instance guard comes first: a second launch must leave before anything
    // visible or any engine exists.
    SingleInstanceNames names = single_instance_names(context.identifier);
    std::vector<std::string> args(argv, argv + argc);
    std::string guard_error;
    auto role = platform::claim_single_instance(
        {names.bus_name, names.object_path, names.interface_name, names.method}, args,
        [&app](std::vector<std::string> forwarded_argv, std::string cwd) {
            focus_main_window(app, forwarded_argv, cwd);
        },
        guard_error);
    if (role == platform::InstanceRole::Forwarded) end_process(0);
    if (role == platform::InstanceRole::Unguarded)
        log_line("istanza singola non garantita (bus di sessione non disponibile): " + guard_error);

    // The page's commands: test builds may answer some first, the rest is routed.
    AclCheck acl = context.acl;
    auto extra = options.extra_commands;
    shell->set_command_handler([&app, acl, extra](const platform::CommandCall& call, platform::ReplyPtr reply) {
        if (extra && extra(app, call, reply)) return;
        route_command(app, acl, call, std::move(reply));
    });

    // Managed state, empty until the setup hook and the page fill it.
    app.manage(std::make_shared<SidecarState>());
    app.manage(std::make_shared<UiLang>());

    // The setup hook runs once, on the main thread, when the loop is ready.
    shell->set_setup_hook([&app] { setup_app(app); });

    // The toolkit itself; without a display there is nothing to show.
    if (auto error = platform::GtkShell::init_toolkit()) fatal("avvio di Tessarind fallito: " + *error);

    shell->set_run_event_handler([&app](platform::RunEvent event) { handle_run_event(app, event); });
    shell->run();
    end_process(0);
}

}  // namespace tessarind
