/*
 * Answers the commands the page sends, and provides the callbacks for run events and second
 * launches. route_command splits by name: "plugin:" commands pass the grant and go through the
 * application to run_group_command, which works on the main thread; others go to dispatch_command,
 * which answers at once or hands update work to a task. The shared reply is copied into those
 * closures, so it stays alive until the answer is ready.
 */
#include "lib/commands.h"

#include "platform/log.h"
#include "lib/startup.h"
#include "lib/state.h"
#include "lib/updates.h"
#include "platform/uri_rules.h"

namespace tessarind {

// True means the command was recognised and its reply taken over, even when the arguments were
// refused, so the caller must not answer again.
bool dispatch_command(platform::Application& app, const platform::CommandCall& call,
                      platform::ReplyPtr reply) {
    if (call.name == "set_ui_lang") {
        // Arguments that are not an object count as having no "lang", so null or an array gets the
        // same refusal as a missing or non-string value.
        auto it = call.args.is_object() ? call.args.find("lang") : call.args.end();
        if (it == call.args.end() || !it->is_string()) {
            reply->reject("invalid args `lang` for command `set_ui_lang`: expected a string");
            return true;
        }
        // Anything but exactly "en" is stored as "it", "en-US" included, so choose_ui_lang accepts
        // the stored code without reading the environment.
        std::string code = it->get<std::string>() == "en" ? "en" : "it";
        {
            auto& lang = app.state<UiLang>();
            std::lock_guard lock(lang.mutex);
            lang.code = std::move(code);
        }
        reply->resolve(nullptr);
        return true;
    }
    if (call.name == "check_updates") {
        app.spawn_task([&app, reply] { check_updates(app, reply); });
        return true;
    }
    if (call.name == "install_update") {
        app.spawn_task([&app, reply] { install_update(app, reply); });
        return true;
    }
    return false;
}

void route_command(platform::Application& app, const AclCheck& acl,
                   const platform::CommandCall& call, platform::ReplyPtr reply) {
    if (call.name.starts_with("plugin:")) {
        // The grant sees the name, window and page origin but not the arguments; checks on
        // argument values therefore belong in run_group_command.
        if (auto refusal = acl(call.name, call.window_label, call.local_page)) {
            reply->reject(*refusal);
            return;
        }
        app.run_group_command(call, std::move(reply));
        return;
    }
    // The reply is passed as a copy, not moved, because it is still needed here when the name is
    // unknown.
    if (!dispatch_command(app, call, reply)) reply->reject("command " + call.name + " not found");
}

namespace {
std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
    // The key is tested first because indexing a const JSON object with a missing key is
    // undefined. A value of the wrong type counts as absent.
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
}
}  // namespace

std::variant<platform::MessageDialog, std::string> message_dialog_from_args(const nlohmann::json& args,
                                                                            std::string default_title) {
    auto message = text_arg(args, "message");
    if (!message) return std::string("invalid args `message` for command `message`: expected a string");
    platform::MessageDialog dialog;
    dialog.message = *message;
    dialog.title = text_arg(args, "title").value_or(std::move(default_title));
    const std::string kind = text_arg(args, "kind").value_or("info");
    dialog.kind = kind == "error"     ? platform::DialogKind::Error
                  : kind == "warning" ? platform::DialogKind::Warning
                                      : platform::DialogKind::Info;
    // An okLabel alone changes nothing: {"cancelLabel": "No"} gives "OK" and "No", while
    // {"okLabel": "Yes"} leaves the dialog's default buttons.
    if (auto cancel = text_arg(args, "cancelLabel"))
        dialog.buttons = std::make_pair(text_arg(args, "okLabel").value_or("OK"), *cancel);
    return dialog;
}

void run_group_command(platform::WebShell& shell, const platform::CommandCall& call, platform::ReplyPtr reply) {
    // The call and reply are captured by value because the work may run after this function has
    // returned.
    shell.dispatch([&shell, call, reply] {
        if (call.name == "plugin:window|title") {
            auto title = shell.window_title(call.window_label);
            if (!title) return reply->reject("window " + call.window_label + " not found");
            return reply->resolve(*title);
        }
        if (call.name == "plugin:shell|open") {
            auto uri = text_arg(call.args, "path");
            if (!uri) return reply->reject("invalid args `path` for command `open`: expected a string");
            if (!platform::is_external_openable(*uri))
                return reply->reject("open: only http, https, mailto and tel addresses can be opened");
            shell.open_external(*uri);
            return reply->resolve(nullptr);
        }
        if (call.name == "plugin:dialog|message") {
            auto dialog = message_dialog_from_args(call.args, shell.window_title(call.window_label).value_or("Tessarind"));
            if (auto* error = std::get_if<std::string>(&dialog)) return reply->reject(*error);
            // The page's reply waits for the user's choice; the callback's copy of the pointer
            // keeps it alive until then.
            shell.show_message(std::get<platform::MessageDialog>(std::move(dialog)),
                               [reply](bool accepted) { reply->resolve(accepted); });
            return;
        }
        reply->reject(call.name + " is not available in this window shell");
    });
}

void handle_run_event(platform::Application& app, platform::RunEvent) {
    auto& engine = app.state<SidecarState>();
    std::lock_guard lock(engine.mutex);
    // Taking the handle out under the lock leaves the state without one, so a further event does
    // not stop the engine twice.
    auto handle = std::move(engine.handle);
    if (handle) {
        (void)handle->kill();
        log_line("sidecar terminato");
    }
}

void focus_main_window(platform::Application& app, const std::vector<std::string>&,
                       const std::string&) {
    (void)app.focus_window(MAIN_WINDOW_LABEL);
}

SingleInstanceNames single_instance_names(std::string_view identifier) {
    std::string path = "/";
    // "com.tessarind.desktop" becomes "/com/tessarind/desktop". D-Bus object paths allow no '-' in
    // their elements, hence the underscore.
    for (char c : identifier) path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    return {std::string(identifier) + ".SingleInstance", path, "org.SingleInstance.DBus",
            "ExecuteCallback"};
}

}  // namespace tessarind
