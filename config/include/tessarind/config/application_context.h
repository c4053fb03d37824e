#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessarind/config/embedded_web_files.h"
#include "tessarind/config/permissions.h"
#include "tessarind/config/semver.h"

namespace tessarind::config {

// A parsed absolute URL of the form scheme://host[:port][/path].
struct Url {
    std::string text;
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;  // the explicit port, else the scheme's default (80/443)
    std::string path;        // "/" when absent
};
std::optional<Url> parse_url(std::string_view text);

struct PackageInfo {
    std::string product_name;  // "Tessarind"
    std::string name;          // "tessarind-desktop"
    std::string version_text;  // "0.6.0"
    SemVer version;
    std::string authors;       // empty
};

// One script of the window layer, injected into every page before its own scripts.
struct GlobalScript {
    std::string name;
    std::string source;
};

struct PageSettings {
    std::string csp;                          // the eight directives, without hashes
    bool with_global_shell_object = true;     // global scripts are injected
    bool add_policy_hashes = true;            // HTML pages get their hash tokens in script-src
    bool development_policy = false;          // the same policy in development
    bool asset_protocol = false;              // no page access to files on disk
    bool freeze_prototype = false;
    bool isolate_commands = false;
    std::vector<std::string> windows;         // declared windows: none
    std::vector<std::string> capabilities;    // named capabilities: none
    std::string frontend_dist;                // "frontend/dist", compiled in at build time
    Url dev_url;                              // development server (loopback, port 5173)
    bool development_build = false;           // only such builds load the page from dev_url
};

struct BundleSettings {
    std::vector<std::string> icons;           // five paths, 32x32.png first
    std::vector<std::string> external_bins;   // {"binaries/node"}
    std::vector<std::string> resources;       // none
};

struct UpdaterSettings {
    bool active = true;                       // not read by the updater
    bool dialog = false;                      // not read by the updater
    std::vector<std::string> endpoints;       // one https address ending "/latest.json"
    std::string pubkey;                       // base64 of a minisign public-key file
};

struct WindowIcon {
    std::uint32_t width = 32;
    std::uint32_t height = 32;
    std::vector<std::uint8_t> rgba;           // width * height * 4 bytes, not premultiplied
};

struct ApplicationContext {
    std::string product_name;                 // "Tessarind"
    std::string version_text;                 // "0.6.0"
    SemVer version;
    std::string identifier;                   // "com.tessarind.desktop"
    PackageInfo package;
    PageSettings page;
    BundleSettings bundle;
    UpdaterSettings updater;
    // Facility settings as JSON texts by facility name; only "updater" is present.
    std::map<std::string, std::string> plugin_settings;
    std::string error_report_origin;          // the only outside origin the page may reach
    WindowIcon default_window_icon;
    const EmbeddedTable* web_files = nullptr;
    const PermissionCatalogue* catalogue = nullptr;
    const PermissionGrant* grant = nullptr;
    std::vector<GlobalScript> global_scripts;
};

// The content-security policy text (eight directives, no hashes).
const std::string& content_security_policy();

// The policy with the given tokens appended to the "script-src" directive.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& tokens);

// The failure text of build_application_context when its thread cannot be started.
inline constexpr std::string_view kContextThreadFailure = "unable to create thread with 8MiB stack";

// Builds the context on a thread with an 8 MiB stack and waits for it. The text
// alternative describes why it could not be built (kContextThreadFailure, or a
// built-in constant that did not parse); in a correct build that cannot happen.
std::variant<ApplicationContext, std::string> build_application_context();

// The same construction on the calling thread (for tests and tools).
std::variant<ApplicationContext, std::string> construct_application_context();

}  // namespace tessarind::config
