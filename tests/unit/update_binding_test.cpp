// Whether a signature's trusted comment binds the package to the release the manifest announces.
#include <gtest/gtest.h>

#include "lib/update_binding.h"

using namespace tessarind;

namespace {

// The values are given by position, so the order of the fields in Release matters here. Only the
// version and the address are filled; the other three stay empty.
platform::Release release(const std::string& version, const std::string& url) { return {version, "", "", url, ""}; }

TEST(ReleaseBinding, TheCommentMustNameTheVersionAndTheFileExactly) {
    // The result is dereferenced without a check, which holds because the literal is a valid
    // version.
    const auto running = *config::parse_semver("0.6.0");
    const std::string url = "https://updates.example/desktop/tessarind-desktop_0.7.0_amd64.tar.gz";
    // The fields are separated by tabs, and the second row shows that their order is free.
    const std::string good = "timestamp:1735689600\tfile:tessarind-desktop_0.7.0_amd64.tar.gz\tversion:0.7.0";
    struct Case {
        std::string comment;
        std::string url;
        std::string version;
        std::string error;  // empty: accepted
    };
    // Field names and values must match whole: "myversion:0.7.0" and "0.7.0-rc.1" do not count as
    // version 0.7.0. The file name is the last part of the address without query or fragment. The
    // rows with 0.6.0 also disagree with the comment, yet expect the "not newer" message, so the
    // version comparison comes first. Build data does not make a version newer, which is why
    // 0.6.0+build.2 is refused.
    const std::vector<Case> cases = {
        {good, url, "0.7.0", ""},
        {"version:0.7.0\tfile:tessarind-desktop_0.7.0_amd64.tar.gz", url + "?from=site#x", "0.7.0", ""},
        {good, url, "0.7.1", "signature: the package is not signed as version 0.7.1"},
        {"timestamp:1\tfile:tessarind-desktop_0.7.0_amd64.tar.gz\tversion:0.7.0-rc.1", url, "0.7.0",
         "signature: the package is not signed as version 0.7.0"},
        {"timestamp:1\tfile:tessarind-desktop_0.7.0_amd64.tar.gz\tmyversion:0.7.0", url, "0.7.0",
         "signature: the package is not signed as version 0.7.0"},
        {"timestamp:1\tfile:tessarind-desktop_0.7.0_amd64.tar.gz", url, "0.7.0",
         "signature: the package is not signed as version 0.7.0"},
        {good, "https://updates.example/desktop/other.tar.gz", "0.7.0",
         "signature: the package is not signed as the file other.tar.gz"},
        {"version:0.7.0\tfile:", "https://updates.example/desktop/", "0.7.0",
         "signature: the package is not signed as the file "},
        {good, url, "0.6.0", "update: version 0.6.0 is not newer than the running 0.6.0"},
        {good, url, "0.6.0+build.2", "update: version 0.6.0+build.2 is not newer than the running 0.6.0"},
        {good, url, "0.5.9", "update: version 0.5.9 is not newer than the running 0.6.0"},
        {good, url, "seven", "update: the release's version is not a version: seven"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment + " / " + c.url + " / " + c.version);
        auto result = check_release_binding(c.comment, release(c.version, c.url), running);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            // The error text may be read only from a failed result, so an unexpected success stops
            // the test here.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

}  // namespace
