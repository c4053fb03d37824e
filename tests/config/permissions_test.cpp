// The permission catalogue, the page's grant and the decision on each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tessarind/config/permissions.h"

using namespace tessarind::config;

namespace {

// Pins down which commands a page may call, from the catalogue's contents to the verdict on a
// single call. Hand-written groups are compared with permission_catalogue(), with
// permission_grant() and with what check_command returns: std::nullopt for an admitted call, or
// the refusal text built here. The last two tests leave the real grant aside and use a small grant
// of their own or bare window patterns. The tests share nothing they modify, so they can run in
// any order.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// The catalogue's groups as the grant divides them: the commands the page may call and the ones
// it may not, written out so that the code's own tables never supply what they are checked against.
struct GroupCommands {
    const char* group;
    // Written out rather than built with command_key, so that a mistake there shows up: "core:app"
    // goes with "plugin:app|", without "core:", while "dialog" goes with "plugin:dialog|".
    const char* key_prefix;
    std::vector<std::string> admitted;
    // Must not overlap with admitted, since the two together make up the group's whole command
    // list. Either may be empty: core:event refuses nothing, updater admits nothing.
    std::vector<std::string> refused;
};

// Holds twelve groups, one fewer than the catalogue, because "core" has no commands of its own. A
// command added to the catalogue has to be entered here as admitted or refused, or the comparison
// of its group fails.
const std::vector<GroupCommands>& expected_groups() {
    static const std::vector<GroupCommands> groups = {
        {"core:app", "plugin:app|",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "shell_version", "version"},
         {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
          "set_app_theme", "set_dock_visibility"}},
        {"core:event", "plugin:event|", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"core:image", "plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
        {"core:menu", "plugin:menu|",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"},
         {}},
        {"core:path", "plugin:path|",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {}},
        {"core:resources", "plugin:resources|", {"close"}, {}},
        {"core:tray", "plugin:tray|",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {}},
        {"core:webview", "plugin:webview|",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
          "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
        {"core:window", "plugin:window|",
         {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
         {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
          "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
          "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
          "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
          "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
          "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
          "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
          "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
          "toggle_maximize", "unmaximize", "unminimize"}},
        {"dialog", "plugin:dialog|", {"message"}, {"open", "save"}},
        {"shell", "plugin:shell|", {"open"}, {"execute", "kill", "spawn", "stdin_write"}},
        {"updater", "plugin:updater|", {}, {"check", "download", "download_and_install", "install"}},
    };
    return groups;
}

std::set<std::string> as_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

}  // namespace

TEST(PermissionCatalogue, EachGroupHasExactlyItsListedCommands) {
    const auto& catalogue = permission_catalogue();
    for (const auto& expected : expected_groups()) {
        const CommandGroup* group = catalogue.find_group(expected.group);
        ASSERT_NE(group, nullptr) << expected.group;
        std::set<std::string> all = as_set(expected.admitted);
        all.insert(expected.refused.begin(), expected.refused.end());
        // A name repeated in one list or present in both would collapse in the set. For core:app,
        // 8 admitted and 7 refused names must give 15.
        EXPECT_EQ(all.size(), expected.admitted.size() + expected.refused.size()) << expected.group;
        // Catches both a missing and an extra command. A repeat inside group->commands goes unseen
        // here; GroupsCommandsAndPermissions looks for that.
        EXPECT_EQ(as_set(group->commands), all) << expected.group;
    }
}

// Calls as the local page in window "main", the caller the grant is meant for, so a refusal can
// only be due to the key. The closing comparison works from the grant's side and finds granted
// keys that belong to no listed group.
TEST(PermissionGrant, AdmitsExactlyTheListedKeysAndRefusesTheRestOfEachGroup) {
    std::set<std::string> admitted_keys;
    for (const auto& expected : expected_groups()) {
        for (const auto& name : expected.admitted) {
            const std::string key = expected.key_prefix + name;
            admitted_keys.insert(key);
            EXPECT_EQ(check_command(key, "main", true), std::nullopt) << key;
        }
        for (const auto& name : expected.refused) {
            const std::string key = expected.key_prefix + name;
            EXPECT_EQ(check_command(key, "main", true), refusal(key)) << key;
        }
    }
    // Counts full keys, so a bare name used by several groups, such as "new" in core:menu and
    // core:tray, counts once for each.
    EXPECT_EQ(admitted_keys.size(), 94u);
    std::set<std::string> granted;
    for (const auto& [key, grants] : permission_grant().allowed) granted.insert(key);
    EXPECT_EQ(granted, admitted_keys);
}

TEST(PermissionCatalogue, GroupsCommandsAndPermissions) {
    const auto& catalogue = permission_catalogue();
    EXPECT_EQ(catalogue.groups.size(), 13u);
    EXPECT_EQ(catalogue.command_count(), 175u);
    // An allow and a deny for each of the 175 commands give 350; the other 4 come from dialog,
    // where ask and confirm are further names for message.
    EXPECT_EQ(catalogue.permission_count(), 354u);

    struct Row {
        const char* name;
        std::size_t commands, permissions, defaults;
    };
    // In catalogue order, since the loop pairs rows by index. A default set is not yet a grant:
    // updater has 4 defaults, but none of its commands is admitted.
    const std::vector<Row> rows = {
        {"core", 0, 0, 9},        {"core:app", 15, 30, 8},     {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5}, {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12}, {"core:webview", 18, 36, 4},
        {"core:window", 78, 156, 28}, {"dialog", 3, 10, 3},    {"shell", 5, 10, 1},
        {"updater", 4, 8, 4},
    };
    // The loop indexes catalogue.groups up to the row count, so a mismatch has to end the test
    // here; the EXPECT_EQ above would let it run on.
    ASSERT_EQ(catalogue.groups.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& g = catalogue.groups[i];
        EXPECT_EQ(g.name, rows[i].name) << "insertion order";
        EXPECT_EQ(g.commands.size(), rows[i].commands) << g.name;
        EXPECT_EQ(g.permissions.size(), rows[i].permissions) << g.name;
        EXPECT_EQ(g.default_set.size(), rows[i].defaults) << g.name;
        std::set<std::string> unique(g.commands.begin(), g.commands.end());
        EXPECT_EQ(unique.size(), g.commands.size()) << g.name << " lists a command twice";
    }
    // This set has an order of its own: core:path leads, although core:app is the first group
    // after "core".
    EXPECT_EQ(catalogue.groups[0].default_set.front(), "core:path:default");
    EXPECT_EQ(catalogue.groups[0].default_set.back(), "core:tray:default");
}

// Checks that an identifier's prefix agrees with the list that is filled: "allow-" carries one
// allowed command and no denied one, "deny-" the reverse. It then looks up single identifiers to
// pin how they map to commands.
TEST(PermissionCatalogue, PermissionsNameOneCommandEach) {
    const auto& catalogue = permission_catalogue();
    for (const auto& g : catalogue.groups) {
        for (const auto& p : g.permissions) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            const bool allow = p.identifier.rfind("allow-", 0) == 0;
            ASSERT_TRUE(allow || p.identifier.rfind("deny-", 0) == 0) << p.identifier;
            EXPECT_EQ(p.allowed_commands.size(), allow ? 1u : 0u) << g.name << ":" << p.identifier;
            EXPECT_EQ(p.denied_commands.size(), allow ? 0u : 1u) << g.name << ":" << p.identifier;
        }
        // All "allow-" identifiers sorted, then all "deny-" identifiers sorted.
        auto first_deny = std::find_if(g.permissions.begin(), g.permissions.end(),
                                       [](const Permission& p) { return p.identifier.rfind("deny-", 0) == 0; });
        // No "allow-" may follow the first "deny-", so first_deny splits the list into the two
        // ranges whose order is checked next. For "core", which has no permissions, both ranges
        // are empty and the checks pass.
        EXPECT_TRUE(std::all_of(first_deny, g.permissions.end(),
                                [](const Permission& p) { return p.identifier.rfind("deny-", 0) == 0; }))
            << g.name;
        auto by_id = [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; };
        EXPECT_TRUE(std::is_sorted(g.permissions.begin(), first_deny, by_id)) << g.name;
        EXPECT_TRUE(std::is_sorted(first_deny, g.permissions.end(), by_id)) << g.name;
    }

    const CommandGroup* window = catalogue.find_group("core:window");
    ASSERT_NE(window, nullptr);
    const Permission* set_focus = window->find_permission("allow-set-focus");
    ASSERT_NE(set_focus, nullptr) << "underscores become hyphens in identifiers";
    // Only the identifier is hyphenated; the command keeps its underscore, as the keys need.
    EXPECT_EQ(set_focus->allowed_commands, std::vector<std::string>{"set_focus"});

    const CommandGroup* dialog = catalogue.find_group("dialog");
    ASSERT_NE(dialog, nullptr);
    // The group has no ask or confirm command; both lead to message. Allow and deny for ask,
    // confirm, message, open and save make its 10 permissions.
    for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
        const Permission* p = dialog->find_permission(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->allowed_commands, std::vector<std::string>{"message"}) << id;
    }
    for (const char* id : {"deny-ask", "deny-confirm", "deny-message"}) {
        const Permission* p = dialog->find_permission(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->denied_commands, std::vector<std::string>{"message"}) << id;
    }
}

