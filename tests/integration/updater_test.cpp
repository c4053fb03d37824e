// The HTTPS client and the self-updater against a local HTTPS server with a test CA, on a throwaway
// install tree: what is fetched, what is refused, and that a refused update leaves the tree alone.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/http_client.h"
#include "platform/installer.h"
#include "platform/self_updater.h"
#include "update_world.h"

namespace fs = std::filesystem;
using namespace tessarind;
using namespace tessarind::itest;

namespace {

struct Got {
    // The size of each chunk as delivered, with the total announced alongside it.
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
    std::string body;
    // Starts as a failure, so a fetch that never ran can't pass for a success.
    platform::Result<bool> result = platform::fail("not run");
};

// Records every chunk and also joins them, so a test can check both how the body was cut up and
// what it says. After a failed fetch `body` holds whatever arrived before the error.
Got fetch(const platform::HttpClient& http, const std::string& url) {
    Got got;
    got.result = http.get(url, [&](std::string_view chunk, std::optional<std::uint64_t> total) {
        got.chunks.emplace_back(chunk.size(), total);
        got.body.append(chunk);
        return true;
    });
    return got;
}

struct HttpFixture : ::testing::Test {
    Scratch scratch;
    UpdateWorld world{scratch.path};
    std::string payload = std::string(2500, 'x');
    void SetUp() override { std::ofstream(world.www() / "payload.bin", std::ios::binary) << payload; }
    platform::HttpClient client(bool with_ca = true) {
        platform::HttpOptions options;
        // Smaller than the 2500-byte payload, so that one body takes several chunks.
        options.chunk_size = 1000;
        // Short, so that the stalled case ends after about two seconds.
        options.stall_timeout = std::chrono::seconds(2);
        // Without the test CA the server's certificate leads to no known root, which is what the
        // untrusted case needs.
        if (with_ca) options.ca_file = world.ca_file();
        return platform::HttpClient(options);
    }
};

TEST_F(HttpFixture, StreamsTheBodyInChunksWithTheAnnouncedTotal) {
    // The redirect has to end in exactly the same chunks and totals as the direct request.
    for (const char* path : {"files/payload.bin", "redirect/payload.bin"}) {
        SCOPED_TRACE(path);
        auto got = fetch(client(), world.url(path));
        ASSERT_TRUE(got.result) << got.result.error();
        EXPECT_EQ(got.body, payload);
        using Chunk = std::pair<std::size_t, std::optional<std::uint64_t>>;
        // 2500 bytes in pieces of at most 1000 give 1000, 1000 and 500, each reported with the
        // full 2500 as total.
        EXPECT_EQ(got.chunks, (std::vector<Chunk>{{1000, 2500}, {1000, 2500}, {500, 2500}}));
    }
}

TEST_F(HttpFixture, RefusesWhatIsNotVerifiedHttpsOrNotWhole) {
    // The same port as the HTTPS server but with the plain scheme, so the scheme is the only thing
    // wrong with it.
    const std::string http_url = "http://127.0.0.1:" + std::to_string(world.port()) + "/files/payload.bin";
    struct Case {
        const char* name;
        std::string url;
        bool with_ca;
        std::string error_part;
    };
    // Each case names a part of the error that tells its cause. For the body cut short this is
    // 1250, half of the payload's 2500 bytes.
    const std::vector<Case> cases = {
        {"not found", world.url("files/missing.bin"), true, "HTTP 404 Not Found"},
        {"server error", world.url("status/503"), true, "HTTP 503 Service Unavailable"},
        {"plain http", http_url, true, "http"},
        {"redirect to plain http", world.url("to-http/payload.bin"), true, "http"},
        {"untrusted certificate", world.url("files/payload.bin"), false, "certificate"},
        {"cut short", world.url("short/payload.bin"), true, "1250"},
        {"stalled", world.url("stall/payload.bin"), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = fetch(client(c.with_ca), c.url);
        ASSERT_FALSE(got.result);
        EXPECT_NE(got.result.error().find(c.error_part), std::string::npos) << got.result.error();
        // Chunks may already have been handed over when the error shows, so the body need not be
        // empty; it must only not be the whole payload.
        EXPECT_NE(got.body, payload);
    }
}

// A small install tree and a newer one published as a signed package.
struct UpdaterFixture : ::testing::Test {
    // The order of the members matters: `world` and the paths need `scratch`, `http` reads the CA
    // file from `world`, and `installer` takes `app`.
    Scratch scratch;
    UpdateWorld world{scratch.path};
    fs::path app = scratch.path / "opt/tessarind";
    fs::path next = scratch.path / "next";
    std::map<std::string, std::string> before;
    // A lambda called on the spot, because the options must be filled in before the client is
    // constructed from them.
    platform::HttpClient http{[this] {
        platform::HttpOptions o;
        o.ca_file = world.ca_file();
        o.stall_timeout = std::chrono::seconds(2);
        return o;
    }()};
    platform::Installer installer{app, "tessarind"};

    void SetUp() override {
        // Both trees have the same files, each with its own version written inside, so a mixture
        // of old and new would show in a snapshot.
        for (const auto& [tree, version] : {std::pair{app, "0.6.0"}, std::pair{next, "0.7.0"}}) {
            fs::create_directories(tree / "resources/sidecar");
            std::ofstream(tree / "tessarind") << "#!/bin/sh\necho " << version << "\n";
            fs::permissions(tree / "tessarind", fs::perms::owner_all);
            std::ofstream(tree / "resources/sidecar/server.mjs") << "// " << version << "\n";
            std::ofstream(tree / "resources/version.txt") << version;
        }
        // Last, when the tree is complete; the refusal tests compare against it.
        before = tree_snapshot(app);
    }

    // Always claims that 0.6.0 is running, whatever the tree on disk holds by then.
    platform::SelfUpdaterServices services(std::string pubkey) {
        return platform::SelfUpdaterServices({{world.manifest_url()}, std::move(pubkey), *config::parse_semver("0.6.0")},
                                             http, installer, [] {});
    }

    // Check and install as the flow does; the error text of the first step that failed.
    std::optional<std::string> update(const std::string& pubkey) {
        // Builds a new updater on each call, so no state of an updater carries over from one case
        // to the next.
        auto s = services(pubkey);
        auto updater = s.build_updater();
        if (!updater) return updater.error();
        auto found = updater.value()->check();
        if (!found) return found.error();
        // This text comes from the fixture, not the updater: the check succeeded and found nothing
        // newer. It lets the cases treat it like any other reason for not installing.
        if (!found.value()) return "no release";
        auto done = updater.value()->download_and_install(*found.value(), [](auto, auto) {}, [] {});
        if (!done) return done.error();
        return std::nullopt;
    }
};

TEST_F(UpdaterFixture, InstallsASignedNewerReleaseInBothSignatureFormats) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        // Differs between the passes. The second pass installs over the tree left by the first,
        // and without this file the trees would already be equal and a pass that did nothing would
        // go unnoticed.
        std::ofstream(next / "resources/format.txt") << (legacy ? "legacy" : "prehashed");
        const std::string sig = world.publish_package(next, "pkg.tar.gz", "0.7.0", legacy);
        world.publish_manifest("0.7.0", world.url("files/pkg.tar.gz"), sig);
        // The second pass is accepted although 0.7.0 is already on disk, because `services` still
        // gives 0.6.0 as the running version.
        EXPECT_EQ(update(world.pubkey()), std::nullopt);
        EXPECT_EQ(tree_snapshot(app), tree_snapshot(next));
        // After a success neither the downloaded archive nor the staging path may remain next to
        // the tree.
        EXPECT_FALSE(fs::exists(installer.download_path()));
        EXPECT_FALSE(fs::exists(installer.staging_path()));
    }
}

