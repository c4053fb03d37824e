#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/application.h"

namespace tessarind {

// The grant's decision: nullopt admits the key, else the refusal text.
using AclCheck = std::function<std::optional<std::string>(std::string_view key,
                                                          std::string_view window_label,
                                                          bool local_page)>;

// The program's own commands. False when the name is not one of them (compared exactly).
bool dispatch_command(platform::Application& app, const platform::CommandCall& call,
                      platform::ReplyPtr reply);

// Every page command: group commands ("plugin:...") only when the grant admits them, then the
// window layer runs them; everything else goes ungated to dispatch_command.
void route_command(platform::Application& app, const AclCheck& acl,
                   const platform::CommandCall& call, platform::ReplyPtr reply);

// The window layer's commands the grant may admit, run on the main thread:
//   plugin:window|title    -> the window's title
//   plugin:dialog|message  {message, title?, kind?: "info"|"warning"|"error",
//                           okLabel?, cancelLabel?} -> true when the accepting button was chosen
//   plugin:shell|open      {path} -> null; http, https, mailto and tel addresses only
// Any other group command is not available in this window shell.
void run_group_command(platform::WebShell& shell, const platform::CommandCall& call, platform::ReplyPtr reply);

// The message dialog plugin:dialog|message asks for; the title defaults to the calling window's.
// The argument error text when there is no message text.
std::variant<platform::MessageDialog, std::string> message_dialog_from_args(const nlohmann::json& args,
                                                                            std::string default_title);

void handle_run_event(platform::Application& app, platform::RunEvent event);

void focus_main_window(platform::Application& app, const std::vector<std::string>& argv,
                       const std::string& cwd);

// D-Bus names of the single-instance guard, derived from the identifier.
struct SingleInstanceNames {
    std::string bus_name;
    std::string object_path;
    std::string interface_name;
    std::string method;
};
SingleInstanceNames single_instance_names(std::string_view identifier);

}  // namespace tessarind
