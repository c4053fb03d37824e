/*
 * Runs real child processes and real files to pin down the platform layer: spawning and the events
 * that follow, finding a program beside the executable, and the rules for outside links and
 * download names. The process tests share one pattern: spawn, drain the event channel to its end,
 * then look at the collected lines and the wait status. The checks on links and suggested names
 * are plain tables, while the download path checks build up a folder step by step, so their order
 * matters.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "fakes.h"
#include "platform/child_process.h"
#include "platform/uri_rules.h"

namespace fs = std::filesystem;
using namespace tessarind::platform;
using tessarind::testing::TempDir;

namespace {

// Returns only when receive gives an empty result, so the tests that call it also check that the
// channel ends once the child is gone.
std::vector<ProcessEvent> drain(EventChannel& channel) {
    std::vector<ProcessEvent> events;
    while (auto e = channel.receive()) events.push_back(*e);
    return events;
}

TEST(ChildProcess, LinesOfBothStreamsEnvironmentAndTermination) {
    ::setenv("TESSARIND_TEST_INHERITED", "kept", 1);
    ::setenv("TESSARIND_TEST_OVERRIDDEN", "old", 1);
    // The request's variables are laid over the inherited ones: the first is kept, the second
    // replaced and EXTRA added, which makes the first line "kept new x".
    auto spawned = spawn_process(
        {"/bin/sh",
         {"-c", "echo \"$TESSARIND_TEST_INHERITED $TESSARIND_TEST_OVERRIDDEN $EXTRA\"; echo err >&2; "
                "printf 'two\\nlines'; exit 3"},
         {{"TESSARIND_TEST_OVERRIDDEN", "new"}, {"EXTRA", "x"}}});
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    std::vector<std::string> out, err;
    std::optional<int> status;
    // Events are sorted by stream because the order between the two pipes is not fixed; only the
    // order within one stream is compared.
    for (const auto& e : drain(*spawned.value().events)) {
        if (e.kind == ProcessEvent::Kind::Stdout) out.push_back(e.bytes);
        if (e.kind == ProcessEvent::Kind::Stderr) err.push_back(e.bytes);
        if (e.kind == ProcessEvent::Kind::Terminated) status = e.status;
    }
    // The last printf ends without a newline, and its "lines" must still arrive as a line of its
    // own.
    EXPECT_EQ(out, (std::vector<std::string>{"kept new x", "two", "lines"}));
    EXPECT_EQ(err, std::vector<std::string>{"err"});
    ASSERT_TRUE(status.has_value());
    // The event carries the raw wait status, not the exit code, so it has to be taken apart with
    // the wait macros.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);
    // Once a child is reaped the system may give its number to another process, so a late kill
    // must refuse instead of signalling.
    EXPECT_FALSE(spawned.value().handle->kill()) << "a reaped child is never signalled";
}

TEST(ChildProcess, EndIsReportedEvenWhileADescendantKeepsTheOutputOpen) {
    // The shell leaves a child behind that holds its output pipes for far longer than the test,
    // and names it on its error stream so the test can end exactly that process.
    auto spawned = spawn_process({"/bin/sh", {"-c", "echo last words; sleep 300 & echo \"$!\" >&2; exit 4"}, {}});
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    std::vector<std::string> out, err;
    std::optional<int> status;
    for (const auto& e : drain(*spawned.value().events)) {
        if (e.kind == ProcessEvent::Kind::Stdout) out.push_back(e.bytes);
        if (e.kind == ProcessEvent::Kind::Stderr) err.push_back(e.bytes);
        if (e.kind == ProcessEvent::Kind::Terminated) status = e.status;
    }
    // Stops the test here unless there is exactly one line, since the next step reads err[0] as a
    // process number.
    ASSERT_EQ(err.size(), 1u);
    const pid_t descendant = static_cast<pid_t>(std::stol(err[0]));
    // kill treats 0 and negative numbers as process groups or as every reachable process, so only
    // a real number may go on.
    ASSERT_GT(descendant, 1);
    // This is both check and cleanup: a result of 0 shows the process still existed, and the
    // signal ends its long sleep.
    EXPECT_EQ(::kill(descendant, SIGKILL), 0) << "the descendant still runs when its parent's end is reported";
    EXPECT_EQ(out, std::vector<std::string>{"last words"});
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 4);
}

TEST(ChildProcess, DroppingTheHandleLeavesTheProcessRunning) {
    auto spawned = spawn_process({"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(spawned.ok());
    // The number is copied out first because the handle is gone after the reset.
    int pid = spawned.value().handle->pid();
    spawned.value().handle.reset();
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    // The channel is still usable without the handle, and draining it waits for the end of the
    // killed child.
    drain(*spawned.value().events);
}

TEST(ChildProcess, MissingProgramFails) {
    auto spawned = spawn_process({"/nonexistent/node", {}, {}});
    ASSERT_FALSE(spawned.ok());
    EXPECT_NE(spawned.error().find("No such file"), std::string::npos) << spawned.error();
}

TEST(ChildProcess, SidecarProgramIsLookedUpBesideTheExecutable) {
    TempDir tmp;
    PosixChildProcesses processes(*tmp);
    EXPECT_FALSE(processes.resolve_sidecar("node").ok());
    fs::create_symlink("/bin/true", *tmp / "node");
    auto found = processes.resolve_sidecar("node");
    ASSERT_TRUE(found.ok());
    // The link itself is the answer, not the /bin/true it points to.
    EXPECT_EQ(found.value(), *tmp / "node");
}

TEST(ExternalLinks, OnlyWebMailAndPhoneAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.org/a?b#c", true}, {"HTTP://EXAMPLE.ORG", true}, {"mailto:a@b.c", true},
        {"tel:+390000", true},               {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"blob:tessarind://localhost/x", false}, {"tessarind://localhost/index.html", false},
        {"ftp://x", false},                  {"/relative", false},          {"", false},
        {"https", false},                    {" https://x", false},
    };
    for (const auto& [uri, ok] : cases) EXPECT_EQ(is_external_openable(uri), ok) << uri;
}

TEST(Downloads, SuggestedNamesBecomeOneSafeFileName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mappa.json", "mappa.json"},   {"../../.bashrc", ".._.._.bashrc"}, {"a/b\\c.md", "a_b_c.md"},
        {"", "download"},               {".", "download"},                  {"..", "download"},
        {"line\nbreak.txt", "linebreak.txt"}, {"  spaced.pdf ", "spaced.pdf"}, {"Ricerca è.pdf", "Ricerca è.pdf"},
    };
    // Separators turn into underscores, so "../../.bashrc" becomes ".._.._.bashrc" and can no
    // longer climb out of a folder. A name that is empty or only one or two dots falls back to
    // "download".
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_download_name(in), out) << in;
}

TEST(Downloads, NeverOverwriteAnExistingFile) {
    TempDir tmp;
    EXPECT_EQ(unique_download_path(*tmp, "map.json"), *tmp / "map.json");
    std::ofstream(*tmp / "map.json") << "1";
    // The number goes before the extension, and the next call moves on to (2) once (1) is taken.
    EXPECT_EQ(unique_download_path(*tmp, "map.json"), *tmp / "map (1).json");
    std::ofstream(*tmp / "map (1).json") << "2";
    EXPECT_EQ(unique_download_path(*tmp, "map.json"), *tmp / "map (2).json");
    std::ofstream(*tmp / "README") << "";
    EXPECT_EQ(unique_download_path(*tmp, "README"), *tmp / "README (1)");
    std::ofstream(*tmp / ".profile") << "";
    // A leading dot does not start an extension, so the number goes at the end.
    EXPECT_EQ(unique_download_path(*tmp, ".profile"), *tmp / ".profile (1)");
    // An existence check that follows links would call this name free, yet writing to it would
    // create the link's target. The link itself must count as taken.
    fs::create_symlink(*tmp / "missing-target", *tmp / "dangling.txt");
    EXPECT_EQ(unique_download_path(*tmp, "dangling.txt"), *tmp / "dangling (1).txt");
}

}  // namespace
