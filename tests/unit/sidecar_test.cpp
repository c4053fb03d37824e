/*
 * Follows the start of the backend engine from choosing the data folder, through building the
 * environment and finding the speech tool, to spawning node and logging its output. The pieces are
 * tested alone first, then start_sidecar is run as a whole against a FakeApp that records what was
 * looked up and spawned. Folders and files are real but live in a temporary folder per test. The
 * failure tests also fix the order of steps: script check, data folders, program lookup, spawn.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fakes.h"
#include "lib/engine.h"
#include "platform/result.h"

namespace fs = std::filesystem;
using namespace tessarind;
using tessarind::testing::env_of;
using tessarind::testing::FakeApp;
using tessarind::testing::TempDir;

namespace {

// Creates missing parent folders too, so a test can name a deep path in one call.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// The marker for a missing name keeps an absent variable distinct from one set to an empty value.
std::string value_of(const EnvVars& vars, const std::string& name) {
    for (const auto& [k, v] : vars)
        if (k == name) return v;
    return "<unset>";
}

// Stands for an account lookup that fails; its message has to reach the caller unchanged.
platform::Result<fs::path> no_account() { return platform::fail("unknown path"); }

TEST(AppDataDir, FollowsXdgDataHomeOnlyWhenAbsolute) {
    // Differs from both HOME and XDG values in the table, so the result shows which source was
    // used.
    auto account = [] { return platform::Result<fs::path>(fs::path("/home/acct")); };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string expected;
    };
    // The sources are tried in the order XDG_DATA_HOME, HOME, account. A relative or empty XDG
    // value is passed over: "rel/x" with HOME "/home/u" ends in "/home/u/.local/share".
    const std::vector<Case> cases = {
        {"absolute XDG", {{"XDG_DATA_HOME", "/tmp/x"}, {"HOME", "/home/u"}}, "/tmp/x/com.tessarind.desktop"},
        {"relative XDG ignored", {{"XDG_DATA_HOME", "rel/x"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.tessarind.desktop"},
        {"empty XDG ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.tessarind.desktop"},
        {"empty HOME uses the account", {{"HOME", ""}}, "/home/acct/.local/share/com.tessarind.desktop"},
        {"no HOME uses the account", {}, "/home/acct/.local/share/com.tessarind.desktop"},
    };
    for (const auto& c : cases) {
        auto dir = app_data_dir(env_of(c.env), account);
        ASSERT_TRUE(dir.ok()) << c.name;
        EXPECT_EQ(dir.value(), fs::path(c.expected)) << c.name;
    }
    // The relative XDG value is ignored and HOME is absent, so only the failing account lookup is
    // left.
    auto none = app_data_dir(env_of({{"XDG_DATA_HOME", "rel"}}), no_account);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "unknown path");
}

TEST(EngineEnvironment, ElevenVariablesInOrderWithToolFallbacks) {
    TempDir tmp;
    const fs::path res = *tmp / "resources", data = "/d/com.tessarind.desktop";
    // The resources folder does not exist yet and no speech tool is passed, so all three tool
    // variables must fall back to bare program names.
    auto vars = engine_environment(32123, res, data, std::nullopt);
    std::vector<std::string> names;
    for (const auto& [k, _] : vars) names.push_back(k);
    // The vector comparison fixes the order as well as the set of names; a new variable has to be
    // added here at its exact place.
    EXPECT_EQ(names, (std::vector<std::string>{"PORT", "HOST", "NODE_ENV", "TESSARIND_SIDECAR", "SQLITE_PATH",
                                               "MEDIA_STORAGE_DIR", "MIGRATIONS_DIR", "WHISPER_BIN",
                                               "WHISPER_MODEL", "FFMPEG_BIN", "FFPROBE_BIN"}));
    EXPECT_EQ(value_of(vars, "PORT"), "32123");
    EXPECT_EQ(value_of(vars, "HOST"), "127.0.0.1");
    EXPECT_EQ(value_of(vars, "NODE_ENV"), "production");
    EXPECT_EQ(value_of(vars, "TESSARIND_SIDECAR"), "1");
    EXPECT_EQ(value_of(vars, "SQLITE_PATH"), "/d/com.tessarind.desktop/db/tessarind.db");
    EXPECT_EQ(value_of(vars, "MEDIA_STORAGE_DIR"), "/d/com.tessarind.desktop/media");
    EXPECT_EQ(value_of(vars, "MIGRATIONS_DIR"), (res / "sidecar/migrations").string());
    EXPECT_EQ(value_of(vars, "WHISPER_BIN"), "whisper-cli");
    EXPECT_EQ(value_of(vars, "WHISPER_MODEL"), "/d/com.tessarind.desktop/models/ggml-small-q5_1.bin");
    EXPECT_EQ(value_of(vars, "FFMPEG_BIN"), "ffmpeg");
    EXPECT_EQ(value_of(vars, "FFPROBE_BIN"), "ffprobe");

    // Only ffprobe shipped: each tool is decided on its own; a folder counts as existing too.
    fs::create_directories(res / "ffmpeg/ffprobe");
    // The second call gives a found speech tool, which must be used as it is, and sees only
    // ffprobe on disk, so ffmpeg keeps its bare name.
    vars = engine_environment(7, res, data, fs::path("/w/whisper-cli"));
    EXPECT_EQ(value_of(vars, "PORT"), "7");
    EXPECT_EQ(value_of(vars, "FFMPEG_BIN"), "ffmpeg");
    EXPECT_EQ(value_of(vars, "FFPROBE_BIN"), (res / "ffmpeg/ffprobe").string());
    EXPECT_EQ(value_of(vars, "WHISPER_BIN"), "/w/whisper-cli");
}

TEST(EngineEnvironment, NonUtf8PathBytesBecomeReplacementCharacters) {
    auto vars = engine_environment(1, "/r", fs::path("/d/\xff"), std::nullopt);
    // A lone FF byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the rest of the path
    // is untouched.
    EXPECT_EQ(value_of(vars, "MEDIA_STORAGE_DIR"), "/d/\xEF\xBF\xBD/media");
}

TEST(FindWhisperCli, SearchOrder) {
    TempDir tmp;
    const fs::path root = *tmp / "whisper";
    // The folder has not been created yet; that means "not found" and is not an error.
    EXPECT_FALSE(find_whisper_cli(root).has_value()) << "missing root";

    // A file directly in the root beats one in a subfolder, whatever the listing order.
    touch(root / "bin/whisper-cli");
    touch(root / "whisper-cli");
    EXPECT_EQ(find_whisper_cli(root), root / "whisper-cli");

    // A folder named whisper-cli is searched, not chosen.
    fs::remove(root / "whisper-cli");
    // The other copy must go as well, or the search could still find it and hide whether the
    // folder is entered.
    fs::remove_all(root / "bin");
    touch(root / "whisper-cli/build/whisper-cli");
    EXPECT_EQ(find_whisper_cli(root), root / "whisper-cli/build/whisper-cli");
}

TEST(FindWhisperCli, FollowsLinksToFoldersAndEndsOnLoops) {
    TempDir tmp;
    const fs::path root = *tmp / "whisper";
    fs::create_directories(root / "a");
    // Both links make endlessly long paths such as a/self/self, so the search has to notice
    // folders it has already entered.
    fs::create_directory_symlink(root, root / "a/up");   // leads back to an ancestor
    fs::create_directory_symlink(root / "a", root / "a/self");
    EXPECT_FALSE(find_whisper_cli(root).has_value());

    touch(*tmp / "elsewhere/whisper-cli");
    fs::create_directory_symlink(*tmp / "elsewhere", root / "a/linked");
    // The loops are still in place while the real file is found, and the result runs through the
    // link instead of naming its target.
    EXPECT_EQ(find_whisper_cli(root), root / "a/linked/whisper-cli");
}

// Each test gets its own folder and fake app. Resources sit beside the pretend executable and data
// goes below XDG_DATA_HOME.
struct SidecarFixture : ::testing::Test {
    TempDir tmp;
    FakeApp app;
    fs::path res() const { return *tmp / "exe/resources"; }
    fs::path data() const { return *tmp / "data/com.tessarind.desktop"; }
    std::function<std::optional<std::string>(const std::string&)> env() const {
        // HOME points nowhere on purpose: if the XDG value were ignored, the checks on data()
        // would fail.
        return env_of({{"XDG_DATA_HOME", (*tmp / "data").string()}, {"HOME", "/nonexistent"}});
    }
    // The location is set here because it depends on the temporary folder; without it the fake app
    // would not look where res() points.
    void SetUp() override { app.exe_dir = *tmp / "exe"; }
};

TEST_F(SidecarFixture, MissingEntryScriptFailsBeforeAnyDataFolder) {
    auto started = start_sidecar(app, 4000, env());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "bundle backend assente: " + (res() / "sidecar/server.mjs").string());
    // A missing script must leave no trace on disk, and the program lookup must not have run
    // either.
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_FALSE(app.fake_processes.resolved);
}

TEST_F(SidecarFixture, FolderThatCannotBeCreatedFailsBeforeTheEngineIsLookedUp) {
    touch(res() / "sidecar/server.mjs");
    fs::create_directories(data());
    touch(data() / "media");  // a file where the folder should be
    auto started = start_sidecar(app, 4000, env());
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().starts_with("creazione media: ")) << started.error();
    // This shows where the work stopped: db was made, media failed because a file has its name,
    // and models was not reached.
    EXPECT_TRUE(fs::is_directory(data() / "db"));
    EXPECT_FALSE(fs::exists(data() / "models"));
    EXPECT_FALSE(app.fake_processes.resolved);
}

TEST_F(SidecarFixture, LookupAndSpawnFailuresCarryTheirStepWord) {
    touch(res() / "sidecar/server.mjs");
    app.fake_processes.resolve_error = "no node here";
    auto started = start_sidecar(app, 4000, env());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "risoluzione sidecar node: no node here");

    // The same app is used again with the lookup repaired, so the second start gets one step
    // further and fails in the spawn.
    app.fake_processes.resolve_error.reset();
    app.fake_processes.spawn_error = "Permission denied";
    started = start_sidecar(app, 4000, env());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "spawn: Permission denied");
}

TEST_F(SidecarFixture, StartsNodeWithTheScriptAndTheEnvironment) {
    touch(res() / "sidecar/server.mjs");
    touch(res() / "whisper/whisper-cli");
    auto started = start_sidecar(app, 32123, env());
    ASSERT_TRUE(started.ok()) << started.error();
    for (const char* dir : {"db", "media", "models"}) EXPECT_TRUE(fs::is_directory(data() / dir)) << dir;
    // Must hold before element 0 is read below.
    ASSERT_EQ(app.fake_processes.spawned.size(), 1u);
    const auto& request = app.fake_processes.spawned[0];
    EXPECT_EQ(request.program, fs::path("/fake/bin/node"));
    // The script path is the only argument; everything else reaches the engine through its
    // environment.
    EXPECT_EQ(request.args, std::vector<fs::path>{res() / "sidecar/server.mjs"});
    EXPECT_EQ(value_of(request.env, "PORT"), "32123");
    EXPECT_EQ(value_of(request.env, "SQLITE_PATH"), (data() / "db/tessarind.db").string());
    // The tool placed in the resources folder above must be found and passed on with its full
    // path.
    EXPECT_EQ(value_of(request.env, "WHISPER_BIN"), (res() / "whisper/whisper-cli").string());
    started.value()->kill();
}

TEST(ForwardEngineOutput, LogsEveryLineWithReplacementCharacters) {
    auto channel = std::make_shared<platform::EventChannel>();
    using K = platform::ProcessEvent::Kind;
    channel->push({K::Stdout, "ready", 0});
    channel->push({K::Stderr, "bad \xff byte", 0});
    // Only the two output kinds are logged; this event and the termination must leave nothing in
    // the captured text.
    channel->push({K::Error, "ignored", 0});
    channel->push({K::Terminated, "", 9});
    // Everything is queued and the channel closed before forwarding starts, because the call below
    // runs on this same thread and nobody else could end the channel.
    channel->close();
    ::testing::internal::CaptureStderr();
    forward_engine_output(channel);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[tessarind] backend: ready\n[tessarind] backend: bad \xEF\xBF\xBD byte\n");
}

}  // namespace
