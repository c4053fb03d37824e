// The manifest decides whether there is a release: its version against the running one, and the
// package it names, refused when it could not be fetched safely.
#include <gtest/gtest.h>

#include "lib/update_manifest.h"

using namespace tessarind;

namespace {

// Pastes version and url into the JSON as they are, so neither may hold a quote or backslash. The
// \n pairs in the raw string are JSON escapes, which the parser turns into real line breaks in the
// signature.
std::string manifest_with(const std::string& version, const std::string& url = "https://u.example/p.tar.gz") {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2025-01-01T00:00:00Z",)"
           R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":"untrusted comment: s\nx\n"}}})";
}

// Baseline for both tests: 0.7.0-rc.1 ranks above it, 0.6.0-rc.1 below it.
const config::SemVer kRunning = *config::parse_semver("0.6.0");

TEST(UpdateManifest, OnlyAVersionOfHigherPrecedenceIsARelease) {
    // Build metadata has no rank, so 0.6.0+build.7 equals the running version. Numbers compare as
    // numbers: 0.10.0 is newer, though as text it would sort before 0.6.0.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0.6.0", false},        {"0.5.9", false},     {"0.7.0", true},          {"0.7.0-rc.1", true},
        {"1.0.0+build", true},   {"0.6.0+build.7", false}, {"0.6.0-rc.1", false}, {"0.6.1", true},
        {"0.10.0", true},
    };
    for (const auto& [version, newer] : cases) {
        SCOPED_TRACE(version);
        auto found = release_from_manifest(manifest_with(version), kRunning);
        ASSERT_TRUE(found) << found.error();
        // Two layers: the outer result says the manifest was usable, the inner optional whether it
        // holds a newer release. Stopping here keeps the dereferences below valid.
        ASSERT_EQ(found.value().has_value(), newer);
        if (newer) {
            EXPECT_EQ(found.value()->version, version);
            EXPECT_EQ(found.value()->url, "https://u.example/p.tar.gz");
            EXPECT_EQ(found.value()->signature, "untrusted comment: s\nx\n");
        }
    }
}

TEST(UpdateManifest, UnusableManifestsAreRefusedWithTheirReason) {
    // JSON allows trailing spaces, so this text is refused for its size alone.
    const std::string too_big = manifest_with("0.7.0") + std::string(MAX_MANIFEST_BYTES, ' ');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"version\":", "manifest: not valid JSON"},
        {"[]", "manifest: not a JSON object"},
        {R"({"platforms":{}})", "manifest: no version"},
        {manifest_with("v0.7.0"), "manifest: invalid version \"v0.7.0\""},
        {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"s"}}})",
         "manifest: no package for linux-x86_64"},
        {R"({"version":"0.7.0"})", "manifest: no platforms"},
        {manifest_with("0.7.0", "http://u.example/p.tar.gz"), "manifest: the package address is not https"},
        {manifest_with("0.7.0", "HTTPS://u.example/p.tar.gz"), "manifest: the package address is not https"},
        {R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
         "manifest: no package signature"},
        {too_big, "manifest: larger than 65536 bytes"},
    };
    for (const auto& [text, error] : cases) {
        // Cut short so that a failure on too_big does not print the whole padded text.
        SCOPED_TRACE(text.substr(0, 80));
        auto found = release_from_manifest(text, kRunning);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), error);
    }
}

}  // namespace
