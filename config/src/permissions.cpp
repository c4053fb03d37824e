/*
 * Decides which plugin commands a page may call. Built-in group layouts are expanded into a
 * catalogue of allow and deny permissions, and a short list of permission references is resolved
 * against it into two tables, allowed and denied, keyed by command. check_command looks a key up
 * in both tables and compares the window label and the page's origin with the grants found there.
 * Catalogue and grant are built once, on first use, and shared read-only; the grant is resolved
 * from the catalogue.
 */
#include "tessarind/config/permissions.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tessarind::config {
namespace {

using Names = std::vector<std::string>;

// Compact source from which build_group derives a CommandGroup. Commands are spelt with
// underscores, while default_set holds permission identifiers, spelt with hyphens.
struct GroupLayout {
    std::string_view name;
    Names commands;
    // Entries are references as resolve reads them: a bare "allow-open" means this group,
    // "core:path:default" means another group's set.
    Names default_set;
    Names extra_message_aliases;  // further identifiers that name the command "message"
};

// The commands of each group of the window layer, and which of them the
// group's default set admits. For the core groups the default set is exactly
// what the page may call.
std::vector<GroupLayout> group_layouts() {
    // Lists the admitted commands first and the others after them, but only the admitted ones
    // enter the default set.
    auto with_defaults = [](std::string_view name, Names admitted, Names others) {
        GroupLayout g{name, admitted, {}, {}};
        g.commands.insert(g.commands.end(), others.begin(), others.end());
        for (const auto& c : admitted) {
            // "emit_to" becomes "allow-emit-to". This must agree with the identifier build_group
            // makes through permission_suffix, or resolve throws on the default set.
            std::string id = "allow-" + c;
            std::replace(id.begin(), id.end(), '_', '-');
            g.default_set.push_back(id);
        }
        return g;
    };
    std::vector<GroupLayout> layouts;
    // This group has no commands of its own. Its default set only points to the default sets of
    // the other core groups, so each name here needs a layout below.
    layouts.push_back({"core",
                     {},
                     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                      "core:tray:default"},
                     {}});
    layouts.push_back(with_defaults("core:app",
                                  {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                                   "supports_multiple_windows", "shell_version", "version"},
                                  {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                                   "remove_data_store", "set_app_theme", "set_dock_visibility"}));
    layouts.push_back(with_defaults("core:event", {"emit", "emit_to", "listen", "unlisten"}, {}));
    layouts.push_back(with_defaults("core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}));
    layouts.push_back(with_defaults(
        "core:menu",
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
         "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
         "text"},
        {}));
    layouts.push_back(with_defaults(
        "core:path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}, {}));
    layouts.push_back(with_defaults("core:resources", {"close"}, {}));
    layouts.push_back(with_defaults(
        "core:tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
        {}));
    // Commands in the second list get permissions too, but no default set refers to them. So
    // "plugin:webview|webview_size" passes for the main window and "plugin:webview|create_webview"
    // is refused.
    layouts.push_back(with_defaults(
        "core:webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
         "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
         "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}));
    layouts.push_back(with_defaults(
        "core:window",
        {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
         "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
         "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
         "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
         "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
        {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
         "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
         "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
         "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
         "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
         "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
         "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
         "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
         "show", "start_dragging", "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}));
    // build_grant asks for allow-message alone, not for this default set, so open and save stay
    // refused to the page.
    layouts.push_back({"dialog",
                     {"message", "open", "save"},
                     {"allow-message", "allow-save", "allow-open"},
                     {"ask", "confirm"}});
    layouts.push_back({"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}, {}});
    // No reference in build_grant names this group, so the page cannot call its commands through
    // the plugin route.
    layouts.push_back({"updater",
                     {"check", "download", "download_and_install", "install"},
                     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"},
                     {}});
    return layouts;
}

std::string permission_suffix(std::string_view command) {
    std::string s(command);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// Makes an allow and a deny permission for each command and each alias. The dialog group, with
// three commands and two aliases, ends up with ten permissions.
CommandGroup build_group(const GroupLayout& layout) {
    CommandGroup group;
    group.name = std::string(layout.name);
    group.commands = layout.commands;
    group.default_set = layout.default_set;
    std::vector<Permission> perms;
    auto add = [&](const std::string& suffix, const std::string& command) {
        perms.push_back({"allow-" + suffix, {command}, {}});
        perms.push_back({"deny-" + suffix, {}, {command}});
    };
    // The identifier takes hyphens, but the permission keeps the command's underscores, since
    // command_key uses that spelling.
    for (const auto& c : layout.commands) add(permission_suffix(c), c);
    // "allow-ask" and "allow-confirm" therefore admit "message"; there is no command called "ask".
    for (const auto& alias : layout.extra_message_aliases) add(alias, "message");
    // All "allow-" permissions in identifier order, then all "deny-" ones.
    std::stable_sort(perms.begin(), perms.end(), [](const Permission& a, const Permission& b) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        const bool aa = a.identifier.rfind("allow-", 0) == 0, ba = b.identifier.rfind("allow-", 0) == 0;
        if (aa != ba) return aa;
        return a.identifier < b.identifier;
    });
    group.permissions = std::move(perms);
    return group;
}

PermissionCatalogue build_catalogue() {
    PermissionCatalogue catalogue;
    for (const auto& layout : group_layouts()) catalogue.groups.push_back(build_group(layout));
    return catalogue;
}

// Splits "group:identifier" at its last ':'.
std::pair<std::string, std::string> split_reference(std::string_view ref, std::string_view current_group) {
    const auto colon = ref.rfind(':');
    // "core:path:default" gives "core:path" and "default"; a bare "allow-join" is looked up in the
    // group whose set is being expanded.
    if (colon == std::string_view::npos) return {std::string(current_group), std::string(ref)};
    return {std::string(ref.substr(0, colon)), std::string(ref.substr(colon + 1))};
}

// Follows a reference down to single permissions and records the grant under the key of each
// command they allow or deny. An unknown group or permission throws, so a misspelt name stops the
// build instead of quietly granting nothing.
void resolve(const PermissionCatalogue& catalogue, std::string_view ref, std::string_view current_group,
             const ResolvedGrant& grant, PermissionGrant& out, int depth) {
    // Ends the recursion if default sets refer to each other in a circle. The present sets need
    // depth 2: "core:default", then "core:path:default", then "allow-join".
    if (depth > 8) throw std::runtime_error("permission set nested too deeply: " + std::string(ref));
    const auto [group_name, identifier] = split_reference(ref, current_group);
    const CommandGroup* group = catalogue.find_group(group_name);
    if (!group) throw std::runtime_error("unknown command group in permission " + std::string(ref));
    if (identifier == "default") {
        // Passing this group's name lets the bare members of its set resolve within it.
        for (const auto& member : group->default_set) resolve(catalogue, member, group->name, grant, out, depth + 1);
        return;
    }
    const Permission* permission = group->find_permission(identifier);
    if (!permission) throw std::runtime_error("unknown permission " + group_name + ":" + identifier);
    // Grants are appended, so a command can collect several; one matching grant is enough in
    // check_command.
    for (const auto& c : permission->allowed_commands) out.allowed[command_key(group->name, c)].push_back(grant);
    for (const auto& c : permission->denied_commands) out.denied[command_key(group->name, c)].push_back(grant);
}

PermissionGrant build_grant(const PermissionCatalogue& catalogue) {
    // The page's one capability: local pages in the window "main".
    const ResolvedGrant main_window{GrantContext::Local, {"main"}, {}};
    for (const auto& pattern : main_window.windows)
        if (pattern.empty()) throw std::runtime_error("empty window pattern");
    PermissionGrant grant;
    // The current group is empty here, so each reference must name its group; a bare one would
    // throw as an unknown group.
    for (std::string_view permission : {"core:default", "dialog:allow-message", "shell:allow-open"})
        resolve(catalogue, permission, "", main_window, grant, 0);
    return grant;
}

// A grant applies only if the page's origin fits and at least one of its window patterns matches
// the label.
bool grant_matches(const ResolvedGrant& g, std::string_view label, bool local_page) {
    if (g.context == GrantContext::Local && !local_page) return false;
    if (g.context == GrantContext::Remote) return false;  // no outside page is ever granted anything
    return std::any_of(g.windows.begin(), g.windows.end(),
                       [&](const std::string& p) { return window_pattern_matches(p, label); });
}

}  // namespace

// Returns null if the identifier is absent. The pointer refers into the permissions vector and is
// invalid once that vector changes.
const Permission* CommandGroup::find_permission(std::string_view identifier) const {
    for (const auto& p : permissions)
        if (p.identifier == identifier) return &p;
    return nullptr;
}

// Compares the full name, so "core:window" is found and "window" is not.
const CommandGroup* PermissionCatalogue::find_group(std::string_view name) const {
    for (const auto& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

std::size_t PermissionCatalogue::command_count() const {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.commands.size();
    return n;
}

// Exceeds twice the command count where a group has aliases, as these add permissions but no
// commands.
std::size_t PermissionCatalogue::permission_count() const {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.permissions.size();
    return n;
}

// Builds the key under which grants are stored and looked up: "core:window" and "title" give
// "plugin:window|title", "dialog" and "message" give "plugin:dialog|message".
std::string command_key(std::string_view group, std::string_view command) {
    constexpr std::string_view core = "core:";
    if (group.substr(0, core.size()) == core) group.remove_prefix(core.size());
    std::string key = "plugin:";
    key.append(group).append("|").append(command);
    return key;
}

// The whole label must be covered, not just a part. With "ma*n" and "main", the star first takes
// nothing, "n" fails against "i", the star then takes "i", and "n" matches the last letter.
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with single-star backtracking.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p, ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and where its run starts, with the run still empty.
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            // On a mismatch, the latest star takes one more character and matching resumes just
            // after it. Earlier stars need no second try.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern text left over after the trailing stars means the label was too short.
    return p == pattern.size();
}

const PermissionCatalogue& permission_catalogue() {
    static const PermissionCatalogue catalogue = build_catalogue();
    return catalogue;
}

// The static is initialised once, even with several threads calling. If build_grant throws, the
// exception reaches the caller and the next call tries again.
const PermissionGrant& permission_grant() {
    static const PermissionGrant grant = build_grant(permission_catalogue());
    return grant;
}

// These names lack the "plugin:" prefix, so check_command raises no objection to them.
bool is_program_command(std::string_view name) {
    return name == "set_ui_lang" || name == "check_updates" || name == "install_update";
}

// An empty result means no objection; otherwise the string is the refusal text.
std::optional<std::string> check_command(const PermissionGrant& grant, std::string_view key,
                                         std::string_view window_label, bool local_page) {
    constexpr std::string_view prefix = "plugin:";
    if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
    // A key that is not in the table counts as no match, so a command nobody granted is refused
    // below.
    auto matches = [&](const auto& table) {
        auto it = table.find(key);
        if (it == table.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](const ResolvedGrant& g) { return grant_matches(g, window_label, local_page); });
    };
    // A matching deny wins over any allow.
    if (!matches(grant.denied) && matches(grant.allowed)) return std::nullopt;
    return "Command " + std::string(key) + " not allowed by ACL";
}

std::optional<std::string> check_command(std::string_view key, std::string_view window_label, bool local_page) {
    return check_command(permission_grant(), key, window_label, local_page);
}

}  // namespace tessarind::config
