/*
 * Starts the local engine, a script run by the bundled node program, and copies its output into
 * the log. start_sidecar settles the paths, creates the data folders, builds the environment,
 * spawns the child and then detaches a thread that reads its events. Failures come back as error
 * text, except an unresolved resource folder or a reader thread that cannot start, which end the
 * process.
 */
#include "lib/engine.h"

#include <system_error>
#include <thread>

#include "platform/log.h"
#include "lib/utf8.h"
#include "platform/application.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using tessarind::platform::Result;
using tessarind::platform::fail;

namespace tessarind {

namespace {
std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// With the error code, a failed lookup does not throw; a dangling link or an unreadable path
// simply counts as not existing.
bool exists_following_links(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}
}  // namespace

Result<fs::path> app_data_dir(const EnvLookup& env,
                              const std::function<Result<fs::path>()>& account_home,
                              std::string_view identifier) {
    fs::path base;
    auto xdg = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one: "data" with HOME "/home/u" gives
    // "/home/u/.local/share/com.tessarind.desktop".
    if (xdg && !xdg->empty() && xdg->front() == '/') {
        base = *xdg;
    } else {
        auto home = env("HOME");
        if (home && !home->empty()) {
            base = fs::path(*home) / ".local/share";
        } else {
            auto account = account_home();
            if (!account) return fail(account.error());
            base = account.value() / ".local/share";
        }
    }
    return base / std::string(identifier);
}

EnvVars engine_environment(std::uint16_t port, const fs::path& res, const fs::path& data,
                           const std::optional<fs::path>& whisper_cli) {
    // Bundled tools are passed by path when they exist, else by bare name, which leaves finding
    // them to the engine. The model path is passed without checking that the file is there.
    fs::path ffmpeg = res / "ffmpeg" / "ffmpeg";
    fs::path ffprobe = res / "ffmpeg" / "ffprobe";
    return {
        {"PORT", std::to_string(port)},
        {"HOST", "127.0.0.1"},
        {"NODE_ENV", "production"},
        {"TESSARIND_SIDECAR", "1"},
        {"SQLITE_PATH", path_text(data / "db" / "tessarind.db")},
        {"MEDIA_STORAGE_DIR", path_text(data / "media")},
        {"MIGRATIONS_DIR", path_text(res / "sidecar" / "migrations")},
        {"WHISPER_BIN", whisper_cli ? path_text(*whisper_cli) : "whisper-cli"},
        {"WHISPER_MODEL", path_text(data / "models" / "ggml-small-q5_1.bin")},
        {"FFMPEG_BIN", exists_following_links(ffmpeg) ? path_text(ffmpeg) : "ffmpeg"},
        {"FFPROBE_BIN", exists_following_links(ffprobe) ? path_text(ffprobe) : "ffprobe"},
    };
}

std::optional<fs::path> find_whisper_cli(const fs::path& root) {
    // Each stack entry carries the real paths of the folders above it, so a link that leads back
    // to one of them is not descended into again (which would otherwise never end).
    struct Frame {
        fs::path dir;
        std::vector<fs::path> chain;
    };
    std::vector<Frame> stack{{root, {}}};
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::path real = fs::canonical(frame.dir, ec);
        if (!ec) {
            bool loops = false;
            // If root/a/up links to root, the chain for "up" holds the real paths of root and
            // root/a; "up" resolves to root, so it is skipped. Only folders above are compared, so
            // two sibling links to one folder are both searched.
            for (const auto& above : frame.chain)
                if (above == real) loops = true;
            if (loops) continue;
            frame.chain.push_back(real);
        }
        fs::directory_iterator it(frame.dir, ec), end;
        if (ec) continue;
        // increment(ec) reports a read error instead of throwing; the rest of that folder is given
        // up and the search continues with the stacked folders.
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            fs::path path = frame.dir / it->path().filename();
            std::error_code sec;
            // status follows links, so a linked folder is searched too, and a folder that is
            // itself named "whisper-cli" is entered, not returned.
            if (fs::is_directory(fs::status(path, sec))) {
                stack.push_back({path, frame.chain});
            } else if (utf8_lossy(it->path().filename().native()) == "whisper-cli") {
                return path;
            }
        }
    }
    return std::nullopt;
}

void forward_engine_output(std::shared_ptr<platform::EventChannel> events) {
    // The loop ends when receive yields no event; events other than output are dropped.
    while (auto event = events->receive()) {
        using Kind = platform::ProcessEvent::Kind;
        if (event->kind == Kind::Stdout || event->kind == Kind::Stderr)
            log_line("backend: " + utf8_lossy(event->bytes));
    }
}

Result<std::unique_ptr<platform::ChildHandle>> start_sidecar(platform::Application& app,
                                                              std::uint16_t port) {
    return start_sidecar(app, port, process_env());
}

Result<std::unique_ptr<platform::ChildHandle>> start_sidecar(platform::Application& app,
                                                              std::uint16_t port,
                                                              const EnvLookup& env) {
    auto resource_dir = app.resource_dir();
    if (!resource_dir) fatal("resource dir non risolvibile: " + resource_dir.error());
    const fs::path res = resource_dir.value() / "resources";

    auto data_dir = app_data_dir(env, platform::account_home_dir);
    if (!data_dir) return fail("app data dir: " + data_dir.error());
    const fs::path data = data_dir.value();

    const fs::path script = res / "sidecar" / "server.mjs";
    // Checked before any folder is created, so a missing bundle leaves the user's data folder
    // untouched.
    if (!exists_following_links(script))
        return fail("bundle backend assente: " + path_text(script));

    // These names must match the paths in engine_environment, which places the database, media and
    // model in them. Folders that already exist are no error, so later starts pass here as well.
    for (const char* name : {"db", "media", "models"}) {
        std::error_code ec;
        fs::create_directories(data / name, ec);
        if (ec) return fail(std::string("creazione ") + name + ": " + ec.message());
    }

    auto whisper = find_whisper_cli(res / "whisper");
    EnvVars vars = engine_environment(port, res, data, whisper);

    auto node = app.processes().resolve_sidecar("node");
    if (!node) return fail("risoluzione sidecar node: " + node.error());

    platform::SpawnRequest request{node.value(), {script}, std::move(vars)};
    auto spawned = app.processes().spawn(request);
    if (!spawned) return fail("spawn: " + spawned.error());

    try {
        // The thread gets its own share of the event channel, so the channel outlives this
        // function and the local spawn result.
        std::thread(forward_engine_output, spawned.value().events).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
    // The handle is a member of the result and cannot be copied, so it needs an explicit move.
    return std::move(spawned.value().handle);
}

}  // namespace tessarind
