// The shell with the updater pointed at a test server: the manifest address, the public key and the
// test CA come from TESSARIND_TEST_UPDATER_ENDPOINT, _PUBKEY and _CA_FILE; the speech model's address and
// digest from TESSARIND_TEST_MODEL_URL and _SHA256 (same CA). Its page calls the
// commands named in TESSARIND_TEST_UPDATE_STEPS (comma-separated) one after the other and reports
// each outcome as "probe: <json>"; a tree that carries resources/update-marker.txt (an installed
// update) runs no steps, so a restarted probe does not install again.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; frame-ancestors 'none'";

constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>update probe</title></head>
<body><script src="/steps.js"></script></body></html>
)HTML";

constexpr std::string_view kSteps = R"JS((async function () {
  var shell = window.__TESSARIND_SHELL__;
  var steps = await shell.invoke('probe_steps', {});
  for (var i = 0; i < steps.length; i++) {
    var outcome = await shell.invoke(steps[i], {}).then(
      function (value) { return { ok: true, value: value === undefined ? 'undefined' : value }; },
      function (e) { return { ok: false, error: e instanceof Error ? e.message : String(e) }; });
    await shell.invoke('probe_report', { step: steps[i], outcome: outcome });
  }
})();
)JS";

std::optional<tessarind::WebFile> probe_page(std::string_view path) {
    if (path == "/index.html") return tessarind::WebFile{"text/html; charset=utf-8", std::string(kIndex), std::string(kPolicy)};
    if (path == "/steps.js") return tessarind::WebFile{"text/javascript; charset=utf-8", std::string(kSteps), ""};
    return std::nullopt;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

nlohmann::json steps() {
    nlohmann::json list = nlohmann::json::array();
    auto dir = tessarind::platform::executable_dir();
    if (dir && std::filesystem::exists(dir.value() / "resources/update-marker.txt")) return list;
    std::stringstream text(env("TESSARIND_TEST_UPDATE_STEPS").value_or(""));
    for (std::string step; std::getline(text, step, ',');)
        if (!step.empty()) list.push_back(step);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    tessarind::RunOptions options;
    options.page_files = probe_page;
    options.updater_endpoint = env("TESSARIND_TEST_UPDATER_ENDPOINT");
    options.updater_pubkey = env("TESSARIND_TEST_UPDATER_PUBKEY");
    if (auto ca = env("TESSARIND_TEST_UPDATER_CA_FILE")) options.updater_ca_file = *ca;
    // The speech model's download, pointed at the same test server.
    options.model_url = env("TESSARIND_TEST_MODEL_URL");
    options.model_sha256 = env("TESSARIND_TEST_MODEL_SHA256");
    if (auto ca = env("TESSARIND_TEST_UPDATER_CA_FILE")) options.model_ca_file = *ca;
    options.extra_commands = [](tessarind::platform::Application&, const tessarind::platform::CommandCall& call,
                                tessarind::platform::ReplyPtr reply) {
        if (call.name == "probe_steps") {
            reply->resolve(steps());
            return true;
        }
        if (call.name != "probe_report") return false;
        tessarind::log_line("probe: " + call.args.dump());
        reply->resolve(nullptr);
        return true;
    };
    tessarind::run_with(argc, argv, std::move(options));
}
