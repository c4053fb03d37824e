#include "lib/commands.h"

#include "lib/log.h"
#include "lib/state.h"
#include "lib/updates.h"

namespace tessarind {

bool dispatch_command(platform::Application& app, const platform::CommandCall& call,
                      platform::ReplyPtr reply) {
    if (call.name == "set_ui_lang") {
        auto it = call.args.is_object() ? call.args.find("lang") : call.args.end();
        if (it == call.args.end() || !it->is_string()) {
            reply->reject("invalid args `lang` for command `set_ui_lang`: expected a string");
            return true;
        }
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
        if (auto refusal = acl(call.name, call.window_label, call.local_page)) {
            reply->reject(*refusal);
            return;
        }
        app.run_group_command(call, std::move(reply));
        return;
    }
    if (!dispatch_command(app, call, reply)) reply->reject("command " + call.name + " not found");
}

void handle_run_event(platform::Application& app, platform::RunEvent) {
    auto& sidecar = app.state<SidecarState>();
    std::lock_guard lock(sidecar.mutex);
    auto handle = std::move(sidecar.handle);
    if (handle) {
        (void)handle->kill();
        log_line("sidecar terminato");
    }
}

void focus_main_window(platform::Application& app, const std::vector<std::string>&,
                       const std::string&) {
    (void)app.focus_window("main");
}

SingleInstanceNames single_instance_names(std::string_view identifier) {
    std::string path = "/";
    for (char c : identifier) path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    return {std::string(identifier) + ".SingleInstance", path, "org.SingleInstance.DBus",
            "ExecuteCallback"};
}

}  // namespace tessarind
