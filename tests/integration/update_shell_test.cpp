// The update flow in the real shell: a copy of the built tree on a private X server and session bus,
// its updater pointed at a local HTTPS server with a test CA and signing with a throwaway key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "update_world.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;
using nlohmann::json;

namespace {

// Set by the build. Its parent directory is the build output from which `make_tree` takes the Node
// runtime and the engine, and where `SetUp` looks for the engine first.
const fs::path kProbe = TESSARIND_UPDATE_PROBE_EXE;
const std::string kExeName = "tessarind-update-probe";
// Window titles by which the tests find the offer. The Italian one is expected when `env` gets no
// language, the English one with `en_US.UTF-8`.
const std::string kOfferIt = "Aggiornamento disponibile";
const std::string kOfferEn = "Update available";

// The runnable tree of the build, copied: the probe, a Node runtime beside it and the engine.
void make_tree(const fs::path& tree) {
    // The target must be fresh: `copy_file` throws when the destination exists, so a tree can't be
    // made twice in one place.
    const fs::path build = kProbe.parent_path();
    // Creates `tree` itself as well, which the copies below need as their parent.
    fs::create_directories(tree / "resources");
    fs::copy_file(kProbe, tree / kExeName);
    fs::permissions(tree / kExeName, fs::perms::owner_all);
    // A link to the system's node would point out of the tree, which no package may carry.
    std::ofstream(tree / "node") << "#!/bin/sh\nexec " << fs::canonical(build / "node").string() << " \"$@\"\n";
    // A file written through a stream has no execute bit. The temporary stream was closed at the
    // end of its statement, so the script is complete by now.
    fs::permissions(tree / "node", fs::perms::owner_all);
    fs::copy(build / "resources/sidecar", tree / "resources/sidecar", fs::copy_options::recursive);
}

std::vector<std::string> probe_reports(Process& p) {
    std::vector<std::string> out;
    for (const auto& l : p.lines())
        if (l.rfind("[tessarind] probe: ", 0) == 0) out.push_back(l.substr(19));
    return out;
}

// Waits for the probe's JSON line whose `step` matches and returns its `outcome`, or nullopt when
// none comes within `timeout`. Callers assert on the optional before they dereference it.
std::optional<json> wait_report(Process& p, const std::string& step, Clock::duration timeout) {
    auto line = p.wait_line(
        [&](const std::string& l) {
            // The prefix is 19 characters long, so `substr(19)` starts at the JSON text.
            if (l.rfind("[tessarind] probe: ", 0) != 0) return false;
            // Parsing without exceptions: a probe line that isn't JSON is passed over instead of
            // ending the wait with a throw.
            auto j = json::parse(l.substr(19), nullptr, false);
            return !j.is_discarded() && j.value("step", "") == step;
        },
        timeout);
    if (!line) return std::nullopt;
    // The predicate has already parsed this very line, so the throwing form of `parse` can be used
    // here.
    return json::parse(line->substr(19))["outcome"];
}

// Keeps, in output order, the lines that speak of an update plus the exact line for the end of the
// sidecar. An empty result means the updater was quiet; after an install the result is the
// sequence to check. The stem without its last letter matches singular and plural.
std::vector<std::string> update_lines(Process& p) {
    std::vector<std::string> out;
    for (const auto& l : p.lines())
        if (l.find("aggiornament") != std::string::npos || l == "[tessarind] sidecar terminato") out.push_back(l);
    return out;
}

struct UpdateShell : ::testing::Test {
    // Declared first because `world`, `app` and `next` are built from its path; it is also
    // destroyed last, after the server that serves files from below it.
    Scratch scratch;
    Desktop desktop;
    UpdateWorld world{scratch.path / "world"};
    // One level down in `opt`, so that the updater's `.tessarind.update-*` siblings land in a
    // directory that holds nothing else.
    fs::path app = scratch.path / "opt/tessarind";
    fs::path next = scratch.path / "next/tessarind";
    std::string signature;

    void SetUp() override {
        // A fatal failure in `SetUp` makes gtest skip the test body, so a missing engine shows as
        // this message and not as a copy error.
        ASSERT_TRUE(fs::exists(kProbe.parent_path() / "resources/sidecar/server.mjs"))
            << "no engine in the build: make engine";
        make_tree(app);
        make_tree(next);
        // The only difference between the two trees: its presence under `app` tells that the new
        // tree was installed. It has to be written before the package is made, or the archive
        // would lack it.
        std::ofstream(next / "resources/update-marker.txt") << "0.7.0";
        // Signed once for all tests. Each test then publishes its own manifest, which decides the
        // version and URL offered with this signature.
        signature = world.publish_package(next, "tessarind-0.7.0.tar.gz", "0.7.0");
    }