// Derives the expected keys from the catalogue's default sets, a second route beside the
// hand-written lists. The core groups' defaults come to 8+4+5+22+8+1+12+4+28 = 92, and the two
// keys added by name make 94.
TEST(PermissionGrant, AdmitsExactlyTheDefaultSetsPlusMessageAndOpen) {
    const auto& catalogue = permission_catalogue();
    const auto& grant = permission_grant();
    EXPECT_EQ(grant.allowed.size(), 94u);
    EXPECT_TRUE(grant.denied.empty());

    std::set<std::string> expected{"plugin:dialog|message", "plugin:shell|open"};
    for (const auto& g : catalogue.groups) {
        // Skips "core" as well, which lacks the colon: its default set holds names of other sets,
        // not permissions. Dialog, shell and updater are left out because their defaults are not
        // granted as a whole.
        if (g.name.rfind("core:", 0) != 0) continue;
        // Goes from identifier to command to key, for example allow-title to title to
        // plugin:window|title. This relies on the core default sets holding "allow-" identifiers
        // of their own group.
        for (const auto& id : g.default_set) expected.insert(command_key(g.name, g.find_permission(id)->allowed_commands[0]));
    }
    std::set<std::string> actual;
    for (const auto& [key, grants] : grant.allowed) {
        actual.insert(key);
        // The checks below read grants[0], so an empty list must stop the test.
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_EQ(grants[0].context, GrantContext::Local) << key;
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
        EXPECT_TRUE(grants[0].webviews.empty()) << key;
    }
    EXPECT_EQ(actual, expected);

    // Nothing of the self-updater's commands, and only "open" of the child-process group.
    for (const char* key : {"plugin:updater|check", "plugin:updater|install", "plugin:shell|execute",
                            "plugin:shell|spawn", "plugin:dialog|open", "plugin:dialog|save",
                            "plugin:window|set_focus", "plugin:webview|print", "plugin:app|app_hide"})
        EXPECT_EQ(grant.allowed.count(key), 0u) << key;
}

