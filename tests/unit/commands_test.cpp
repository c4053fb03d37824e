/*
 * Runs the shell's command dispatch, startup and exit handling against FakeApp, whose lists of
 * windows, dialogs, tasks and focus calls the tests read back. Commands enter through
 * dispatch_command or route_command, and their answer is read from a RecordingReply. The base
 * fixture registers the state objects that this code looks up, so it has to run before any
 * command; the startup fixture adds a temporary program directory and a controlled environment.
 * Exit is tested with real child processes, and the healthy startup with a real loopback listener.
 * Log lines are compared as captured stderr, down to the newline.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "fakes.h"
#include "lib/commands.h"
#include "lib/context.h"
#include "lib/language.h"
#include "lib/startup.h"
#include "lib/state.h"
#include "lib/updates.h"
#include "update_fakes.h"

namespace fs = std::filesystem;
using namespace tessarind;
using tessarind::testing::FakeApp;
using tessarind::testing::RecordingReply;
using tessarind::testing::TempDir;
using nlohmann::json;

namespace {

struct AppFixture : ::testing::Test {
    FakeApp app;
    // Shared with the app, so a test can still change it after SetUp, as with build_error.
    std::shared_ptr<tessarind::testing::FakeUpdates> updates = std::make_shared<tessarind::testing::FakeUpdates>();
    void SetUp() override {
        app.manage(std::make_shared<SidecarState>());
        app.manage(std::make_shared<UiLang>());
        // The type is named so that the fake is registered as the interface and not under its own
        // class.
        app.manage<platform::UpdateServices>(updates);
    }
    std::string stored_lang() {
        auto& lang = app.state<UiLang>();
        // The returned copy is made while the lock is still held.
        std::lock_guard lock(lang.mutex);
        return lang.code;
    }
    // Calls as the local page of the window "main". The tests read the reply right after this
    // returns, without waiting, so a task that a command spawns has to be finished by then.
    std::shared_ptr<RecordingReply> call(const std::string& name, json args, bool* handled = nullptr) {
        auto reply = std::make_shared<RecordingReply>();
        bool h = dispatch_command(app, {name, std::move(args), "main", true}, reply);
        if (handled) *handled = h;
        return reply;
    }
};

TEST_F(AppFixture, SetUiLangStoresEnOnlyForExactlyEn) {
    // The closing "en" follows five cases that store "it", so it also proves that the language can
    // be switched back.
    const std::vector<std::pair<json, std::string>> cases = {
        {"en", "en"}, {"it", "it"}, {"EN", "it"}, {"en-US", "it"}, {"fr", "it"}, {"", "it"}, {"en", "en"},
    };
    for (const auto& [lang, expected] : cases) {
        auto reply = call("set_ui_lang", {{"lang", lang}});
        ASSERT_TRUE(reply->value.has_value()) << lang;
        EXPECT_TRUE(reply->value->is_null()) << lang;
        EXPECT_EQ(stored_lang(), expected) << lang;
    }
}

TEST_F(AppFixture, SetUiLangWithoutATextFailsAndKeepsTheValue) {
    // Starts from "en" because bad input that fell back to "it" would otherwise go unnoticed.
    call("set_ui_lang", {{"lang", "en"}});
    // Wrong type, null, missing key, key in the wrong case, arguments that are no object, and a
    // text wrapped in an array. The name still matches, so the call counts as handled and the
    // failure travels in the reply.
    for (const json& args : {json{{"lang", 1}}, json{{"lang", nullptr}}, json::object(), json{{"Lang", "it"}},
                             json::array(), json{{"lang", json::array({"it"})}}}) {
        bool handled = false;
        auto reply = call("set_ui_lang", args, &handled);
        EXPECT_TRUE(handled);
        ASSERT_TRUE(reply->error.has_value()) << args.dump();
        EXPECT_NE(reply->error->find("lang"), std::string::npos);
        EXPECT_EQ(stored_lang(), "en") << args.dump();
    }
}

TEST_F(AppFixture, CommandNamesMatchExactly) {
    for (const char* name : {"SET_UI_LANG", "set_ui_Lang", "set_ui_lan", "check_update", "Install_update", ""}) {
        // Starts as true, so the false expected below has to come from the dispatcher.
        bool handled = true;
        auto reply = call(name, {{"lang", "en"}}, &handled);
        EXPECT_FALSE(handled) << name;
    }
    // The calls above carried a valid language, so the untouched empty value shows that none of
    // them reached the real command.
    EXPECT_EQ(stored_lang(), "");

    // Routed without the dispatcher knowing it: the not-found error names the command.
    auto reply = std::make_shared<RecordingReply>();
    // This check returns nothing, which means admitted, so the error cannot be a refusal.
    route_command(app, [](auto, auto, auto) { return std::nullopt; }, {"SET_UI_LANG", json::object(), "main", true},
                  reply);
    ASSERT_TRUE(reply->error.has_value());
    EXPECT_EQ(*reply->error, "command SET_UI_LANG not found");
}

TEST_F(AppFixture, UpdateCommandsRunAsTasksAndFailClearly) {
    updates->build_error = "updater: no endpoint configured";
    int tasks = 0;
    for (const char* name : {"check_updates", "install_update"}) {
        bool handled = false;
        auto reply = call(name, json::object(), &handled);
        EXPECT_TRUE(handled);
        // One more task per command: 1 after check_updates, 2 after install_update. The failure
        // comes from inside the task, yet still reaches the reply.
        EXPECT_EQ(app.tasks_spawned, ++tasks) << name;
        ASSERT_TRUE(reply->error.has_value()) << name;
        EXPECT_EQ(*reply->error, "updater: no endpoint configured");
    }
}

TEST_F(AppFixture, GroupCommandsPassTheGrantBeforeTheyRun) {
    std::vector<std::tuple<std::string, std::string, bool>> asked;
    // Returning nothing admits the call, and a text refuses it and becomes the reply's error.
    // Command, window label and local flag must all fit here.
    AclCheck acl = [&](std::string_view key, std::string_view label, bool local) -> std::optional<std::string> {
        asked.emplace_back(std::string(key), std::string(label), local);
        if (key == "plugin:window|title" && label == "main" && local) return std::nullopt;
        return "Command " + std::string(key) + " not allowed by ACL";
    };

    auto admitted = std::make_shared<RecordingReply>();
    route_command(app, acl, {"plugin:window|title", json::object(), "main", true}, admitted);
    EXPECT_EQ(admitted->value, json("ran"));

    auto refused = std::make_shared<RecordingReply>();
    route_command(app, acl, {"plugin:window|set_focus", json::object(), "main", true}, refused);
    EXPECT_EQ(refused->error, "Command plugin:window|set_focus not allowed by ACL");

    // Same command and window as the admitted call; the local flag alone makes the difference.
    auto outside = std::make_shared<RecordingReply>();
    route_command(app, acl, {"plugin:window|title", json::object(), "main", false}, outside);
    EXPECT_EQ(outside->error, "Command plugin:window|title not allowed by ACL");
    // Three group commands were routed and one got through, so a refusal stops the call before the
    // group handler.
    EXPECT_EQ(app.group_calls.size(), 1u);

    // The program's own commands never ask the grant.
    asked.clear();
    auto own = std::make_shared<RecordingReply>();
    // The label "other" and a caller that is not local would both fail the check above, so success
    // means it was not consulted.
    route_command(app, acl, {"set_ui_lang", {{"lang", "en"}}, "other", false}, own);
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(own->value.has_value());
    EXPECT_EQ(stored_lang(), "en");
}

TEST_F(AppFixture, ExitKillsTheEngineAndLogsOnce) {
    // Thirty seconds keep the child alive well past the kill, so it cannot end by itself first.
    auto spawned = platform::spawn_process({"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(spawned.ok());
    // Read now, because the handle moves into the state on the next line. The event channel stays
    // with the spawn result and is read after the kill.
    const int pid = spawned.value().handle->pid();
    app.state<SidecarState>().handle = std::move(spawned.value().handle);

    ::testing::internal::CaptureStderr();
    handle_run_event(app, platform::RunEvent::ExitRequested);
    // Both events arrive in one shutdown, and the pair must give a single log line.
    handle_run_event(app, platform::RunEvent::Exit);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarind] sidecar terminato\n");

    // The engine is gone: its termination arrives on the channel as a SIGKILL.
    std::optional<platform::ProcessEvent> event;
    // Skips other events before the termination. A channel that closes without one leaves the
    // event empty, which the assertion below catches before it is dereferenced.
    while ((event = spawned.value().events->receive()) && event->kind != platform::ProcessEvent::Kind::Terminated) {
    }
    ASSERT_TRUE(event.has_value());
    // The status is in wait form, and its signal number means something only once WIFSIGNALED
    // holds. A sleep that ran to its end would show as a normal exit.
    EXPECT_TRUE(WIFSIGNALED(event->status) && WTERMSIG(event->status) == SIGKILL) << "pid " << pid;
}

TEST_F(AppFixture, ExitWithoutEngineLogsNothingAndWithADeadEngineStillLogs) {
    ::testing::internal::CaptureStderr();
    handle_run_event(app, platform::RunEvent::Exit);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    auto spawned = platform::spawn_process({"/bin/true", {}, {}});
    ASSERT_TRUE(spawned.ok());
    while (spawned.value().events->receive()) {
    }  // ended and reaped
    // The process is already gone, but its handle is still in the state; the log line depends on
    // the handle and not on a living process.
    app.state<SidecarState>().handle = std::move(spawned.value().handle);
    ::testing::internal::CaptureStderr();
    handle_run_event(app, platform::RunEvent::ExitRequested);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tessarind] sidecar terminato\n");
}

TEST_F(AppFixture, FocusGoesOnlyToTheMainWindow) {
    focus_main_window(app, {"tessarind", "--ignored"}, "/tmp");
    EXPECT_TRUE(app.focused.empty());
    // The first call found no window and left no focus entry. With "main" present, the second call
    // adds exactly one.
    app.windows.push_back({});
    app.windows.back().label = "main";
    focus_main_window(app, {}, "");
    EXPECT_EQ(app.focused, std::vector<std::string>{"main"});
}

TEST(EntryContextFailure, EndsWithStatus101AndSaysWhy) {
    // This style starts the test binary anew for each expected exit instead of running the body in
    // a plain fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second text of each pair is a regular expression over the whole of stderr, hence the
    // escaped dots. The thread error is printed as it is, the version error behind a prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unable to create thread with 8MiB stack", "^unable to create thread with 8MiB stack\n$"},
        {"invalid version: 0.6.x", "^contesto integrato dell'applicazione non creato: invalid version: 0\\.6\\.x\n$"},
    };
    for (const auto& [error, stderr_pattern] : cases) {
        EXPECT_EXIT(end_on_context_failure(error), ::testing::ExitedWithCode(101), stderr_pattern) << error;
    }
}

TEST(SingleInstanceNames, DerivedFromTheIdentifier) {
    auto names = single_instance_names("com.tessarind.desktop");
    EXPECT_EQ(names.bus_name, "com.tessarind.desktop.SingleInstance");
    EXPECT_EQ(names.object_path, "/com/tessarind/desktop");
    EXPECT_EQ(names.interface_name, "org.SingleInstance.DBus");
    EXPECT_EQ(names.method, "ExecuteCallback");
    // Dots become slashes and the hyphen an underscore, since D-Bus allows only letters, digits
    // and underscores in a path element.
    EXPECT_EQ(single_instance_names("org.my-app.x").object_path, "/org/my_app/x");
}

// Sets environment variables for one test and restores them afterwards.
struct ScopedEnv {
    // An empty optional records that the variable was unset, which differs from set to an empty
    // text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        // Undone backwards because a name can be saved more than once. If LANG was "de" and is
        // then cleared, cleared again and set to "en_US.UTF-8", the list holds "de", unset, unset.
        // Backwards ends on "de"; forwards would leave it unset.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
};

struct SetupFixture : AppFixture {
    TempDir tmp;
    // Declared after the directory and so destroyed before it: the old environment is back before
    // the temporary path goes away.
    ScopedEnv env;
    void SetUp() override {
        AppFixture::SetUp();
        app.exe_dir = *tmp / "exe";
        env.set("XDG_DATA_HOME", (*tmp / "data").string());
        // Cleared so that the locale of the machine cannot choose the language; LC_ALL, for one,
        // normally outranks the LANG that the tests set.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.set(v, std::nullopt);
    }
};

TEST_F(SetupFixture, MissingEngineShowsTheStartupDialogInTheEnvironmentLanguage) {
    const std::string script = (*tmp / "exe/resources/sidecar/server.mjs").string();
    for (const auto& [lang, texts] :
         {std::pair<std::optional<std::string>, const DialogTexts*>{std::nullopt, &DIALOG_TEXTS_IT},
          {"en_US.UTF-8", &DIALOG_TEXTS_EN}}) {
        env.set("LANG", lang);
        // Both rounds share one app, so the first round's dialog would break the count below.
        app.dialogs.clear();
        ::testing::internal::CaptureStderr();
        setup_app(app);
        std::string log = ::testing::internal::GetCapturedStderr();
        const std::string message = std::string(texts->engine_start_failed_prefix) + "bundle backend assente: " + script;
        EXPECT_EQ(log, "[tessarind] FATALE: " + message + "\n");
        ASSERT_EQ(app.dialogs.size(), 1u);
        EXPECT_EQ(app.dialogs[0].title, texts->startup_error_title);
        EXPECT_EQ(app.dialogs[0].message, message);
        EXPECT_EQ(app.dialogs[0].kind, platform::DialogKind::Error);
        EXPECT_FALSE(app.dialogs[0].buttons.has_value());
        EXPECT_TRUE(app.windows.empty());
        EXPECT_FALSE(app.state<SidecarState>().handle);
    }
}

TEST_F(SetupFixture, EngineThatNeverAnswersKeepsRunningAfterTheTimeoutDialog) {
    fs::create_directories(*tmp / "exe/resources/sidecar");
    // An empty file is enough to get past the missing-bundle error that the test above provokes.
    std::ofstream(*tmp / "exe/resources/sidecar/server.mjs") << "";
    env.set("LANG", "it_IT.UTF-8");
    HealthTiming timing;
    // Shortened so that the test need not sit through the usual waiting time.
    timing.limit = std::chrono::milliseconds(300);
    ::testing::internal::CaptureStderr();
    setup_app(app, timing);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[tessarind] FATALE: " + std::string(DIALOG_TEXTS_IT.engine_not_responding) + "\n");
    ASSERT_EQ(app.dialogs.size(), 1u);
    EXPECT_EQ(app.dialogs[0].title, DIALOG_TEXTS_IT.startup_error_title);
    EXPECT_TRUE(app.windows.empty());
    auto& sidecar = app.state<SidecarState>();
    ASSERT_TRUE(sidecar.handle) << "the engine stays in the state and is killed at exit";
    // No exit event is sent in this test, so the kill happens here; it also shows that the stored
    // handle still works.
    EXPECT_TRUE(sidecar.handle->kill());
}

// Answers every health probe with 200 on the port the shell handed to the engine.
class HealthyEngine {
public:
    explicit HealthyEngine(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // Binding and listening finish before the thread starts, so a probe can connect as soon as
        // the constructor returns. If either fails, accept fails too and the thread ends at once.
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
        thread_ = std::thread([this] {
            // Serves one connection at a time, closes it in the loop step, and ends when accept
            // fails.
            for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ::close(c)) {
                char buf[256];
                (void)::recv(c, buf, sizeof buf, 0);
                static const char reply[] = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n";
                (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
            }
        });
    }
    // On Linux the shutdown wakes the blocked accept, which ends the loop; without that the join
    // would wait forever. The join cannot be dropped, as destroying a running std::thread
    // terminates the program.
    ~HealthyEngine() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::thread thread_;
};

TEST_F(SetupFixture, HealthyEngineOpensTheMainWindowAndOnlyThenChecksForUpdates) {
    fs::create_directories(*tmp / "exe/resources/sidecar");
    std::ofstream(*tmp / "exe/resources/sidecar/server.mjs") << "";
    // Both cases have a healthy engine and differ only in whether the window can be built.
    struct Case {
        const char* name;
        std::optional<std::string> window_error;
        std::string log_after_healthy;
        int update_checks;
    };
    const std::vector<Case> cases = {
        {"window built", std::nullopt, "", 1},
        {"window refused", "no display", "[tessarind] finestra: no display\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app per case, so no window, handle or task count carries over; from the fixture's
        // app it takes just the program directory.
        FakeApp fresh;
        fresh.exe_dir = app.exe_dir;
        fresh.manage(std::make_shared<SidecarState>());
        fresh.manage(std::make_shared<UiLang>());
        auto no_release = std::make_shared<tessarind::testing::FakeUpdates>();
        fresh.manage<platform::UpdateServices>(no_release);
        fresh.window_error = c.window_error;
        std::unique_ptr<HealthyEngine> engine;
        std::string port;
        // The shell picks the port, and the test learns it from PORT in the spawn request.
        // Starting the listener inside this hook has it ready before the health probes begin.
        fresh.fake_processes.on_spawn = [&](const platform::SpawnRequest& request) {
            for (const auto& [name, value] : request.env)
                if (name == "PORT") port = value;
            engine = std::make_unique<HealthyEngine>(static_cast<std::uint16_t>(std::stoi(port)));
        };

        ::testing::internal::CaptureStderr();
        setup_app(fresh);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Checked first, so a port that could not be bound is reported as such and not as a
        // puzzling log mismatch.
        ASSERT_TRUE(engine && engine->listening()) << "port " << port;
        EXPECT_EQ(log, "[tessarind] sidecar sano su 127.0.0.1:" + port + "\n" + c.log_after_healthy);
        EXPECT_TRUE(fresh.dialogs.empty());
        EXPECT_EQ(fresh.tasks_spawned, c.update_checks) << "the update check starts only after the window";
        EXPECT_EQ(no_release->checks, c.update_checks);

        auto& sidecar = fresh.state<SidecarState>();
        ASSERT_TRUE(sidecar.handle) << "the engine handle is kept for the exit";
        sidecar.handle->kill();
        // Without a window there is nothing further to compare, so this case ends here.
        if (c.window_error) {
            EXPECT_TRUE(fresh.windows.empty());
            continue;
        }
        ASSERT_EQ(fresh.windows.size(), 1u);
        const auto& w = fresh.windows[0];
        EXPECT_EQ(w.label, "main");
        EXPECT_EQ(w.page, "index.html");
        EXPECT_EQ(w.title, "Tessarind");
        EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
        EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 680));
        ASSERT_EQ(w.init_scripts.size(), 1u);
        // The page must get the very port that the engine was given, and the flag below keeps the
        // address out of child frames.
        EXPECT_EQ(w.init_scripts[0].source, "window.__TESSARIND_API_BASE__ = 'http://127.0.0.1:" + port + "';");
        EXPECT_TRUE(w.init_scripts[0].main_frame_only);
    }
}

}  // namespace