    // The environment that points a shell at this world. `steps` is a comma-separated list of
    // commands for the probe; without `pubkey` the shell gets the key that matches `signature`,
    // and passing another one makes a good package fail verification.
    Env env(const std::string& steps, const std::string& lang = "", std::optional<std::string> pubkey = {}) {
        Env e = shell_env(desktop, scratch.path, lang);
        e.emplace_back("TESSARIND_TEST_UPDATER_ENDPOINT", world.manifest_url());
        e.emplace_back("TESSARIND_TEST_UPDATER_PUBKEY", pubkey.value_or(world.pubkey()));
        e.emplace_back("TESSARIND_TEST_UPDATER_CA_FILE", world.ca_file().string());
        e.emplace_back("TESSARIND_TEST_UPDATE_STEPS", steps);
        return e;
    }
    std::string package_url() { return world.url("files/tessarind-0.7.0.tar.gz"); }
};

TEST_F(UpdateShell, TheWindowOpensWhileTheSpeechModelIsStillDownloading) {
    // Same version as the running program, so no offer window gets in the way.
    world.publish_manifest("0.6.0", package_url(), signature);
    std::ofstream(world.www() / "ggml-small-q5_1.bin", std::ios::binary) << std::string(200'000, 'm');
    Env e = env("check_updates");
    // A body that stops half-way: the download hangs for as long as the test runs.
    e.emplace_back("TESSARIND_TEST_MODEL_URL", world.url("stall/ggml-small-q5_1.bin"));
    e.emplace_back("TESSARIND_TEST_MODEL_SHA256", std::string(64, '0'));
    Process shell(app / kExeName, {}, e);
    ASSERT_TRUE(shell.wait_line_containing("[tessarind] download modello whisper (ggml-small-q5_1.bin, ~182MB)…", 90s))
        << shell.output();
    // The reply has to arrive while the model download is still hanging, which shows that the page
    // is up and answers commands without the model.
    auto check = wait_report(shell, "check_updates", 90s);
    ASSERT_TRUE(check) << shell.output();
    // The colon matters: the download line awaited above reads `modello whisper (`, so it doesn't
    // match this search.
    for (const auto& l : shell.lines()) EXPECT_EQ(l.find("modello whisper:"), std::string::npos) << l;
    // The unfinished body sits under the `.part` name, and the final name must not exist before
    // the download is whole.
    EXPECT_TRUE(fs::exists(scratch.path / "data/com.tessarind.desktop/models/ggml-small-q5_1.part"));
    EXPECT_FALSE(fs::exists(scratch.path / "data/com.tessarind.desktop/models/ggml-small-q5_1.bin"));
}

TEST_F(UpdateShell, NoReleaseIsQuietAndTheCommandsSaySo) {
    world.publish_manifest("0.6.0", package_url(), signature);
    Process shell(app / kExeName, {}, env("check_updates,install_update"));
    auto check = wait_report(shell, "check_updates", 90s);
    ASSERT_TRUE(check) << shell.output();
    // With nothing newer the check still succeeds: `ok` is true and the status carries the answer.
    EXPECT_EQ(*check, json({{"ok", true}, {"value", {{"status", "up_to_date"}}}}));
    auto install = wait_report(shell, "install_update", 30s);
    ASSERT_TRUE(install) << shell.output();
    // Installing with no release is not an error either; the reply is a null value, the same one
    // `run_refusals` expects for equal and lower versions.
    EXPECT_EQ(*install, json({{"ok", true}, {"value", nullptr}}));
    // Read after both replies are in, so the silence covers the check and the install command as
    // well as the start.
    EXPECT_TRUE(update_lines(shell).empty()) << shell.output();
    EXPECT_TRUE(desktop.windows_titled(kOfferIt).empty());
    EXPECT_TRUE(desktop.windows_titled(kOfferEn).empty());
}

TEST_F(UpdateShell, ANewerReleaseIsOfferedInTheInterfaceLanguageAndReportedOnRequest) {
    world.publish_manifest("0.7.0", package_url(), signature);
    // One pass per language, each with a shell of its own: an empty language must give the Italian
    // title, `en_US.UTF-8` the English one.
    for (const auto& [lang, title] : {std::pair{std::string(""), kOfferIt}, std::pair{std::string("en_US.UTF-8"), kOfferEn}}) {
        SCOPED_TRACE(lang);
        Process shell(app / kExeName, {}, env("check_updates", lang));
        auto offer = desktop.wait_window(title, 90s);
        ASSERT_TRUE(offer) << shell.output();
        // Logged for the offer made at start. The line for a check on request has `(su richiesta)`
        // before the colon, so neither search can be met by the other line.
        EXPECT_TRUE(shell.wait_line_containing("[tessarind] aggiornamento disponibile: 0.7.0", 30s)) << shell.output();
        auto check = wait_report(shell, "check_updates", 30s);
        ASSERT_TRUE(check) << shell.output();
        EXPECT_EQ(*check, json({{"ok", true}, {"value", {{"status", "available"}, {"version", "0.7.0"}}}}));
        EXPECT_TRUE(shell.wait_line_containing("[tessarind] aggiornamento disponibile (su richiesta): 0.7.0", 30s));
        EXPECT_FALSE(fs::exists(app / "resources/update-marker.txt")) << "a check installs nothing";

        // "Later" (Escape) installs nothing.
        desktop.set_focus(*offer);
        desktop.press_key("Escape");
        // The window closes some time after the key press, so poll for up to 10 seconds. The loop
        // itself never fails; the expectation after it decides.
        auto deadline = Clock::now() + 10s;
        while (!desktop.windows_titled(title).empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(desktop.windows_titled(title).empty());
        EXPECT_TRUE(shell.running());
        EXPECT_FALSE(fs::exists(app / "resources/update-marker.txt"));
    }
}

// The restarted program is the same process running the new tree, and it is the single instance.
void expect_restarted_into_new_tree(Process& shell, const fs::path& app, const Env& env) {
    // The first healthy line belongs to the original start, so only the second proves a restart.
    // The counter lives in the mutable lambda and goes up only on lines with the right prefix,
    // because `&&` stops before `++n` on the others.
    auto second_healthy = shell.wait_line(
        [n = 0](const std::string& l) mutable { return l.rfind("[tessarind] sidecar sano su", 0) == 0 && ++n == 2; }, 90s);
    // A fatal assertion in this helper leaves the helper only; the calling test goes on with its
    // next statement.
    ASSERT_TRUE(second_healthy) << "the program did not start again\n" << shell.output();
    EXPECT_TRUE(shell.running());
    EXPECT_TRUE(fs::exists(app / "resources/update-marker.txt")) << "the installed tree is the new one";
    struct stat running {}, installed {};
    // `/proc/<pid>/exe` leads to the file the process is really executing, even if its path now
    // names another file. Equal inodes under the original pid mean that the process replaced its
    // own image with the installed executable and did not start a child.
    ASSERT_EQ(::stat(("/proc/" + std::to_string(shell.pid()) + "/exe").c_str(), &running), 0);
    ASSERT_EQ(::stat((app / kExeName).c_str(), &installed), 0);
    EXPECT_EQ(running.st_ino, installed.st_ino) << "the same process id runs the installed executable";
    EXPECT_EQ(shell.output().find("istanza singola non garantita"), std::string::npos) << shell.output();
    // Started while the first shell is running and with the same environment: it must exit with 0
    // by itself and never mention a sidecar.
    Process second(app / kExeName, {}, env);
    auto status = second.wait_exit(30s);
    ASSERT_TRUE(status);
    // The exit code has a meaning only after a normal exit, hence `WIFEXITED` first.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second.output();
    EXPECT_EQ(second.output().find("sidecar"), std::string::npos) << "a second launch still hands over";
    EXPECT_FALSE(fs::exists(app.parent_path() / ".tessarind.update-new")) << "the old tree is removed";
    EXPECT_FALSE(fs::exists(app.parent_path() / ".tessarind.update-download"));
}

TEST_F(UpdateShell, InstallCommandDownloadsInstallsAndRestartsIntoTheNewTree) {
    world.publish_manifest("0.7.0", package_url(), signature);
    const Env e = env("install_update");
    Process shell(app / kExeName, {}, e);
    ASSERT_TRUE(shell.wait_line_containing("[tessarind] aggiornamento installato: riavvio", 120s)) << shell.output();
    expect_restarted_into_new_tree(shell, app, e);

    // Taken after the restart is confirmed, so the whole sequence of the install is in the output.
    const auto lines = update_lines(shell);
    const std::string size = std::to_string(fs::file_size(world.www() / "tessarind-0.7.0.tar.gz"));
    // The escaped bytes are the UTF-8 form of the ellipsis that ends the line.
    auto at = std::find(lines.begin(), lines.end(), "[tessarind] download aggiornamento 0.7.0 (su richiesta)\xE2\x80\xA6");
    ASSERT_NE(at, lines.end()) << shell.output();
    std::uint64_t sum = 0;
    // The colon right after `aggiornamento` separates the progress lines from the opening line,
    // which has the version there. The loop stops at the first line that isn't progress.
    for (++at; at != lines.end() && at->rfind("[tessarind] download aggiornamento: ", 0) == 0; ++at) {
        // 36 is the length of the prefix, which leaves text such as `1000/2500 byte`.
        const std::string numbers = at->substr(36);
        EXPECT_TRUE(numbers.ends_with("/" + size + " byte")) << *at;
        // `stoull` stops at the slash: `1000/2500 byte` adds 1000.
        sum += std::stoull(numbers);
    }
    // Chunks of 1000, 1000 and 500 add up to 2500. Running totals would give 1000 + 2000 + 2500
    // and fail here.
    EXPECT_EQ(std::to_string(sum), size) << "one line per chunk, each with its own size";
    // The iterator must be valid before it is dereferenced. From here the order is strict: the
    // installed line comes directly after the progress, the end of the sidecar directly after
    // that.
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at, "[tessarind] aggiornamento installato: riavvio");
    ASSERT_NE(++at, lines.end());
    EXPECT_EQ(*at, "[tessarind] sidecar terminato");
    EXPECT_TRUE(wait_report(shell, "install_update", 0s) == std::nullopt) << "a successful install sends no reply";
}

TEST_F(UpdateShell, ConfirmingTheOfferInstallsThatReleaseAndRestarts) {
    world.publish_manifest("0.7.0", package_url(), signature);
    // No probe steps: the install is driven only by the key press in the offer window.
    const Env e = env("");
    Process shell(app / kExeName, {}, e);
    auto offer = desktop.wait_window(kOfferIt, 90s);
    ASSERT_TRUE(offer) << shell.output();
    desktop.set_focus(*offer);
    desktop.press_key("Return");
    // In the install sequence this line follows the installed one, so the old program is about to
    // be replaced when the wait ends.
    ASSERT_TRUE(shell.wait_line_containing("[tessarind] sidecar terminato", 120s)) << shell.output();
    expect_restarted_into_new_tree(shell, app, e);
}

TEST_F(UpdateShell, ATamperedPackageAfterTheOfferShowsTheFailureDialogAndKeepsTheTree) {
    std::string body = read_text(world.www() / "tessarind-0.7.0.tar.gz");
    // Flips one bit in the middle. The size stays the same, so the download looks whole and the
    // signature has to catch the change.
    body[body.size() / 2] ^= 0x20;
    // A subdirectory lets the file keep its name, so it still agrees with the name in the signed
    // comment and only the content is wrong.
    fs::create_directories(world.www() / "tampered");
    std::ofstream(world.www() / "tampered/tessarind-0.7.0.tar.gz", std::ios::binary) << body;
    world.publish_manifest("0.7.0", world.url("files/tampered/tessarind-0.7.0.tar.gz"), signature);
    // Taken before the shell starts, so a change made at any time of the run would show.
    const auto before = tree_snapshot(app);
    Process shell(app / kExeName, {}, env(""));
    auto offer = desktop.wait_window(kOfferIt, 90s);
    ASSERT_TRUE(offer) << shell.output();
    desktop.set_focus(*offer);
    desktop.press_key("Return");
    EXPECT_TRUE(desktop.wait_window("Aggiornamento", 60s)) << shell.output();
    EXPECT_TRUE(shell.wait_line_containing(
        "[tessarind] installazione aggiornamento: signature: the package does not match its signature", 30s))
        << shell.output();
    EXPECT_TRUE(shell.running());
    EXPECT_EQ(tree_snapshot(app), before);
}

// Each refused install through the page's command: its failure text, and the tree as it was.
struct Refusal {
    const char* name;
    // Run before the shell starts; it publishes what that shell will find. Effects on the world
    // stay for the cases that follow.
    std::function<void(UpdateShell&)> arrange;
    // True gives the shell the public key of the second pair, while the packages are signed with
    // the first.
    bool other_key;
    json outcome_or_error_start;  // a reply value, or the start of the error text
};

// Runs the cases in order, each with a new shell on the same installed tree. Nothing is reset
// between them, so a case that leaves something lasting behind, such as a stopped server, belongs
// at the end of its list.
void run_refusals(UpdateShell& f, const std::vector<Refusal>& cases) {
    // One snapshot for all cases: a change made by an early case also fails the later ones.
    const auto before = tree_snapshot(f.app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(f);
        Process shell(f.app / kExeName, {},
                      f.env("install_update", "", c.other_key ? std::optional(f.world.other_pubkey()) : std::nullopt));
        auto outcome = wait_report(shell, "install_update", 120s);
        ASSERT_TRUE(outcome) << shell.output();
        // A string means that the command must fail with an error starting with it; anything else,
        // here null, is the value of a successful reply.
        if (c.outcome_or_error_start.is_string()) {
            ASSERT_EQ((*outcome)["ok"], false) << outcome->dump();
            // Only the start is compared, so a case can name just the stage, as `download: ` does,
            // and leave the details open.
            EXPECT_TRUE((*outcome)["error"].get<std::string>().starts_with(c.outcome_or_error_start.get<std::string>()))
                << outcome->dump();
        } else {
            EXPECT_EQ(*outcome, json({{"ok", true}, {"value", c.outcome_or_error_start}}));
        }
        EXPECT_EQ(tree_snapshot(f.app), before);
        EXPECT_FALSE(fs::exists(f.app.parent_path() / ".tessarind.update-download"));
        EXPECT_TRUE(shell.running());
        EXPECT_EQ(shell.output().find("aggiornamento installato"), std::string::npos);
    }
}

TEST_F(UpdateShell, RefusedPackagesLeaveTheInstalledTreeByteIdentical) {
    run_refusals(*this, {
        {"tampered package",
         [](UpdateShell& f) {
             std::string body = read_text(f.world.www() / "tessarind-0.7.0.tar.gz");
             body[body.size() / 3] ^= 0x01;
             fs::create_directories(f.world.www() / "tampered");
             std::ofstream(f.world.www() / "tampered/tessarind-0.7.0.tar.gz", std::ios::binary) << body;
             f.world.publish_manifest("0.7.0", f.world.url("files/tampered/tessarind-0.7.0.tar.gz"), f.signature);
         },
         false, "signature: the package does not match its signature"},
        {"an older signed package under a newer version",
         [](UpdateShell& f) {
             // Packs the installed tree as a properly signed 0.5.0. The signature itself verifies,
             // so the refusal must come from the version in the signed comment, which differs from
             // the manifest's 0.7.0.
             const std::string old = f.world.publish_package(f.app, "tessarind-0.5.0.tar.gz", "0.5.0");
             f.world.publish_manifest("0.7.0", f.world.url("files/tessarind-0.5.0.tar.gz"), old);
         },
         false, "signature: the package is not signed as version 0.7.0"},
        {"another key", [](UpdateShell& f) { f.world.publish_manifest("0.7.0", f.package_url(), f.signature); }, true,
         "signature: made with another key"},
        {"truncated download",
         [](UpdateShell& f) {
             // The `short` route ends the body early, so the failure belongs to the download stage
             // and the signature is not reached.
             f.world.publish_manifest("0.7.0", f.world.url("short/tessarind-0.7.0.tar.gz"), f.signature);
         },
         false, "download: "},
        {"unwritable install location",
         [](UpdateShell& f) {
             f.world.publish_manifest("0.7.0", f.package_url(), f.signature);
             // A plain file where the installer wants to create its staging directory. No case
             // here removes it, so this one comes last.
             std::ofstream(f.app.parent_path() / ".tessarind.update-new") << "in the way";
         },
         false, "install: cannot create "},
    });
}

// Equal and lower versions expect a null reply and not an error; a broken manifest and an
// unreachable server are reported as manifest errors. Stopping the server can't be undone, so that
// case is the last.
TEST_F(UpdateShell, UnusableManifestsAndOldVersionsInstallNothing) {
    run_refusals(*this, {
        {"bad manifest", [](UpdateShell& f) { f.world.publish_raw_manifest("{\"version\":"); }, false,
         "manifest: not valid JSON"},
        {"same version", [](UpdateShell& f) { f.world.publish_manifest("0.6.0", f.package_url(), f.signature); },
         false, nullptr},
        {"lower version", [](UpdateShell& f) { f.world.publish_manifest("0.5.9", f.package_url(), f.signature); },
         false, nullptr},
        {"server down", [](UpdateShell& f) { f.world.stop_server(); }, false, "manifest: "},
    });
}

}  // namespace
