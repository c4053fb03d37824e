// Unpacking and exchanging trees: packages that try to write outside the new tree are refused, and
// a refused or failed install leaves the installed tree as it was.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <map>
#include <sstream>

#include "fakes.h"
#include "lib/update_package.h"
#include "platform/installer.h"

namespace fs = std::filesystem;
using namespace tessarind;
using tessarind::testing::TempDir;

namespace {

// One entry of a test package. The `data` of a Directory or Special entry is not used.
struct Entry {
    std::string path;
    PackageEntryType type = PackageEntryType::File;
    std::string data;  // file content, or the link target
    unsigned mode = 0644;
};

// A gzip'd tar written entry by entry, so a test can say exactly what a hostile package holds.
void write_package(const fs::path& file, const std::vector<Entry>& entries) {
    // An ASSERT returns only from the function it stands in, which must return void. If the file
    // cannot be opened, the calling test therefore goes on, with a failure already recorded.
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
            case PackageEntryType::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size goes into the header, ahead of the content, so it must be set before
                // the header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case PackageEntryType::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case PackageEntryType::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case PackageEntryType::Hardlink:
                // A hard link is a regular entry that names another path in the archive. It
                // carries no content of its own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.data.c_str());
                break;
            case PackageEntryType::Special:
                // This only describes a device inside the archive. No device node is made on disk,
                // so the test needs no special rights.
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
        }
        archive_write_header(a, entry);
        if (e.type == PackageEntryType::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the compressor. The package is complete
    // only after this.
    archive_write_close(a);
    archive_write_free(a);
}

// Every path under `root` with its content (files), target (links) or "/" (folders).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them and would record a link to a
        // folder as a folder. The iterator does not enter linked folders by default, so a link to
        // "." cannot make it loop.
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "/";
        else {
            // A hard link reads like a plain file, so it appears with the content of its target.
            // Permissions are not part of the snapshot.
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            out[rel] = s.str();
        }
    }
    return out;
}

// A valid package that the tests use as it is or extend with further entries. A symlink target is
// relative to the link's own folder ("marker.txt" beside "current"), while a hard link target is a
// path from the root of the tree and names an entry that came earlier.
const std::vector<Entry> kTree = {
    {"./", PackageEntryType::Directory, "", 0755},
    {"./tessarind", PackageEntryType::File, "new program", 0755},
    {"./resources/", PackageEntryType::Directory, "", 0755},
    {"./resources/marker.txt", PackageEntryType::File, "0.7.0"},
    {"./resources/current", PackageEntryType::Symlink, "marker.txt"},
    {"./resources/same", PackageEntryType::Hardlink, "./resources/marker.txt"},
};

struct InstallFixture : ::testing::Test {
    TempDir tmp;
    fs::path app;
    fs::path package;
    std::map<std::string, std::string> before;
    void SetUp() override {
        // The tree sits two levels below the temporary folder, so a path that climbs one or two
        // levels out of it still lands where a test can look, and is removed with the folder.
        app = *tmp / "opt/tessarind";
        fs::create_directories(app / "resources");
        std::ofstream(app / "tessarind") << "old program";
        std::ofstream(app / "resources/old.txt") << "0.6.0";
        package = *tmp / "package.tar.gz";
        // Taken once the old tree is complete. Comparing a later snapshot with it shows added,
        // removed and changed files alike.
        before = snapshot(app);
    }
    platform::Result<bool> install(platform::Installer& installer) {
        // The lock lives until this function returns, so it covers the whole install. If begin()
        // refuses, its error is passed on and the package is not touched.
        auto lock = installer.begin();
        if (!lock) return platform::fail(lock.error());
        return installer.install(package, *lock.value());
    }
};

