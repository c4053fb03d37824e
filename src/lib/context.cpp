/*
 * Turns the built configuration into the ShellContext that the rest of the program uses. Plain
 * values are copied, while page files and the grant become functions that ask the configuration at
 * each call. A failure travels as text instead of a context, for end_on_context_failure to report.
 */
#include "lib/context.h"

#include "platform/log.h"
#include "tessarind/config/config.h"

namespace tessarind {

void end_on_context_failure(const std::string& error) {
    // fatal does not return, so the prefixed message below is reached only for other causes.
    if (error == config::kContextThreadFailure) fatal(error, CONTEXT_FAILURE_STATUS);
    fatal("contesto integrato dell'applicazione non creato: " + error, CONTEXT_FAILURE_STATUS);
}

std::variant<ShellContext, std::string> load_shell_context() {
    auto built = config::build_application_context();
    if (auto* error = std::get_if<std::string>(&built)) return *error;
    // This reference points into the local result, which is gone after the return; that is why
    // values are copied and the functions below capture nothing.
    const auto& ctx = std::get<config::ApplicationContext>(built);
    ShellContext shell;
    shell.product_name = ctx.product_name;
    shell.version_text = ctx.version_text;
    shell.version = ctx.version;
    shell.updater_endpoints = ctx.updater.endpoints;
    shell.updater_pubkey = ctx.updater.pubkey;
    shell.identifier = ctx.identifier;
    shell.icon_width = ctx.default_window_icon.width;
    shell.icon_height = ctx.default_window_icon.height;
    shell.icon_rgba = ctx.default_window_icon.rgba;
    for (const auto& script : ctx.global_scripts) shell.global_scripts.push_back(script.source);
    shell.web_files = [](std::string_view path) -> std::optional<WebFile> {
        auto response = config::serve_embedded(path);
        if (!response) return std::nullopt;
        return WebFile{std::move(response->content_type), std::move(response->body),
                       std::move(response->csp)};
    };
    shell.acl = [](std::string_view key, std::string_view label, bool local) {
        return config::check_command(key, label, local);
    };
    return shell;
}

}  // namespace tessarind