TEST_F(UpdaterFixture, ARefusedUpdateLeavesTheTreeAndNoDownloadBehind) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string key;
        std::string error_start;
    };
    // All packages are made up front; most cases then only choose which URL, version and signature
    // the manifest combines.
    const std::string sig = world.publish_package(next, "pkg.tar.gz", "0.7.0");
    const std::string pkg_url = world.url("files/pkg.tar.gz");
    // An older release, genuinely signed in its day, and packages signed for another version or file.
    const std::string old_sig = world.publish_package(app, "tessarind-0.5.0.tar.gz", "0.5.0");
    const std::string other_version_sig = world.publish_package(next, "pkg-other-version.tar.gz", "0.6.5");
    const std::string other_file_sig = world.publish_package(next, "pkg-other-file.tar.gz", "0.7.0");
    // The same bytes under a new name: the signature still verifies, but its comment speaks of
    // `pkg-other-file.tar.gz`.
    fs::copy_file(world.www() / "pkg-other-file.tar.gz", world.www() / "renamed.tar.gz");
    // A valid signature whose comment has neither file nor version. The expected error names the
    // version, so that claim is looked at before the file name.
    const std::string plain_sig = world.publish_package(next, "pkg-plain.tar.gz", "0.7.0", false, false, "a release");
    const auto manifest = [&](const std::string& version, const std::string& url, const std::string& s) {
        // Captures copies, because the lambda runs long after the parameters of `manifest` are
        // gone.
        return [=, this] { world.publish_manifest(version, url, s); };
    };
    const std::vector<Case> cases = {
        {"tampered package",
         [&] {
             world.publish_manifest("0.7.0", pkg_url, sig);
             std::string body = read_text(world.www() / "pkg.tar.gz");
             fs::create_directories(world.www() / "bad");
             // Replaces the last byte and keeps the size. A gzip file ends with the high byte of
             // the unpacked length, which is 0 for an archive this small, so `0x01` is a real
             // change.
             std::ofstream(world.www() / "bad/pkg.tar.gz", std::ios::binary) << body.substr(0, body.size() - 1) << '\x01';
             world.publish_manifest("0.7.0", world.url("files/bad/pkg.tar.gz"), sig);
         },
         world.pubkey(), "signature: the package does not match its signature"},
        {"another key", manifest("0.7.0", pkg_url, sig), world.other_pubkey(), "signature: made with another key"},
        {"bad manifest", [&] { world.publish_raw_manifest("{\"version\": \"0.7.0\""); }, world.pubkey(),
         "manifest: not valid JSON"},
        {"an older signed package under a newer version",
         manifest("0.7.0", world.url("files/tessarind-0.5.0.tar.gz"), old_sig), world.pubkey(),
         "signature: the package is not signed as version 0.7.0"},
        {"a package signed as another version",
         manifest("0.7.0", world.url("files/pkg-other-version.tar.gz"), other_version_sig), world.pubkey(),
         "signature: the package is not signed as version 0.7.0"},
        {"a package signed as another file", manifest("0.7.0", world.url("files/renamed.tar.gz"), other_file_sig),
         world.pubkey(), "signature: the package is not signed as the file renamed.tar.gz"},
        {"a signature naming neither", manifest("0.7.0", world.url("files/pkg-plain.tar.gz"), plain_sig),
         world.pubkey(), "signature: the package is not signed as version 0.7.0"},
        {"same version", manifest("0.6.0", pkg_url, sig), world.pubkey(), "no release"},
        {"lower version", manifest("0.5.9", pkg_url, sig), world.pubkey(), "no release"},
        {"cut-short download", manifest("0.7.0", world.url("short/pkg.tar.gz"), sig), world.pubkey(),
         "download: "},
        {"unwritable install location",
         [&] {
             world.publish_manifest("0.7.0", pkg_url, sig);
             // A plain file takes the place of the staging directory, so the install fails after
             // download and signature have passed.
             std::ofstream(installer.staging_path()) << "in the way";
         },
         world.pubkey(), "install: cannot create "},
        {"server down", [&] { world.stop_server(); }, world.pubkey(), "manifest: "},
    };
    // The server is stopped in the last case, since the ones before it need it running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto error = update(c.key);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->starts_with(c.error_start)) << *error;
        EXPECT_EQ(tree_snapshot(app), before);
        EXPECT_FALSE(fs::exists(installer.download_path()));
        std::error_code ec;
        // Clears the file that the unwritable case puts there, so that it can't cause the next
        // case to fail for the wrong reason. In the other cases there is nothing to remove.
        fs::remove(installer.staging_path(), ec);
    }
}