// A leading "core:" is dropped from the group name, and the rest goes between "plugin:" and "|"; a
// name without it goes in unchanged.
TEST(PermissionGrant, CommandKeys) {
    EXPECT_EQ(command_key("core:window", "set_focus"), "plugin:window|set_focus");
    EXPECT_EQ(command_key("core:app", "version"), "plugin:app|version");
    EXPECT_EQ(command_key("dialog", "message"), "plugin:dialog|message");
    EXPECT_EQ(command_key("shell", "open"), "plugin:shell|open");
    EXPECT_EQ(command_key("updater", "check"), "plugin:updater|check");
}

TEST(PermissionGrant, DecidesEachCall) {
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool admitted;
    };
    // The caller rows keep an admitted key and vary the window or the page: the granted pattern
    // "main" has no wildcard, so it covers neither "Main" nor "main2". The key rows keep the
    // caller and alter the key by a capital, an added "core:" or a trailing space. An unknown
    // group is refused in the same way as a known command that is not granted.
    const std::vector<Case> cases = {
        {"plugin:window|title", "main", true, true},
        {"plugin:dialog|message", "main", true, true},
        {"plugin:shell|open", "main", true, true},
        {"plugin:app|version", "main", true, true},
        {"plugin:window|set_focus", "main", true, false},
        {"plugin:updater|check", "main", true, false},
        {"plugin:shell|execute", "main", true, false},
        {"plugin:dialog|save", "main", true, false},
        // Another window, or an outside page in the main window.
        {"plugin:window|title", "settings", true, false},
        {"plugin:window|title", "Main", true, false},
        {"plugin:window|title", "main2", true, false},
        {"plugin:window|title", "", true, false},
        {"plugin:window|title", "main", false, false},
        {"plugin:dialog|message", "main", false, false},
        // Keys must match exactly.
        {"plugin:window|Title", "main", true, false},
        {"plugin:core:window|title", "main", true, false},
        {"plugin:window|title ", "main", true, false},
        {"plugin:", "main", true, false},
        {"plugin:nothing|at_all", "main", true, false},
    };
    for (const auto& c : cases) {
        const auto decision = check_command(c.key, c.window, c.local);
        if (c.admitted) {
            EXPECT_EQ(decision, std::nullopt) << c.key << " in " << c.window << (c.local ? "" : " (outside page)");
        } else {
            // The text names the key alone, so it is the same whether the window, the page or the
            // key was at fault.
            EXPECT_EQ(decision, refusal(c.key)) << c.key << " in " << c.window << (c.local ? "" : " (outside page)");
        }
    }
}

