/*
 * Assembles the built-in identity, page policy, updater settings, permissions and page files into
 * one ApplicationContext, and holds the URL and policy text helpers. The build entry point starts
 * a thread, which calls the plain constructor and leaves its result in a job on the starter's
 * stack; the starter joins before reading it. Failures travel as the text alternative of the
 * variant, whether a constant did not parse, an exception was caught or the thread did not start.
 * Script hashes are not part of the stored policy: a separate function adds them to a copy.
 */
#include "tessarind/config/application_context.h"

#include <pthread.h>

#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "build_settings.h"
#include "global_scripts.h"

namespace tessarind::config {
namespace {

constexpr std::string_view kProductName = "Tessarind";
constexpr std::string_view kVersion = "0.6.0";
constexpr std::string_view kIdentifier = "com.tessarind.desktop";
constexpr std::string_view kPackageName = "tessarind-desktop";
constexpr std::string_view kDevUrl = "http://localhost:5173";

#ifdef TESSARIND_DEVELOPMENT_BUILD
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

// The dump throws on text that is not valid UTF-8; construct_application_context turns that into
// its text result.
std::string updater_json(const UpdaterSettings& u) {
    return nlohmann::json{{"active", u.active}, {"dialog", u.dialog}, {"endpoints", u.endpoints}, {"pubkey", u.pubkey}}
        .dump();
}

// Starts with the text alternative, so a result exists even before the thread has stored its own.
struct ThreadJob {
    std::variant<ApplicationContext, std::string> result{std::string("not built")};
};

// An exception leaving a thread's entry function would end the process; the constructor called
// here already turns standard exceptions into text.
void* construct_on_thread(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    job->result = construct_application_context();
    return nullptr;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    Url url;
    url.text = std::string(text);
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    url.scheme = std::string(text.substr(0, sep));
    // Capitals are refused, not lowered, so the default-port comparison below can be exact.
    for (char c : url.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    std::string_view rest = text.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port text must be digits: "80a" stops the conversion early and is refused, as
        // are an empty port, 0 and 65536.
        if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(value);
        authority = authority.substr(0, colon);
    } else {
        // A scheme other than http and https keeps port 0, meaning no known default.
        url.port = url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : 0;
    }
    if (authority.empty()) return std::nullopt;
    url.host = std::string(authority);
    return url;
}

const std::string& content_security_policy() {
    static const std::string policy = build_settings::content_security_policy;
    return policy;
}

// With one token 'sha256-A', "script-src 'self'; img-src x" becomes "script-src 'self' 'sha256-A';
// img-src x".
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& tokens) {
    std::string out(policy);
    constexpr std::string_view directive = "script-src";
    std::size_t at = 0;
    while ((at = out.find(directive, at)) != std::string::npos) {
        // Both edges are checked so that a longer name such as "script-src-elem" is passed over;
        // the search then resumes after the partial match.
        const bool starts = at == 0 || out[at - 1] == ' ' || out[at - 1] == ';';
        const bool ends = at + directive.size() < out.size() && out[at + directive.size()] == ' ';
        if (starts && ends) break;
        at += directive.size();
    }
    // Without the directive or without tokens the policy goes back unchanged; no directive is
    // created.
    if (at == std::string::npos || tokens.empty()) return out;
    // The tokens go before the directive's semicolon, or at the end of the text when it is the
    // last directive.
    std::size_t end = out.find(';', at);
    if (end == std::string::npos) end = out.size();
    std::string extra;
    for (const auto& t : tokens) extra.append(" ").append(t);
    out.insert(end, extra);
    return out;
}

// The function-level try covers the whole body, so a standard exception from any step becomes the
// text alternative and no half-filled context gets out.
std::variant<ApplicationContext, std::string> construct_application_context() try {
    ApplicationContext ctx;
    // 1. Identity.
    ctx.product_name = kProductName;
    ctx.version_text = kVersion;
    ctx.identifier = kIdentifier;
    // 2. Policy.
    ctx.page.csp = content_security_policy();
    ctx.error_report_origin = build_settings::error_report_origin;
    // 3. Development address and the built page folder.
    auto dev = parse_url(kDevUrl);
    if (!dev) return std::string("invalid development address: ") + std::string(kDevUrl);
    ctx.page.dev_url = *dev;
    ctx.page.development_build = kDevelopmentBuild;
    ctx.page.frontend_dist = "frontend/dist";
    // 4. Bundle.
    ctx.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
    ctx.bundle.external_bins = {"binaries/node"};
    // 5. Updater, the only facility with settings.
    ctx.updater.active = true;
    ctx.updater.dialog = false;
    ctx.updater.endpoints = {build_settings::updater_endpoint};
    ctx.updater.pubkey = build_settings::updater_pubkey;
    // Takes a snapshot as text, so it has to follow the four assignments above; later changes to
    // ctx.updater would not reach it.
    ctx.plugin_settings["updater"] = updater_json(ctx.updater);
    // 6. Package data.
    auto version = parse_semver(kVersion);
    if (!version) return std::string("invalid version: ") + std::string(kVersion);
    ctx.version = *version;
    ctx.package = {std::string(kProductName), std::string(kPackageName), std::string(kVersion), *version, ""};
    // 7. Permissions.
    ctx.catalogue = &permission_catalogue();
    ctx.grant = &permission_grant();
    // 8. Page files, window icon, global scripts.
    ctx.web_files = &embedded_web_table();
    // Width and height keep their defaults of 32, so the array has to hold 32 * 32 * 4 = 4096
    // bytes.
    ctx.default_window_icon.rgba.assign(build_settings::window_icon_rgba,
                                        build_settings::window_icon_rgba + sizeof build_settings::window_icon_rgba);
    ctx.global_scripts.push_back({"command-object", command_object_script});
    ctx.global_scripts.push_back({"frame-guard", frame_guard_script});
    return ctx;
} catch (const std::exception& e) {
    return std::string(e.what());
}

std::variant<ApplicationContext, std::string> build_application_context() {
    // Construction runs on a thread of its own with a fixed 8 MiB stack, whatever
    // the main thread's limit is, so its stack use never depends on the launcher.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return std::string(kContextThreadFailure);
    ThreadJob job;
    pthread_t thread;
    // The thread is created only if the stack size was accepted, so it never runs with a default
    // stack. The attributes can be destroyed right after, as a created thread no longer uses them.
    const bool started = pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u) == 0 &&
                         pthread_create(&thread, &attr, &construct_on_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return std::string(kContextThreadFailure);
    // The thread writes into the local job, so returning or reading the result before this join
    // would be a race.
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

}  // namespace tessarind::config