TEST_F(UpdaterFixture, AReleaseNotNewerThanTheRunningOneIsNeverInstalled) {
    // Whatever offers it: the install itself refuses, not only the manifest check.
    for (const char* version : {"0.6.0", "0.5.0", "0.6.0-rc.1"}) {
        SCOPED_TRACE(version);
        const std::string name = std::string("tessarind-") + version + ".tar.gz";
        // Correctly signed for its own version and name, so that the version is the only ground
        // for a refusal.
        const std::string sig = world.publish_package(next, name, version);
        auto s = services(world.pubkey());
        auto updater = s.build_updater();
        ASSERT_TRUE(updater);
        // Made by hand and passed straight to the install. No manifest is published and `check()`
        // is not called, so its version test can't be what stops the release.
        platform::Release release{version, "", "", world.url("files/" + name), sig};
        auto done = updater.value()->download_and_install(release, [](auto, auto) {}, [] {});
        ASSERT_FALSE(done);
        // The whole text is compared, which also makes sure that the refusal is the version rule
        // and not a failed download or signature.
        EXPECT_EQ(done.error(), std::string("update: version ") + version + " is not newer than the running 0.6.0");
        EXPECT_EQ(tree_snapshot(app), before);
        EXPECT_FALSE(fs::exists(installer.download_path()));
    }
}

}  // namespace