TEST_F(InstallFixture, HostileEntriesAreRefusedAndNothingLandsOutsideOrInPlace) {
    // Each entry is paired with the exact error, which repeats the path and, for links, the
    // target. From resources/, "../../evil" climbs once to the root of the tree and once more out
    // of it.
    const std::vector<std::pair<Entry, std::string>> cases = {
        {{"/tmp/tessarind-evil", PackageEntryType::File, "x"}, "install: absolute path in the package: /tmp/tessarind-evil"},
        {{"../evil", PackageEntryType::File, "x"}, "install: \"..\" in a package path: ../evil"},
        {{"resources/../../evil", PackageEntryType::File, "x"}, "install: \"..\" in a package path: resources/../../evil"},
        {{"resources/escape", PackageEntryType::Symlink, "../../evil"},
         "install: link leading out of the tree: resources/escape -> ../../evil"},
        {{"etc", PackageEntryType::Symlink, "/etc"}, "install: link leading out of the tree: etc -> /etc"},
        {{"hard", PackageEntryType::Hardlink, "../evil"}, "install: link leading out of the tree: hard -> ../evil"},
        {{"null", PackageEntryType::Special, ""}, "install: device or special file in the package: null"},
    };
    for (const auto& [entry, error] : cases) {
        SCOPED_TRACE(entry.path);
        std::vector<Entry> entries = kTree;
        // The bad entry comes after a complete valid tree, so the refusal has to hold for the
        // package as a whole, however many good entries come before it.
        entries.push_back(entry);
        write_package(package, entries);
        platform::Installer installer(app, "tessarind");
        auto result = install(installer);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(snapshot(app), before);
        EXPECT_FALSE(fs::exists(installer.staging_path())) << "the half-made tree is removed";
        EXPECT_FALSE(fs::exists(*tmp / "opt/evil"));
        EXPECT_FALSE(fs::exists(*tmp / "evil"));
        EXPECT_FALSE(fs::exists("/tmp/tessarind-evil"));
    }
}

// Read as text, "up/.." is the root of the tree, but on disk `up` is the root itself, so ".." is
// its parent. In the same way `back` leads from resources/ to the root, and "back/../.." then ends
// two levels above it. Checking each target as text cannot catch this; the links have to be
// resolved together.
TEST_F(InstallFixture, ALinkLeadingOutThroughAnotherLinkIsRefused) {
    // Each link stays inside when read alone; `escape` leaves the tree through `up`.
    const std::vector<std::vector<Entry>> chains = {
        {{"./up", PackageEntryType::Symlink, "."}, {"./escape", PackageEntryType::Symlink, "up/.."}},
        {{"./resources/back", PackageEntryType::Symlink, ".."},
         {"./resources/away", PackageEntryType::Symlink, "back/../.."}},
    };
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.back().path);
        std::vector<Entry> entries = kTree;
        entries.insert(entries.end(), chain.begin(), chain.end());
        write_package(package, entries);
        platform::Installer installer(app, "tessarind");
        auto result = install(installer);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("install: link leading out of the tree: ")) << result.error();
        EXPECT_EQ(snapshot(app), before);
        EXPECT_FALSE(fs::exists(installer.staging_path()));
    }
    // A chain that stays inside is kept.
    std::vector<Entry> entries = kTree;
    // `here` resolves to resources/ itself, so "here/marker.txt" is resources/marker.txt. Passing
    // through another link is no reason for refusal as long as the end lies inside.
    entries.push_back({"./resources/here", PackageEntryType::Symlink, "."});
    entries.push_back({"./resources/marker-again", PackageEntryType::Symlink, "here/marker.txt"});
    write_package(package, entries);
    platform::Installer installer(app, "tessarind");
    ASSERT_TRUE(install(installer));
    EXPECT_EQ(snapshot(app)["resources/marker-again"], "-> here/marker.txt");
}

