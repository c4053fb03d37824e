// Start-up figures of the real executable with the real engine: time from launch to the healthy
// engine log line, to the visible main window, and to the end of the process after the window
// is closed. Prints figures only; nothing here fails on a time.
#include <algorithm>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    const fs::path exe = TESSARIND_EXE;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!fs::exists(exe.parent_path() / "resources/sidecar/server.mjs")) {
        std::fprintf(stderr, "no engine beside %s: build it first (make engine)\n", exe.c_str());
        return 1;
    }
    std::vector<double> healthy, window, exit;
    for (int i = 0; i < runs; ++i) {
        Scratch scratch;
        Desktop desktop;
        auto start = Clock::now();
        Process shell(exe, {}, shell_env(desktop, scratch.path));
        if (!shell.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 120s)) {
            std::fprintf(stderr, "run %d: the engine did not become healthy\n%s", i, shell.output().c_str());
            return 1;
        }
        healthy.push_back(ms(Clock::now() - start));
        auto main_window = desktop.wait_window("Tessarind", 60s);
        if (!main_window) {
            std::fprintf(stderr, "run %d: no window\n", i);
            return 1;
        }
        window.push_back(ms(Clock::now() - start));
        auto closing = Clock::now();
        desktop.request_close(*main_window);
        if (!shell.wait_exit(60s)) {
            std::fprintf(stderr, "run %d: the shell did not exit\n", i);
            return 1;
        }
        exit.push_back(ms(Clock::now() - closing));
    }
    std::printf("shell start-up over %d runs (median, ms)\n", runs);
    std::printf("  launch -> engine healthy      %8.1f\n", median(healthy));
    std::printf("  launch -> main window visible %8.1f\n", median(window));
    std::printf("  close  -> process ended       %8.1f\n", median(exit));
    return 0;
}
