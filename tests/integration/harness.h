#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"

namespace tessarind::itest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

// A started program whose output lines (stdout and stderr alike) are collected for the test.
class Process {
public:
    Process(const std::filesystem::path& program, std::vector<std::filesystem::path> args, Env env);
    ~Process();  // kills the program if it still runs

    int pid() const { return pid_; }
    // Waits for a line matching pred (including lines already seen); returns it.
    std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& pred,
                                         Clock::duration timeout);
    std::optional<std::string> wait_line_containing(const std::string& text, Clock::duration timeout);
    std::vector<std::string> lines();
    std::string output();  // every line so far, joined by line feeds
    // The wait status once the program ended, else nullopt after the timeout.
    std::optional<int> wait_exit(Clock::duration timeout);
    bool running();
    void signal(int sig);

private:
    // What the collector thread fills in. Shared with it, so that a collector still waiting for
    // output from a descendant that outlived the program can be left behind at teardown.
    struct Output {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
        std::optional<int> status;
        bool closed = false;  // every pipe reached its end (or the channel failed)
    };
    static void collect(std::shared_ptr<platform::EventChannel> events, std::shared_ptr<Output> out);

    int pid_ = -1;
    std::unique_ptr<platform::ChildHandle> handle_;
    std::shared_ptr<Output> out_ = std::make_shared<Output>();
    std::thread collector_;
};

// A private X server and session bus for one test, so tests can run side by side.
class Desktop {
public:
    Desktop();
    ~Desktop();
    const std::string& display_name() const { return display_name_; }
    const std::string& bus_address() const { return bus_address_; }

    // Top-level windows whose title is exactly `title`.
    std::vector<Window> windows_titled(const std::string& title);
    std::optional<Window> wait_window(const std::string& title, Clock::duration timeout,
                                      const std::vector<Window>& except = {});
    bool viewable(Window w);
    std::pair<int, int> size(Window w);
    // The smallest size the window asks the window manager for, when it sets one.
    std::optional<std::pair<int, int>> min_size(Window w);
    Window focus();
    void set_focus(Window w);
    Window root();
    // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    void request_close(Window w);
    // A real key press (XTest) into the window that has the focus.
    void press_key(const char* keysym_name);
    // A real left click at a point relative to the window.
    void click(Window w, int x, int y);

private:
    std::unique_ptr<Process> xvfb_;
    std::unique_ptr<Process> bus_;
    std::string display_name_;
    std::string bus_address_;
    Display* dpy_ = nullptr;
};

// Temporary folder removed at the end of the test.
struct Scratch {
    std::filesystem::path path;
    Scratch();
    ~Scratch();
};

// The environment the shell is started with: private display, bus and data folders, no
// language variables except LANG (empty when not given).
Env shell_env(const Desktop& desktop, const std::filesystem::path& scratch, const std::string& lang = "");

// Engine processes started for the data folder under scratch that are still alive.
std::vector<int> live_engines(const std::filesystem::path& scratch);

// "sidecar sano su 127.0.0.1:<port>" -> port
std::optional<int> healthy_port(const std::string& line);

// A loopback port nothing listens on at this moment.
int free_loopback_port();

struct HttpReply {
    int status = 0;
    std::string body;
};
// One HTTP/1.0 request to 127.0.0.1:port with a body (when not empty) of the given type, JSON unless
// said otherwise, and any further header lines (each ending in CRLF); nullopt when there is no
// connection or no complete reply within the timeout.
std::optional<HttpReply> http_request(int port, const std::string& method, const std::string& path,
                                      const std::string& body, Clock::duration timeout,
                                      const std::string& content_type = "application/json",
                                      const std::string& extra_headers = "");

}  // namespace tessarind::itest
