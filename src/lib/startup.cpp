/*
 * Brings the application up, from choosing a port to opening the main window. setup_app runs the
 * steps in order and hands one port to the engine, to the health wait and to the script that gives
 * the page its API address, so the three agree. The health wait blocks its caller while it polls
 * /healthz over a loopback socket. An engine that does not start or does not answer ends in
 * show_fatal, and no window is created. The model download runs on its own thread and delays none
 * of this.
 */
#include "lib/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "lib/language.h"
#include "platform/log.h"
#include "lib/engine.h"
#include "lib/speech_model.h"
#include "lib/state.h"
#include "lib/updates.h"
#include "lib/utf8.h"
#include "platform/application.h"

namespace tessarind {

std::uint16_t pick_free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FALLBACK_ENGINE_PORT;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    std::uint16_t port = FALLBACK_ENGINE_PORT;
    // The calls are chained so that a failure of any one leaves the fallback port in place.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_port != 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool is_healthy_reply(std::string_view bytes) {
    std::string text = utf8_lossy(bytes.substr(0, 256));
    return text.starts_with("HTTP/1.0 200") || text.starts_with("HTTP/1.1 200") ||
           text.find(" 200 ") != std::string::npos;
}

namespace {
// One try: true only for a healthy reply.
bool probe_once(std::uint16_t port, const std::string& address,
                std::chrono::milliseconds read_timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return false;
    }
    // recv takes the timeout as seconds and microseconds: 1500 ms becomes 1 s and 500,000 us. A
    // value of zero would mean waiting without limit.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::string request = "GET /healthz HTTP/1.0\r\nHost: " + address + "\r\n\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection closed by the engine into an error return; without it
        // SIGPIPE would by default end the process. send may take only part of the request, hence
        // the loop.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    char buf[256];
    // One read is enough for the status line. Should only a piece of it arrive, the try counts as
    // failed and the caller's loop makes another.
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
    if (got <= 0) return false;
    return is_healthy_reply(std::string_view(buf, static_cast<std::size_t>(got)));
}
}  // namespace

Health wait_for_engine_health(std::uint16_t port, const HealthTiming& timing) {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The limit is looked at only before a try, so one begun just under it still runs to its
        // end and may return Healthy. With a limit of zero no try is made at all.
        if (std::chrono::steady_clock::now() - start >= timing.limit) return Health::TimedOut;
        if (probe_once(port, address, timing.read_timeout)) return Health::Healthy;
        // sleep_for on the steady clock resumes after signals until the whole pause has passed.
        std::this_thread::sleep_for(timing.pause);
    }
}

std::string api_base_script(std::uint16_t port) {
    return "window.__TESSARIND_API_BASE__ = 'http://127.0.0.1:" + std::to_string(port) + "';";
}

bool software_rendering(bool has_gpu_render_node, const EnvLookup& env) {
    if (!has_gpu_render_node) return true;
    // Only the exact values "1" and "true" count; "TRUE" or "yes" do not.
    const auto forced = env("LIBGL_ALWAYS_SOFTWARE");
    return forced && (*forced == "1" || *forced == "true");
}

std::string software_rendering_script(bool software) {
    return std::string("window.__TESSARIND_SOFTWARE_GL__ = ") + (software ? "true" : "false") + ";";
}

// Only the title is chosen here by language; the message is shown as the caller built it, and the
// log gets the same text.
void show_fatal(platform::Application& app, const std::string& message) {
    log_line("FATALE: " + message);
    const DialogTexts& texts = dialog_texts(ui_lang(app));
    app.show_message({std::string(texts.startup_error_title), message, platform::DialogKind::Error,
                      std::nullopt},
                     nullptr);
}

void setup_app(platform::Application& app, const HealthTiming& timing) {
    const std::uint16_t port = pick_free_port();

    try {
        // The thread is never joined and holds `app` by reference, so `app` has to live as long as
        // the download does.
        std::thread([&app] { ensure_whisper_model(app); }).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }

    auto started = start_sidecar(app, port);
    if (!started) {
        const DialogTexts& texts = dialog_texts(ui_lang(app));
        show_fatal(app, std::string(texts.engine_start_failed_prefix) + started.error());
        return;
    }
    {
        // The inner block gives the mutex back before the health wait, which can last 90 seconds
        // by default; other users of the handle are not held up meanwhile.
        auto& engine = app.state<SidecarState>();
        std::lock_guard lock(engine.mutex);
        // A handle already there is dropped, which never stops its process.
        engine.handle = std::move(started.value());
    }

    // The engine takes a while to answer: meanwhile the window layer sets up what the window will need,
    // so that the window comes sooner once the engine is healthy. Nothing is shown by it.
    app.prepare_windows();

    // On a timeout the handle stays in SidecarState: nothing here stops the engine.
    if (wait_for_engine_health(port, timing) == Health::TimedOut) {
        const DialogTexts& texts = dialog_texts(ui_lang(app));
        show_fatal(app, std::string(texts.engine_not_responding));
        return;
    }
    log_line("sidecar sano su 127.0.0.1:" + std::to_string(port));

    platform::WindowSettings main_window;
    main_window.label = std::string(MAIN_WINDOW_LABEL);
    main_window.page = "index.html";
    main_window.title = "Tessarind";
    main_window.width = 1440;
    main_window.height = 900;
    main_window.min_width = 1024;
    main_window.min_height = 680;
    // The page learns the port only from this script, since it is chosen anew at each start.
    main_window.init_scripts.push_back({api_base_script(port), true});
    auto window = app.create_window(main_window);
    if (!window) {
        // A window that cannot be created is only logged, without a dialog, and the update check
        // is not started.
        log_line("finestra: " + window.error());
        return;
    }

    app.spawn_task([&app] { startup_update_check(app); });
}

}  // namespace tessarind
