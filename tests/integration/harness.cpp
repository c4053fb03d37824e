/*
 * Starts programs for the integration tests and lets a test watch and drive them through their
 * output, their windows and their HTTP port. A Process has a collector thread that turns platform
 * events into lines and an exit status under one mutex, and its waiting methods sleep on the
 * condition variable beside them. Desktop builds on two such processes, an X server and a session
 * bus, whose printed display number and address shell_env() hands to the shell. Scratch supplies
 * the data folder, by which live_engines() later recognizes the engines belonging to a test.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tessarind::itest {

namespace {
// A test that ctest ends on its time limit still shows every failure it reported before.
const bool unbuffered_output = [] {
    // Runs during static initialization, as the initializer of the constant, because setvbuf has
    // to come before any other use of the stream.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}();
}  // namespace

// Throws when the program cannot be started, so an existing Process always has a handle and a
// collector.
Process::Process(const fs::path& program, std::vector<fs::path> args, Env env) {
    auto spawned = platform::spawn_process({program, std::move(args), std::move(env)});
    if (!spawned) throw std::runtime_error("cannot start " + program.string() + ": " + spawned.error());
    handle_ = std::move(spawned.value().handle);
    pid_ = handle_->pid();
    // The thread gets its own shared pointers to the channel and to the output, never this, so it
    // can outlive the object.
    collector_ = std::thread(collect, spawned.value().events, out_);
}

Process::~Process() {
    // A test that stops early ends the program the way a user's session would (SIGTERM), so the
    // shell can still stop its engine; only a program that ignores that is killed outright.
    if (running()) {
        ::kill(pid_, SIGTERM);
        // wait_exit() and running() lock the mutex themselves, so the destructor takes it only
        // after these calls; it is not recursive.
        if (!wait_exit(10s)) {
            handle_->kill();
            wait_exit(10s);
        }
    }
    // The end of the program is only reported once its output pipes close; a descendant that
    // keeps them open would otherwise hold the test here for ever.
    std::unique_lock lock(out_->mutex);
    // Setting closed is the last thing collect() does, so once it is seen the join returns almost
    // at once.
    if (out_->changed.wait_for(lock, 10s, [&] { return out_->closed; })) {
        lock.unlock();
        collector_.join();
    } else {
        std::fprintf(stderr, "[itest] output of pid %d still open 10 s after it ended; not waiting\n", pid_);
        // Destroying a std::thread that is still joinable would terminate the test process.
        collector_.detach();
    }
}

// Body of the collector thread. It blocks in receive() without the lock, so tests can read the
// output meanwhile, and ends when the channel yields no further event.
void Process::collect(std::shared_ptr<platform::EventChannel> events, std::shared_ptr<Output> out) {
    while (auto event = events->receive()) {
        std::lock_guard lock(out->mutex);
        using K = platform::ProcessEvent::Kind;
        if (event->kind == K::Stdout || event->kind == K::Stderr) out->lines.push_back(event->bytes);
        if (event->kind == K::Terminated) out->status = event->status;
        out->changed.notify_all();
    }
    std::lock_guard lock(out->mutex);
    // Kept apart from status: the loop can also end without a Terminated event, and the destructor
    // must still learn that the thread is finishing.
    out->closed = true;
    out->changed.notify_all();
}

// Scans the collected lines from the first one on, then sleeps until the collector reports a
// change. The predicate runs with the mutex held, so it must not call methods of the same Process
// that lock it.
std::optional<std::string> Process::wait_line(const std::function<bool(const std::string&)>& pred,
                                              Clock::duration timeout) {
    std::unique_lock lock(out_->mutex);
    // Lines are only ever appended, so the index stays valid across waits and each line is tested
    // once.
    std::size_t seen = 0;
    // One fixed point in time, so a program that keeps printing other lines cannot stretch the
    // wait.
    auto deadline = Clock::now() + timeout;
    for (;;) {
        for (; seen < out_->lines.size(); ++seen)
            if (pred(out_->lines[seen])) return out_->lines[seen];
        if (out_->status) return std::nullopt;  // no more lines will come
        if (out_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Lines may have been added between the timeout and the moment the lock was taken
            // again, hence one last look.
            for (; seen < out_->lines.size(); ++seen)
                if (pred(out_->lines[seen])) return out_->lines[seen];
            return std::nullopt;
        }
    }
}

std::optional<std::string> Process::wait_line_containing(const std::string& text, Clock::duration timeout) {
    return wait_line([&](const std::string& l) { return l.find(text) != std::string::npos; }, timeout);
}

std::vector<std::string> Process::lines() {
    std::lock_guard lock(out_->mutex);
    // Returns a copy, which the caller can read without the lock while the collector goes on
    // appending.
    return out_->lines;
}

std::string Process::output() {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
}

std::optional<int> Process::wait_exit(Clock::duration timeout) {
    std::unique_lock lock(out_->mutex);
    // The predicate is tested before sleeping, so a program that has already ended returns its
    // status at once.
    out_->changed.wait_for(lock, timeout, [&] { return out_->status.has_value(); });
    return out_->status;
}

bool Process::running() {
    std::lock_guard lock(out_->mutex);
    return !out_->status.has_value();
}

void Process::signal(int sig) {
    // Once the end has been reported the number may belong to another process, so nothing is sent.
    if (running()) ::kill(pid_, sig);
}

namespace {
// Windows come and go while the tests look at them (a dialog closes, the app exits), so a request
// about a window that vanished since the tree was read is expected; Xlib's default handler would end
// the test process for it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Brings up the X server first and then the bus, and reads from each one's stdout where it can be
// reached. A server that does not answer within 30 s makes the constructor throw with the output
// collected so far.
Desktop::Desktop() {
    XSetErrorHandler(ignore_x_errors);
    xvfb_ = std::make_unique<Process>("/usr/bin/Xvfb",
                                      std::vector<fs::path>{"-displayfd", "1", "-screen", "0", "1920x1080x24",
                                                            "-nolisten", "tcp"},
                                      Env{});
    // With -displayfd 1 the server picks a free display and prints its number to stdout. As stderr
    // lines arrive in the same list, only a line made of digits counts: "99" becomes ":99".
    auto number = xvfb_->wait_line(
        [](const std::string& l) { return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos; },
        30s);
    if (!number) throw std::runtime_error("Xvfb did not start:\n" + xvfb_->output());
    display_name_ = ":" + *number;
    dpy_ = XOpenDisplay(display_name_.c_str());
    if (!dpy_) throw std::runtime_error("cannot open display " + display_name_);

    bus_ = std::make_unique<Process>("/usr/bin/dbus-daemon",
                                     std::vector<fs::path>{"--session", "--nofork", "--print-address=1"}, Env{});
    auto address = bus_->wait_line([](const std::string& l) { return l.starts_with("unix:"); }, 30s);
    if (!address) throw std::runtime_error("dbus-daemon did not start:\n" + bus_->output());
    bus_address_ = *address;
}

Desktop::~Desktop() {
    // The connection has to be closed while the server still runs, since Xlib ends the whole
    // process when it loses its connection.
    if (dpy_) XCloseDisplay(dpy_);
    bus_.reset();
    xvfb_.reset();
}

Window Desktop::root() { return DefaultRootWindow(dpy_); }

namespace {
// Prefers the UTF-8 title in _NET_WM_NAME and falls back to the older WM_NAME. Gives nullopt for a
// window that has neither or has vanished.
std::optional<std::string> window_title(Display* dpy, Window w) {
    Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length counts units of 32 bits, so up to 4096 bytes of title are read. Xlib owns the
    // data, which is copied before XFree.
    if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}
}  // namespace

// Looks only at direct children of the root. That is enough here because Desktop starts no window
// manager that could put the windows inside frames of its own.
std::vector<Window> Desktop::windows_titled(const std::string& title) {
    std::vector<Window> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(dpy_, False);
    if (!XQueryTree(dpy_, root(), &root_return, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        auto t = window_title(dpy_, children[i]);
        if (t && *t == title && viewable(children[i])) found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// Polls every 100 ms and looks at least once, even with a zero timeout. Windows in except are
// passed over, so a test can wait for a second window with the same title.
std::optional<Window> Desktop::wait_window(const std::string& title, Clock::duration timeout,
                                           const std::vector<Window>& except) {
    auto deadline = Clock::now() + timeout;
    do {
        for (Window w : windows_titled(title)) {
            bool excluded = false;
            for (Window e : except) excluded |= e == w;
            if (!excluded) return w;
        }
        std::this_thread::sleep_for(100ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

bool Desktop::viewable(Window w) {
    XWindowAttributes attrs;
    // For a vanished window the call returns zero and attrs stays unset, so the order of the two
    // conditions matters.
    return XGetWindowAttributes(dpy_, w, &attrs) && attrs.map_state == IsViewable;
}

std::pair<int, int> Desktop::size(Window w) {
    // Zeroed first, so a window that has vanished reports 0 by 0.
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    return {attrs.width, attrs.height};
}

std::optional<std::pair<int, int>> Desktop::min_size(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    // The hints can exist without a minimum size; the flag tells whether those two fields were
    // set.
    if (!XGetWMNormalHints(dpy_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
    return std::make_pair(hints.min_width, hints.min_height);
}

// X may also answer None or PointerRoot, which are not real windows.
Window Desktop::focus() {
    Window w;
    int revert;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
}

// X refuses the focus to a window that is not viewable, and ignore_x_errors() swallows that error;
// focus() shows whether the change took place.
void Desktop::set_focus(Window w) {
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void Desktop::request_close(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(dpy_, w, False, NoEventMask, &event);
    XSync(dpy_, False);
}

void Desktop::press_key(const char* keysym_name) {
    // Only this one key is pressed, without modifiers, so a name such as "A" gives the same press
    // as "a".
    KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

void Desktop::click(Window w, int x, int y) {
    Window child;
    int rx = 0, ry = 0;
    // XTest moves the pointer in root coordinates. For a window at 300,200 a click at 10,5 goes to
    // 310,205.
    XTranslateCoordinates(dpy_, w, root(), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
    XSync(dpy_, False);
    // XSync waits for the server only; the pause gives the program time to handle the motion
    // before the button goes down.
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "tessarind-itest-XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer, so path is taken from it
    // afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

Scratch::~Scratch() {
    // Whatever went wrong in the test, no engine of this data folder survives it.
    for (int pid : live_engines(path)) ::kill(pid, SIGKILL);
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    fs::remove_all(path, ec);
}

Env shell_env(const Desktop& desktop, const fs::path& scratch, const std::string& lang) {
    for (const char* dir : {"data", "home", "config", "cache"}) fs::create_directories(scratch / dir);
    // An empty LC_ALL or LC_MESSAGES counts as unset in the locale rules, so LANG decides the
    // language.
    return {
        {"DISPLAY", desktop.display_name()},
        {"DBUS_SESSION_BUS_ADDRESS", desktop.bus_address()},
        {"GDK_BACKEND", "x11"},
        {"NO_AT_BRIDGE", "1"},
        {"XDG_DATA_HOME", (scratch / "data").string()},
        {"XDG_CONFIG_HOME", (scratch / "config").string()},
        {"XDG_CACHE_HOME", (scratch / "cache").string()},
        {"HOME", (scratch / "home").string()},
        {"LANGUAGE", ""},
        {"LC_ALL", ""},
        {"LC_MESSAGES", ""},
        {"LANG", lang},
        // The shell checks for updates at start. Nothing a test starts may reach outside this machine:
        // every HTTPS request goes to a closed loopback port, except those to the tests' own servers.
        {"https_proxy", "http://127.0.0.1:9"},
        {"HTTPS_PROXY", "http://127.0.0.1:9"},
        {"no_proxy", "127.0.0.1,localhost"},
        {"NO_PROXY", "127.0.0.1,localhost"},
    };
}

// Finds engines by the database path in their environment, which lies under the XDG_DATA_HOME that
// shell_env() sets. Both must be given the same scratch path, since the texts are compared whole.
std::vector<int> live_engines(const fs::path& scratch) {
    const std::string marker =
        "SQLITE_PATH=" + (scratch / "data/com.tessarind.desktop/db/tessarind.db").string();
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string var;
        bool ours = false;
        // The entries in /proc/<pid>/environ are separated by zero bytes, not line feeds. A file
        // that cannot be opened yields no entry, so that process is skipped.
        while (std::getline(environ, var, '\0'))
            if (var == marker) ours = true;
        if (!ours) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself contain blanks or a parenthesis,
        // so the last one is searched: in "812 (a) b) S 1" the state is the S two places after it.
        auto close = line.rfind(')');
        char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
        // A zombie (Z) or dead (X) process keeps its entry in /proc for a while but no longer
        // runs.
        if (state != 'Z' && state != 'X') found.push_back(std::stoi(name));
    }
    return found;
}

std::optional<int> healthy_port(const std::string& line) {
    static const std::regex pattern(R"(^\[tessarind\] sidecar sano su 127\.0\.0\.1:(\d+)$)");
    std::smatch m;
    // regex_match needs the whole line to fit, so a longer message that merely contains the
    // address gives nullopt.
    if (!std::regex_match(line, m, pattern)) return std::nullopt;
    return std::stoi(m[1]);
}

int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0, left by the zeroed address, lets the kernel choose a free port; getsockname then
    // reads back which one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    // Nothing reserves the port after the close, so it should be used soon.
    return ntohs(addr.sin_port);
}

std::optional<HttpReply> http_request(int port, const std::string& method, const std::string& path,
                                      const std::string& body, Clock::duration timeout,
                                      const std::string& content_type, const std::string& extra_headers) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    // Splits the timeout into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. The
    // limit applies to each recv call on its own.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n" + extra_headers;
    if (!body.empty())
        request += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    // MSG_NOSIGNAL turns a connection the server has already closed into an error return;
    // otherwise SIGPIPE would end the test process.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return std::nullopt;
    }
    // HTTP/1.0: the reply is never chunked and ends when the server closes the connection.
    std::string raw;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the server closed the connection, a negative value a timeout or an error. In
        // both cases the checks below decide whether what arrived is usable.
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    static const std::regex status_line(R"(^HTTP/1\.[01] (\d{3}) )");
    std::smatch m;
    auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos || !std::regex_search(raw, m, status_line)) return std::nullopt;
    // The body starts after the four bytes of the blank line: a reply with "HTTP/1.0 200 OK", the
    // blank line and "hi" gives status 200 and body "hi".
    return HttpReply{std::stoi(m[1]), raw.substr(head_end + 4)};
}

}  // namespace tessarind::itest
