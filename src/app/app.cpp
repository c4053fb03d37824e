#include "app/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/desktop_application.h"
#include "lib/automation.h"
#include "lib/environment.h"
#include "lib/commands.h"
#include "lib/download_choice.h"
#include "lib/language.h"
#include "lib/speech_model.h"
#include "lib/startup.h"
#include "lib/state.h"
#include "lib/updates.h"
#include "platform/child_process.h"
#include "platform/downloads.h"
#include "platform/gpu.h"
#include "platform/gtk_shell.h"
#include "platform/http_client.h"
#include "platform/installer.h"
#include "platform/log.h"
#include "platform/model_fetch.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/self_updater.h"
#include "platform/single_instance.h"
#include "platform/task_pool.h"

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
    const std::filesystem::path self = platform::running_executable();
    const std::vector<std::string> arguments(argv, argv + argc);
    auto built = load_shell_context();
    if (auto* error = std::get_if<std::string>(&built)) end_on_context_failure(*error);
    ShellContext context = std::move(std::get<ShellContext>(built));

    // The services and the web shell live in this frame for the whole process: the process ends
    // from inside it and never returns here.
    platform::Downloads downloads;
    platform::TaskPool tasks{4};
    auto exe_dir = platform::executable_dir();
    platform::PosixChildProcesses processes(exe_dir ? exe_dir.value() : std::filesystem::path("."));

    platform::GtkShell::Options shell_options;
    shell_options.page_files = options.page_files ? *options.page_files : context.web_files;
    shell_options.global_scripts = context.global_scripts;
    shell_options.global_scripts.push_back(
        software_rendering_script(software_rendering(platform::has_gpu_render_node(), process_env())));
    shell_options.icon = {context.icon_width, context.icon_height, context.icon_rgba};
    // Only a WebDriver server started for a test sets this; a normal start leaves the window
    // closed to automation.
    if (automation_requested(process_env())) {
        shell_options.automation = platform::AutomationOptions{std::string(MAIN_WINDOW_LABEL), context.product_name};
        log_line("automazione WebDriver consentita per la finestra principale");
    }
    platform::GtkShell shell(std::move(shell_options), downloads);
    DesktopApplication app(shell, processes, tasks);
    downloads.set_rules({[&app](std::string_view suggested, const std::filesystem::path& download_dir,
                                const std::filesystem::path& home) {
                             return propose_save(suggested, download_dir, home, ui_lang(app));
                         },
                         download_outcome_script});

    // The single-instance guard comes first: a second launch must leave before anything
    // visible or any engine exists.
    SingleInstanceNames names = single_instance_names(context.identifier);
    platform::SingleInstance guard(
        {names.bus_name, names.object_path, names.interface_name, names.method},
        [&app](std::vector<std::string> forwarded_argv, std::string cwd) {
            focus_main_window(app, forwarded_argv, cwd);
        });
    std::string guard_error;
    auto role = guard.claim(std::vector<std::string>(argv, argv + argc), guard_error);
    if (role == platform::InstanceRole::Forwarded) end_process(0);
    if (role == platform::InstanceRole::Unguarded)
        log_line("istanza singola non garantita (bus di sessione non disponibile): " + guard_error);

    // The page's commands: test builds may answer some first, the rest is routed.
    AclCheck acl = context.acl;
    auto extra = options.extra_commands;
    shell.set_command_handler([&app, acl, extra](const platform::CommandCall& call, platform::ReplyPtr reply) {
        if (extra && extra(app, call, reply)) return;
        route_command(app, acl, call, std::move(reply));
    });

    // Managed state, empty until the setup hook and the page fill it.
    app.manage(std::make_shared<SidecarState>());
    app.manage(std::make_shared<UiLang>());

    // The self-updater replaces the executable's folder and restarts the program from the same path.
    platform::HttpOptions http_options;
    http_options.ca_file = options.updater_ca_file;
    platform::HttpClient http(http_options);
    platform::Installer installer(exe_dir ? exe_dir.value() : self.parent_path(), self.filename().string());
    platform::SelfUpdaterSettings updater_settings{
        options.updater_endpoint ? std::vector<std::string>{*options.updater_endpoint} : context.updater_endpoints,
        options.updater_pubkey.value_or(context.updater_pubkey), context.version};
    auto restart = [&app, &guard, self, arguments] {
        app.run_on_main([&app, &guard, self, arguments] {
            handle_run_event(app, platform::RunEvent::ExitRequested);
            handle_run_event(app, platform::RunEvent::Exit);
            guard.close();
            fatal("riavvio non riuscito: " + platform::exec_program(self, arguments));
        });
        // The caller's work ends with the process; its reply is never sent.
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    };
    app.manage<platform::UpdateServices>(
        std::make_shared<platform::SelfUpdaterServices>(std::move(updater_settings), http, installer, restart));
    tasks.spawn([&installer] { installer.remove_leftovers(); });

    // The speech model's download, started by the setup hook on a thread of its own.
    platform::HttpOptions model_http;
    model_http.ca_file = options.model_ca_file;
    if (options.model_stall_timeout) model_http.stall_timeout = *options.model_stall_timeout;
    app.manage(std::make_shared<SpeechModelServices>(SpeechModelServices{
        ModelSource{options.model_url.value_or(TESSARIND_MODEL_DOWNLOAD_URL),
                    options.model_sha256.value_or(TESSARIND_MODEL_SHA256)},
        platform::http_model_fetch(std::move(model_http))}));

    // The setup hook runs once, on the main thread, when the loop is ready.
    shell.set_setup_hook([&app] { setup_app(app); });

    // The toolkit itself; without a display there is nothing to show.
    if (auto error = platform::GtkShell::init_toolkit()) fatal("avvio di Tessarind fallito: " + *error);

    shell.set_run_event_handler([&app](platform::RunEvent event) { handle_run_event(app, event); });
    shell.run();
    end_process(0);
}

}  // namespace tessarind
