// The policy, hashes and grant in the real window: the shell with the real
// page under Xvfb, on a private session bus, with a temporary data folder.
// The probe executable inserts one script into the page; it tries what the
// policy must admit or refuse and prints a report, checked case by case here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; run_probe() walks the array to build the child's
// environment.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted from the moment the child was spawned, so the start of the X server and of the bus uses
// up part of it.
constexpr auto kReportDeadline = std::chrono::seconds(150);

// The outcome of one launch. An empty error means that report holds parsed JSON; otherwise error
// gives the reason, and output keeps the complete stdout lines read until then.
struct ProbeRun {
    json report;
    std::string error;  // why no report came
    std::string output;
};

// Ends the whole process group, since the spawned program may be a wrapper with the probe below
// it. The negative pid addresses the group, which works only because run_probe() made the child a
// group leader. After SIGTERM the leader gets 100 polls of 100 ms, about 10 s, before SIGKILL;
// either way it is reaped here.
void stop_group(pid_t pid) {
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL);  // anything left in the group
            return;
        }
        ::usleep(100 * 1000);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Launches the probe once and reads its stdout line by line until the tagged report, the end of
// the pipe or the deadline. Failures come back in error instead of being thrown, so that the
// fixture can show them together with the output.
ProbeRun run_probe() {
    ProbeRun run;
    const fs::path probe = TESSARIND_PROBE_EXE;
    const fs::path resources = probe.parent_path() / "resources" / "sidecar" / "server.mjs";
    if (!fs::exists(resources) || !fs::exists(probe.parent_path() / "node")) {
        run.error = "the engine is not built beside " + probe.string() + " (run make engine first)";
        return run;
    }

    char tmpl[] = "/tmp/tessarind-webview-XXXXXX";
    // mkdtemp fills in the X characters in place and returns a pointer into tmpl, so tmp stays
    // valid only as long as that array.
    const char* tmp = ::mkdtemp(tmpl);
    if (!tmp) {
        run.error = "mkdtemp failed";
        return run;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind(x, 0) == 0 is a prefix test. The inherited entries are dropped before the new ones
        // are added, because a name that appears twice would leave it open which value the child
        // sees.
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_CACHE_HOME=", 0) == 0 ||
            entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(fs::path(tmp) / dir);
    env.push_back(std::string("XDG_DATA_HOME=") + tmp + "/data");
    env.push_back(std::string("XDG_CACHE_HOME=") + tmp + "/cache");
    env.push_back(std::string("XDG_CONFIG_HOME=") + tmp + "/config");

    std::vector<std::string> args;
    const char* display = std::getenv("DISPLAY");
    // Without a display the full command becomes xvfb-run -a -s "-screen 0 1600x1000x24"
    // dbus-run-session -- <probe>; with one it starts at dbus-run-session.
    if (!display || !*display) args = {"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24"};
    // A bus of its own: another instance on the caller's bus would take this launch over.
    for (const char* a : {"dbus-run-session", "--"}) args.emplace_back(a);
    args.push_back(probe.string());

    // These arrays only point into the strings of args and env, so neither vector may change
    // between here and the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) {
        run.error = "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout goes into the pipe. The child's stderr stays that of the test and never reaches
    // run.output.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group whose id is its own pid, as stop_group()
    // needs; the test itself stays outside that group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    // posix_spawnp returns the error number itself, which is why strerror gets rc and not errno.
    if (rc != 0) {
        ::close(out[0]);
        run.error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + kReportDeadline;
    std::string pending;
    bool open = true;
    while (open && run.report.is_null() && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out[0], POLLIN, 0};
        // The short wait brings the loop back to its deadline check four times a second, even when
        // the probe prints nothing.
        if (::poll(&pfd, 1, 250) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            open = false;
            break;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t lf;
        // A read may end in the middle of a line, so the rest waits in pending. If "PROBE_REP"
        // arrives first and "ORT {}" with its line feed later, the tag is still found in one
        // piece.
        while ((lf = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            run.output += line + "\n";
            constexpr std::string_view tag = "PROBE_REPORT ";
            // With exceptions turned off, malformed JSON yields a discarded value. That value is
            // not null, so it ends the outer loop too and is told apart below.
            if (line.rfind(tag, 0) == 0) run.report = json::parse(line.substr(tag.size()), nullptr, false);
        }
    }
    // The processes must be gone before their data folder is removed, or they could still write
    // into it.
    stop_group(pid);
    ::close(out[0]);
    fs::remove_all(tmp);
    if (run.report.is_null()) run.error = open ? "no report within the deadline" : "the probe ended without a report";
    else if (run.report.is_discarded()) run.error = "unreadable report";
    return run;
}

// Starting the real window is slow, so the suite launches the probe once and its tests only read
// the shared report. They do not depend on their order.
class RealWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { run_ = new ProbeRun(run_probe()); }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can use report()
        // without checking that it exists.
        ASSERT_TRUE(run_->error.empty()) << run_->error << "\nprobe output:\n" << run_->output;
        ASSERT_FALSE(report().contains("failed")) << report().dump(2);
    }
    static const json& report() { return run_->report; }

    // Both prefixes must match in the same violation. A prefix is enough because browsers may name
    // the narrower directive: "script-src" also accepts "script-src-elem".
    static bool violated(std::string_view directive_prefix, std::string_view blocked_prefix) {
        for (const auto& v : report().at("violations")) {
            const std::string d = v.value("directive", ""), b = v.value("blocked", "");
            if (d.rfind(directive_prefix, 0) == 0 && b.rfind(blocked_prefix, 0) == 0) return true;
        }
        return false;
    }
    // Returns the first match, or null when there is none. Calling value() on null throws, so an
    // entry missing from the report fails the test instead of passing unnoticed.
    static json find_by(const char* list, const char* field, std::string_view value) {
        for (const auto& item : report().at(list))
            if (item.value(field, "") == value) return item;
        return json();
    }

    // Static because gtest builds a new fixture object for each test, while the run has to outlast
    // them all.
    static ProbeRun* run_;
};
ProbeRun* RealWindow::run_ = nullptr;

}  // namespace

