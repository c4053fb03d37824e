// The real executable on a private X server and session bus, with the real engine from the
// build's resources folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;

namespace {

const fs::path kExe = TESSARIND_EXE;

// The executable needs the engine and the Node runtime beside it.
void require_runnable_tree() {
    const fs::path dir = kExe.parent_path();
    ASSERT_TRUE(fs::exists(dir / "resources/sidecar/server.mjs"))
        << "no engine in " << dir / "resources/sidecar" << ": build it first (make engine)";
    ASSERT_TRUE(fs::exists(dir / "node")) << "no Node runtime at " << dir / "node" << " (make engine)";
}

bool is_exit_zero(std::optional<int> status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

int count_lines(Process& p, const std::string& line) {
    int n = 0;
    for (const auto& l : p.lines()) n += l == line;
    return n;
}

TEST(Shell, StartsEngineOpensWindowFocusesOnSecondLaunchAndStopsEngineOnClose) {
    require_runnable_tree();
    Scratch scratch;
    Desktop desktop;
    Env env = shell_env(desktop, scratch.path);
    Process first(kExe, {}, env);

    auto healthy = first.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 60s);
    ASSERT_TRUE(healthy) << first.output();
    const int port = *healthy_port(*healthy);

    auto window = desktop.wait_window("Tessarind", 30s);
    ASSERT_TRUE(window) << "no window titled Tessarind\n" << first.output();
    EXPECT_EQ(desktop.size(*window), std::make_pair(1440, 900));
    EXPECT_EQ(desktop.min_size(*window), std::make_optional(std::make_pair(1024, 680)));
    EXPECT_EQ(live_engines(scratch.path).size(), 1u);
    EXPECT_TRUE(fs::is_directory(scratch.path / "data/com.tessarind.desktop/db"));
    (void)port;

    // A second launch hands over to the first and ends at once, without an engine of its own.
    desktop.set_focus(desktop.root());
    ASSERT_NE(desktop.focus(), *window);
    {
        Process second(kExe, {"--ignored-argument"}, env);
        auto status = second.wait_exit(30s);
        EXPECT_TRUE(is_exit_zero(status)) << second.output();
        EXPECT_EQ(second.output().find("sidecar"), std::string::npos) << second.output();
        EXPECT_EQ(second.output().find("backend"), std::string::npos) << second.output();
    }
    EXPECT_EQ(live_engines(scratch.path).size(), 1u);
    EXPECT_EQ(desktop.windows_titled("Tessarind").size(), 1u);
    auto deadline = Clock::now() + 20s;
    while (desktop.focus() != *window && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(desktop.focus(), *window) << "the running window did not get the focus";

    // Closing the window ends the application and the engine with it.
    desktop.request_close(*window);
    auto status = first.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << "the shell did not exit after its window closed\n" << first.output();
    EXPECT_TRUE(is_exit_zero(status)) << first.output();
    EXPECT_EQ(count_lines(first, "[tessarind] sidecar terminato"), 1) << first.output();
    deadline = Clock::now() + 10s;
    while (!live_engines(scratch.path).empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(live_engines(scratch.path).empty()) << "an engine process outlived the shell";
}

TEST(Shell, EndedFromOutsideStopsTheEngineToo) {
    require_runnable_tree();
    Scratch scratch;
    Desktop desktop;
    Process shell(kExe, {}, shell_env(desktop, scratch.path));
    ASSERT_TRUE(shell.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 60s)) << shell.output();
    ASSERT_TRUE(desktop.wait_window("Tessarind", 30s));
    ASSERT_EQ(live_engines(scratch.path).size(), 1u);

    shell.signal(SIGTERM);
    auto status = shell.wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << shell.output();
    EXPECT_TRUE(is_exit_zero(status)) << shell.output();
    EXPECT_EQ(count_lines(shell, "[tessarind] sidecar terminato"), 1) << shell.output();
    auto deadline = Clock::now() + 10s;
    while (!live_engines(scratch.path).empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(live_engines(scratch.path).empty()) << "the engine outlived the shell";
}

// WebKit's WebDriver server starts the shell for a session, passing its own environment on. Only the
// test variable in that environment lets the session drive the main window; a normal start refuses it.
TEST(Shell, LetsAWebDriverSessionDriveTheMainWindowOnlyWhenTheDriversEnvironmentAsksForIt) {
    require_runnable_tree();
    const fs::path driver_exe = "/usr/bin/WebKitWebDriver";
    ASSERT_TRUE(fs::exists(driver_exe)) << "install webkit2gtk-driver (make deps)";
    const std::string capabilities =
        nlohmann::json{{"capabilities",
                        {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", kExe.string()}, {"args", {"--automation"}}}}}}}}}
            .dump();

    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "TESSARIND_AUTOMATION=1" : "normal start");
        Scratch scratch;
        Desktop desktop;
        Env env = shell_env(desktop, scratch.path);
        env.push_back({"TESSARIND_AUTOMATION", asked ? "1" : ""});
        const int port = free_loopback_port();
        Process driver(driver_exe, {"--port=" + std::to_string(port)}, env);
        auto deadline = Clock::now() + 20s;
        while (!http_request(port, "GET", "/status", "", 5s) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);

        // In a normal start the window never becomes the session's: the request gets no session.
        auto created = http_request(port, "POST", "/session", capabilities, asked ? 90s : 20s);
        // The driver's output holds the shell's log lines: the shell did start and open its window.
        ASSERT_TRUE(driver.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 60s)) << driver.output();
        auto window = desktop.wait_window("Tessarind", 30s);
        ASSERT_TRUE(window) << driver.output();
        if (!asked) {
            EXPECT_TRUE(!created || created->status != 200) << (created ? created->body : std::string());
            EXPECT_EQ(driver.output().find("automazione"), std::string::npos) << driver.output();
            desktop.request_close(*window);
            EXPECT_TRUE(driver.wait_line_containing("sidecar terminato", 30s)) << driver.output();
        } else {
            ASSERT_TRUE(created) << driver.output();
            ASSERT_EQ(created->status, 200) << created->body << "\n" << driver.output();
            const std::string id = nlohmann::json::parse(created->body)["value"]["sessionId"];
            EXPECT_EQ(driver.wait_line_containing("automazione WebDriver consentita", 30s),
                      "[tessarind] automazione WebDriver consentita per la finestra principale");
            // The session drives the application's own window with its own page, not a window of its own.
            auto title = http_request(port, "GET", "/session/" + id + "/title", "", 30s);
            ASSERT_TRUE(title);
            EXPECT_EQ(nlohmann::json::parse(title->body)["value"], "Tessarind");
            auto url = http_request(port, "GET", "/session/" + id + "/url", "", 30s);
            ASSERT_TRUE(url);
            EXPECT_EQ(nlohmann::json::parse(url->body)["value"], "tessarind://localhost/index.html");
            EXPECT_EQ(desktop.windows_titled("Tessarind").size(), 1u);
            EXPECT_EQ(live_engines(scratch.path).size(), 1u);

            // Ending the session closes the window: the shell exits the usual way, stopping its engine.
            auto ended = http_request(port, "DELETE", "/session/" + id, "", 60s);
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->status, 200) << ended->body;
            EXPECT_TRUE(driver.wait_line_containing("sidecar terminato", 30s)) << driver.output();
        }
        // Whichever way the shell went, its engine goes with it.
        deadline = Clock::now() + 20s;
        while (!live_engines(scratch.path).empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(live_engines(scratch.path).empty()) << "an engine outlived the shell\n" << driver.output();
    }
}

// A copy of the executable in a folder without the engine, so start-up fails at its first check.
struct MissingEngine : ::testing::Test {
    Scratch scratch;
    fs::path exe;
    void SetUp() override {
        const fs::path dir = scratch.path / "app";
        fs::create_directories(dir);
        exe = dir / "tessarind";
        fs::copy_file(kExe, exe);
        fs::permissions(exe, fs::perms::owner_all);
        fs::create_symlink("/usr/bin/node", dir / "node");
    }
};

TEST_F(MissingEngine, ShowsTheFailureInTheEnvironmentLanguageAndKeepsRunningWithoutAWindow) {
    struct Case {
        std::string lang;
        std::string prefix;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"", "Impossibile avviare il motore locale (sidecar): ", "Tessarind \xE2\x80\x94 errore all'avvio"},
        {"it_IT.UTF-8", "Impossibile avviare il motore locale (sidecar): ", "Tessarind \xE2\x80\x94 errore all'avvio"},
        {"en_US.UTF-8", "Unable to start the local engine (sidecar): ", "Tessarind \xE2\x80\x94 startup error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("LANG=" + c.lang);
        Desktop desktop;
        Process shell(exe, {}, shell_env(desktop, scratch.path, c.lang));
        const std::string expected = "[tessarind] FATALE: " + c.prefix +
                                     "bundle backend assente: " + (exe.parent_path() / "resources/sidecar/server.mjs").string();
        auto line = shell.wait_line_containing("FATALE", 30s);
        ASSERT_TRUE(line) << shell.output();
        EXPECT_EQ(*line, expected);

        auto dialog = desktop.wait_window(c.title, 30s);
        ASSERT_TRUE(dialog) << "no failure dialog titled " << c.title;
        EXPECT_TRUE(desktop.windows_titled("Tessarind").empty());

        // Closing the dialog does not end the process.
        desktop.set_focus(*dialog);
        desktop.press_key("Return");
        auto deadline = Clock::now() + 10s;
        while (!desktop.windows_titled(c.title).empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(desktop.windows_titled(c.title).empty()) << "the dialog did not close";
        EXPECT_FALSE(shell.wait_exit(1500ms).has_value()) << "the shell ended after the dialog\n" << shell.output();
        EXPECT_TRUE(desktop.windows_titled("Tessarind").empty());
        // The speech model is provisioned whether or not an engine starts, so its folder may exist; nothing
        // else of the user's data is made before an engine exists.
        const fs::path data = scratch.path / "data/com.tessarind.desktop";
        if (fs::exists(data)) {
            for (const auto& entry : fs::directory_iterator(data))
                EXPECT_EQ(entry.path().filename().string(), "models") << "no data but the speech model's before the engine exists";
        }

        // Ended from outside it goes quietly: there is no engine to stop.
        shell.signal(SIGTERM);
        ASSERT_TRUE(shell.wait_exit(10s).has_value());
        EXPECT_EQ(shell.output().find("sidecar terminato"), std::string::npos);
    }
}

}  // namespace
