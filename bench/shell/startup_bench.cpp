// Start-up figures of the real executable with the real engine: time from launch to the healthy
// engine log line, to the visible main window, to the page mounted in it (its first render on screen),
// and to the end of the process after the window is closed. Beside them, the floor: a bare WebKitGTK
// window loading the same embedded page (bare_page_window.cpp), launched the same way on the same kind
// of private display, in turns with the shell. Prints figures only; nothing here fails on a time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "integration/harness.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
    void operator()(XImage* i) const {
        if (i) XDestroyImage(i);
    }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// Rows at the top of the window looked at: the page's header bar.
constexpr int kStripRows = 64;
// A blank web view shows one colour there, the page's background with no content yet (a soft glow) a
// few dozen at most; the header's smoothed text, hundreds.
constexpr std::size_t kPaintedColours = 64;

// Whether the window shows the mounted page: its top strip holds the header's text, which the page's
// first render draws.
bool shows_page(Display* dpy, Window w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable) return false;
    ImagePtr strip(XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(std::min(attributes.height, kStripRows)), AllPlanes, ZPixmap));
    if (!strip) return false;
    // Every other pixel is enough to see text, and keeps the looking light beside what it times.
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < strip->height && colours.size() < kPaintedColours; y += 2)
        for (int x = 0; x < strip->width && colours.size() < kPaintedColours; x += 2)
            colours.insert(XGetPixel(strip.get(), x, y));
    return colours.size() >= kPaintedColours;
}

// Looks often, so that the times are not rounded up to the harness's own tenth of a second.
constexpr auto kLook = 10ms;

std::optional<Window> wait_window(Desktop& desktop, const std::string& title, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto found = desktop.windows_titled(title);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(kLook);
    }
    return std::nullopt;
}

bool wait_page(Display* dpy, Window w, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (shows_page(dpy, w)) return true;
        std::this_thread::sleep_for(kLook);
    }
    return false;
}

struct ShellRun {
    double healthy, window, page, exit;
};

struct FloorRun {
    double window, page;
};

std::optional<ShellRun> run_shell(const fs::path& exe, int i) {
    Scratch scratch;
    Desktop desktop;
    DisplayPtr dpy(XOpenDisplay(desktop.display_name().c_str()));
    if (!dpy) return std::nullopt;
    ShellRun run{};
    const auto start = Clock::now();
    Process shell(exe, {}, shell_env(desktop, scratch.path));
    if (!shell.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 120s)) {
        std::fprintf(stderr, "run %d: the engine did not become healthy\n%s", i, shell.output().c_str());
        return std::nullopt;
    }
    run.healthy = ms(Clock::now() - start);
    auto window = wait_window(desktop, "Tessarind", 60s);
    if (!window) {
        std::fprintf(stderr, "run %d: no window\n", i);
        return std::nullopt;
    }
    run.window = ms(Clock::now() - start);
    if (!wait_page(dpy.get(), *window, 60s)) {
        std::fprintf(stderr, "run %d: the page was never shown\n", i);
        return std::nullopt;
    }
    run.page = ms(Clock::now() - start);
    const auto closing = Clock::now();
    desktop.request_close(*window);
    if (!shell.wait_exit(60s)) {
        std::fprintf(stderr, "run %d: the shell did not exit\n", i);
        return std::nullopt;
    }
    run.exit = ms(Clock::now() - closing);
    return run;
}

std::optional<FloorRun> run_floor(const fs::path& exe, int i) {
    Scratch scratch;
    Desktop desktop;
    DisplayPtr dpy(XOpenDisplay(desktop.display_name().c_str()));
    if (!dpy) return std::nullopt;
    FloorRun run{};
    const auto start = Clock::now();
    Process bare(exe, {}, shell_env(desktop, scratch.path));
    auto window = wait_window(desktop, "Tessarind bare page window", 60s);
    if (!window) {
        std::fprintf(stderr, "run %d: no bare window\n%s", i, bare.output().c_str());
        return std::nullopt;
    }
    run.window = ms(Clock::now() - start);
    if (!wait_page(dpy.get(), *window, 60s)) {
        std::fprintf(stderr, "run %d: the bare window never showed the page\n", i);
        return std::nullopt;
    }
    run.page = ms(Clock::now() - start);
    desktop.request_close(*window);
    if (!bare.wait_exit(30s)) std::fprintf(stderr, "run %d: the bare window did not exit; it is killed\n", i);
    return run;
}

void print_row(const char* what, const std::vector<double>& shell, const std::vector<double>& floor) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < shell.size() && i < floor.size(); ++i) ratios.push_back(shell[i] / floor[i]);
    std::printf("  %-28s %8.1f %8.1f   %5.2fx  (runs %.2f-%.2fx)\n", what, median(shell), median(floor),
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path exe = TESSARIND_EXE;
    const fs::path bare = TESSARIND_BARE_WINDOW;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!fs::exists(exe.parent_path() / "resources/sidecar/server.mjs")) {
        std::fprintf(stderr, "no engine beside %s: build it first (make engine)\n", exe.c_str());
        return 1;
    }
    std::vector<double> healthy, window, page, exit, floor_window, floor_page;
    for (int i = 0; i < runs; ++i) {
        // In turns, the floor first every other run, so that a slow spell of the shared machine weighs
        // on both alike.
        std::optional<ShellRun> s;
        std::optional<FloorRun> f;
        if (i % 2 == 0) {
            f = run_floor(bare, i);
            s = f ? run_shell(exe, i) : std::nullopt;
        } else {
            s = run_shell(exe, i);
            f = s ? run_floor(bare, i) : std::nullopt;
        }
        if (!s || !f) return 1;
        healthy.push_back(s->healthy);
        window.push_back(s->window);
        page.push_back(s->page);
        exit.push_back(s->exit);
        floor_window.push_back(f->window);
        floor_page.push_back(f->page);
    }
    std::printf("shell start-up over %d runs (median, ms), beside a bare WebKitGTK window loading the same page\n", runs);
    std::printf("  %-28s %8s %8s   %s\n", "", "shell", "bare", "ratio");
    print_row("launch -> window visible", window, floor_window);
    print_row("launch -> page mounted", page, floor_page);
    std::printf("  launch -> engine healthy      %8.1f\n", median(healthy));
    std::printf("  close  -> process ended       %8.1f\n", median(exit));
    return 0;
}