TEST_F(RealWindow, PageShellInlineScriptRunsOnlyWithItsHash) {
    EXPECT_TRUE(report().at("themeScriptFound").get<bool>());
    // Stored light theme applied by the page shell's own script before anything else.
    EXPECT_EQ(report().at("themeAttribute"), "chiaro");
    EXPECT_TRUE(report().at("reinsertedThemeRan").get<bool>()) << "the hashed text runs wherever it is inserted";
    EXPECT_FALSE(report().at("alteredThemeRan").get<bool>()) << "one added blank must break the hash";
    EXPECT_FALSE(report().at("unhashedRan").get<bool>()) << "an inline script without a hash ran";
    EXPECT_TRUE(violated("script-src", "inline")) << report().at("violations").dump(2);
    EXPECT_EQ(report().at("evalResult"), 42) << "generated code must be allowed";
}

TEST_F(RealWindow, ConnectionsOnlyToLoopbackHttp) {
    const std::string base = report().at("apiBase");
    ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
    const std::string port = base.substr(base.rfind(':') + 1);

    const json engine = find_by("fetches", "url", base + "/healthz");
    EXPECT_EQ(engine.value("outcome", ""), "reply") << engine.dump();
    EXPECT_EQ(engine.value("status", 0), 200) << engine.dump();
    EXPECT_FALSE(violated("connect-src", "http://127.0.0.1")) << report().at("violations").dump(2);
    EXPECT_FALSE(violated("connect-src", "http://localhost")) << report().at("violations").dump(2);
    // Refused by the policy, not by the network.
    EXPECT_TRUE(violated("connect-src", "http://example.invalid")) << report().at("violations").dump(2);
    // The loopback sources also match https (the policy's scheme upgrade), but nothing answers there.
    EXPECT_EQ(find_by("fetches", "url", "https://127.0.0.1:" + port + "/healthz").value("outcome", ""), "error");
    // The outcome "error" alone would also fit a name that does not resolve; the violation checked
    // above is what ties it to the policy.
    EXPECT_EQ(find_by("fetches", "url", "http://example.invalid/").value("outcome", ""), "error");
}

TEST_F(RealWindow, ImagesFromThePageDataAndBlobOnly) {
    const auto& images = report().at("images");
    // Must be fatal, since indexing a const json array past its end is undefined.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].value("outcome", ""), "loaded") << "data: image";
    EXPECT_EQ(images[1].value("outcome", ""), "loaded") << "blob: image";
    EXPECT_EQ(images[2].value("outcome", ""), "error") << "outside image";
    EXPECT_TRUE(violated("img-src", "http://example.invalid")) << report().at("violations").dump(2);
}

TEST_F(RealWindow, PagesCannotBeFramed) {
    // The message path from the framed page's script works when it is not framed.
    EXPECT_TRUE(report().at("frameControl").get<bool>());
    for (const char* src : {"/__probe/framed.html", "/index.html"}) {
        const json frame = find_by("frames", "src", src);
        // The defaults are the failing values, so a frame entry that lacks a field does not count
        // as refused.
        EXPECT_FALSE(frame.value("ran", true)) << src << " ran inside a frame";
        EXPECT_FALSE(frame.value("shown", true)) << src << " was shown inside a frame";
    }
}

TEST_F(RealWindow, CommandsFollowTheGrant) {
    EXPECT_TRUE(report().at("shellObject").get<bool>());
    for (const char* key : {"plugin:window|set_focus", "plugin:updater|check", "plugin:shell|execute"}) {
        const json call = find_by("invokes", "name", key);
        EXPECT_EQ(call.value("outcome", ""), "rejected") << call.dump();
        EXPECT_TRUE(call.value("isError", false)) << call.dump();
        // The exact text matters: a command that is unknown or fails for another reason is
        // rejected as well, but with a different message.
        EXPECT_EQ(call.value("message", ""), "Command " + std::string(key) + " not allowed by ACL");
    }
    const json title = find_by("invokes", "name", "plugin:window|title");
    // Only the refusal by the grant is ruled out here; the test leaves open whether the call
    // itself succeeds.
    EXPECT_NE(title.value("message", ""), "Command plugin:window|title not allowed by ACL") << title.dump();
    const json lang = find_by("invokes", "name", "set_ui_lang");
    EXPECT_EQ(lang.value("outcome", ""), "resolved") << lang.dump();
    EXPECT_TRUE(lang.at("value").is_null()) << lang.dump();
}