TEST(PackageEntries, LinksMayPointAnywhereInsideTheTree) {
    // A target is counted from the folder holding the link. From a/b two steps up reach the root,
    // which is allowed.
    EXPECT_EQ(unsafe_package_entry("a/b/c", PackageEntryType::Symlink, "../../x"), std::nullopt);
    EXPECT_EQ(unsafe_package_entry("./node_modules/.bin/tool", PackageEntryType::Symlink, "../pkg/bin/tool"),
              std::nullopt);
    // Here the link's folder is a/, so the second step up leaves the tree. In the next line the
    // link sits at the root: "b" goes one down, the first ".." returns and the second leaves, so
    // the count must be kept step by step.
    EXPECT_NE(unsafe_package_entry("a/b", PackageEntryType::Symlink, "../../x"), std::nullopt);
    EXPECT_NE(unsafe_package_entry("a", PackageEntryType::Symlink, "b/../../x"), std::nullopt);
}

TEST_F(InstallFixture, AVerifiedTreeReplacesTheInstalledOneInOneStep) {
    write_package(package, kTree);
    platform::Installer installer(app, "tessarind");
    auto result = install(installer);
    ASSERT_TRUE(result) << result.error();
    const auto after = snapshot(app);
    EXPECT_EQ(after.at("tessarind"), "new program");
    EXPECT_EQ(after.at("resources/marker.txt"), "0.7.0");
    EXPECT_EQ(after.at("resources/current"), "-> marker.txt");
    EXPECT_EQ(after.at("resources/same"), "0.7.0");
    // The old tree is replaced, not merged: a file the new package lacks must be gone.
    EXPECT_FALSE(after.contains("resources/old.txt"));
    EXPECT_FALSE(fs::exists(installer.staging_path())) << "the old tree is removed";
    // The snapshot holds no permissions, so the executable bit from the package is checked
    // separately.
    EXPECT_EQ(fs::status(app / "tessarind").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(InstallFixture, FailuresBeforeTheExchangeLeaveTheInstalledTreeAlone) {
    struct Case {
        const char* name;
        // Receives the installer because one case has to put something at its staging path before
        // the install begins.
        std::function<void(platform::Installer&)> prepare;
        // Only the start is compared, since the rest of some messages depends on the system or on
        // a temporary path.
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"no executable in the package",
         [&](platform::Installer&) { write_package(package, {{"./resources/marker.txt", PackageEntryType::File, "x"}}); },
         "install: the package has no executable tessarind"},
        {"not a package",
         [&](platform::Installer&) { std::ofstream(package) << "this is not a gzip'd tar"; },
         "install: unreadable package: "},
        {"a file where the new tree must go",
         [&](platform::Installer& i) {
             write_package(package, kTree);
             // A plain file occupies the path where the staging folder must be made, so creating
             // it fails before unpacking.
             std::ofstream(i.staging_path()) << "in the way";
         },
         "install: cannot create " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Installer installer(app, "tessarind");
        c.prepare(installer);
        auto result = install(installer);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
        EXPECT_EQ(snapshot(app), before);
        std::error_code ec;
        // Clears what a case may have left at the staging path, so that it cannot disturb the next
        // one. The error_code form keeps a failed removal from throwing.
        fs::remove(installer.staging_path(), ec);
    }
}

TEST_F(InstallFixture, OneInstallAtATimeAndLeftoversGoAtTheNextStart) {
    platform::Installer installer(app, "tessarind");
    auto first = installer.begin();
    ASSERT_TRUE(first);
    // The first lock is still held, so a second begin() on the same installer is refused at once
    // instead of waiting.
    auto second = installer.begin();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "install: another update is being installed");
    // Destroying the lock is what ends an install. The lock taken by the next check is a temporary
    // that goes away at once, so none is held when the leftovers are removed.
    first.value().reset();
    EXPECT_TRUE(installer.begin()) << "free again once the first ended";

    // Imitates an update that was interrupted: a half-made tree and a partial download. Both must
    // go, while the installed tree stays as it was.
    fs::create_directories(installer.staging_path() / "resources");
    std::ofstream(installer.download_path()) << "partial";
    installer.remove_leftovers();
    EXPECT_FALSE(fs::exists(installer.staging_path()));
    EXPECT_FALSE(fs::exists(installer.download_path()));
    EXPECT_EQ(snapshot(app), before);
}

}  // namespace
