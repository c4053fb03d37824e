#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
