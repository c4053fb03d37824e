#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarind::config {

// A permission names exactly one command, either admitting or refusing it.
struct Permission {
    std::string identifier;                   // "allow-<command>" / "deny-<command>", '_' -> '-'
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

// One command group of the window layer ("core:window", "dialog", ...).
struct CommandGroup {
    std::string name;
    std::vector<std::string> commands;
    std::vector<Permission> permissions;      // all "allow-" sorted, then all "deny-" sorted
    std::vector<std::string> default_set;     // members of the "default" permission set

    const Permission* find_permission(std::string_view identifier) const;
};

struct PermissionCatalogue {
    std::vector<CommandGroup> groups;         // in insertion order, "core" first

    const CommandGroup* find_group(std::string_view name) const;
    std::size_t command_count() const;
    std::size_t permission_count() const;
};

// Where a grant applies from.
enum class GrantContext {
    Local,   // only pages served by the application's own scheme
    Remote,  // not used by this build
};

struct ResolvedGrant {
    GrantContext context = GrantContext::Local;
    std::vector<std::string> windows;         // window label patterns ('*' and '?' wildcards)
    std::vector<std::string> webviews;
};

struct PermissionGrant {
    std::map<std::string, std::vector<ResolvedGrant>, std::less<>> allowed;  // by command key
    std::map<std::string, std::vector<ResolvedGrant>, std::less<>> denied;
};

// "plugin:" + short group name + "|" + command; the short name of a "core:"
// group drops that prefix ("core:window" + "set_focus" -> "plugin:window|set_focus").
std::string command_key(std::string_view group, std::string_view command);

// Glob match of a window label against a pattern ('*' any run, '?' one character).
bool window_pattern_matches(std::string_view pattern, std::string_view label);

const PermissionCatalogue& permission_catalogue();
const PermissionGrant& permission_grant();

// The program's own commands (set_ui_lang, check_updates, install_update),
// compared exactly. They are never gated by the grant.
bool is_program_command(std::string_view name);

// Decides a command sent by a page. nullopt admits it; otherwise the refusal
// text "Command <key> not allowed by ACL". Keys without the "plugin:" prefix
// are the program's own and pass ungated (the dispatcher decides whether they exist).
std::optional<std::string> check_command(const PermissionGrant& grant, std::string_view key,
                                         std::string_view window_label, bool local_page);
std::optional<std::string> check_command(std::string_view key, std::string_view window_label,
                                         bool local_page);

}  // namespace tessarind::config
