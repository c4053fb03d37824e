// The real shell with the real page, plus a probe script inserted after the
// page shell's inline script and a command through which the probe reports.
// Everything else (policy, hashes, grant, command object) is the product's.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "tessarind/config/application_context.h"
#include "tessarind/config/embedded_web_files.h"

namespace {

namespace cfg = tessarind::config;

std::string read_probe_file(const char* name) {
    std::ifstream in(std::string(TESSARIND_PROBE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in && !in.eof()) {
        std::fprintf(stderr, "probe: cannot read %s\n", name);
        std::_Exit(3);
    }
    return buf.str();
}

std::optional<tessarind::WebFile> page_file(std::string_view path) {
    static const std::string probe_js = read_probe_file("probe.js");
    static const std::string framed_js = read_probe_file("framed.js");
    static const std::string framed_html = read_probe_file("framed.html");

    if (path == "/__probe/probe.js") return tessarind::WebFile{"text/javascript", probe_js, ""};
    if (path == "/__probe/framed.js") return tessarind::WebFile{"text/javascript", framed_js, ""};
    if (path == "/__probe/framed.html")
        return tessarind::WebFile{"text/html", framed_html, cfg::content_security_policy()};

    auto response = cfg::serve_embedded(path);
    if (!response) return std::nullopt;
    if (path == "/index.html") {
        // Right after the first inline script ends; the policy is left exactly as served.
        const auto end = response->body.find("</script>");
        const std::string tag = "<script src=\"/__probe/probe.js\"></script>";
        if (end == std::string::npos) response->body.insert(0, tag);
        else response->body.insert(end + 9, tag);
    }
    return tessarind::WebFile{std::move(response->content_type), std::move(response->body),
                              std::move(response->csp)};
}

}  // namespace

int main(int argc, char** argv) {
    tessarind::RunOptions options;
    options.page_files = tessarind::WebFiles(page_file);
    // Nothing listens there: the start-up update check fails at once instead of reaching outside.
    options.updater_endpoint = "https://127.0.0.1:1/latest.json";
    options.extra_commands = [](tessarind::platform::Application&, const tessarind::platform::CommandCall& call,
                                tessarind::platform::ReplyPtr reply) {
        if (call.name == "probe_step") {
            std::printf("PROBE_STEP %s\n", call.args.value("step", "").c_str());
            std::fflush(stdout);
            reply->resolve(nullptr);
            return true;
        }
        if (call.name != "probe_report") return false;
        std::printf("PROBE_REPORT %s\n", call.args.dump().c_str());
        std::fflush(stdout);
        reply->resolve(nullptr);
        return true;
    };
    tessarind::run_with(argc, argv, std::move(options));
}