TEST(PermissionGrant, EveryGrantedKeyOnlyFromTheLocalMainWindow) {
    for (const auto& [key, grants] : permission_grant().allowed) {
        EXPECT_EQ(check_command(key, "main", true), std::nullopt) << key;
        EXPECT_EQ(check_command(key, "other", true), refusal(key)) << key;
        EXPECT_EQ(check_command(key, "main", false), refusal(key)) << key;
    }
}

// These names carry no "plugin:" prefix and need no entry in the grant, so they pass even from
// window "other" with an outside page.
TEST(PermissionGrant, ProgramCommandsAreNeverGated) {
    for (const char* name : {"set_ui_lang", "check_updates", "install_update"}) {
        EXPECT_TRUE(is_program_command(name)) << name;
        EXPECT_EQ(check_command(name, "main", true), std::nullopt) << name;
        EXPECT_EQ(check_command(name, "other", false), std::nullopt) << name;
    }
    // Near misses: the match is on the whole name, case included. A looser one would let other
    // names past the grant.
    for (const char* name : {"Set_ui_lang", "set_ui_lan", "check_update", "INSTALL_UPDATE", "", "plugin:set_ui_lang"})
        EXPECT_FALSE(is_program_command(name)) << name;
}

// Passes its own grant to check_command, because the real one has no deny entries to try.
TEST(PermissionGrant, DenyWinsOverAllow) {
    PermissionGrant grant;
    const ResolvedGrant main_window{GrantContext::Local, {"main"}, {}};
    grant.allowed["plugin:window|title"].push_back(main_window);
    grant.denied["plugin:window|title"].push_back(main_window);
    // The pattern "*" fits any label, so the refusal of the non-local call below shows that a
    // Remote entry does not admit an outside page.
    grant.allowed["plugin:window|close"].push_back({GrantContext::Remote, {"*"}, {}});
    // The same entry stands in both lists, so the call fits each of them and the deny decides.
    EXPECT_EQ(check_command(grant, "plugin:window|title", "main", true), refusal("plugin:window|title"));
    EXPECT_EQ(check_command(grant, "plugin:window|close", "main", false), refusal("plugin:window|close"));
}

TEST(PermissionGrant, WindowPatterns) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // The pattern must cover the whole label, so "m*n" fails on "mainx". "*" stands for any run of
    // characters, even none, and "?" for exactly one, so "ma?n" takes "main" but not "man". In
    // "aXbYbZc" the "*" may run past a "b", and the label still fits "a*b*c".
    const std::vector<Case> cases = {
        {"main", "main", true},     {"main", "Main", false},  {"main", "main2", false}, {"main", "mai", false},
        {"main", "", false},        {"*", "", true},          {"*", "anything", true},  {"m*n", "main", true},
        {"m*n", "mainx", false},    {"ma?n", "main", true},   {"ma?n", "man", false},   {"*-view", "a-view", true},
        {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXcY", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
}
