// How the build turns the committed policy file into the one policy text, with
// or without an error-report origin, and what it refuses to compile in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "policy_text.h"
#include "tessarind/config/application_context.h"
#include "test_support.h"

using tessarind::test::read_file;
using tessarind::tools::assemble_policy;
namespace fs = std::filesystem;

namespace {

// Runs assemble_policy on the committed file and on small texts made up for each case, and
// compares the result in full. A call gives either the policy or nothing plus a message in error,
// so the tests assert the result before reading it. The text here is the one expected for an empty
// origin; the variant with an origin is derived from it.
const std::string kWithoutOrigin =
    "default-src 'self'; connect-src 'self' http://127.0.0.1:* http://localhost:* tessarind:; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "media-src 'self' blob:; script-src 'self' 'unsafe-eval'; frame-ancestors 'none'";

std::string committed_file() { return read_file(fs::path(TESSARIND_TEST_CONFIG_DIR) / "content-security-policy.txt"); }

}  // namespace

TEST(PolicyFile, CommittedFileGivesTheEightDirectives) {
    std::string error;
    const auto bare = assemble_policy(committed_file(), "", error);
    ASSERT_TRUE(bare) << error;
    EXPECT_EQ(*bare, kWithoutOrigin) << "without an origin its placeholder leaves no trace";

    const auto with = assemble_policy(committed_file(), "https://reports.example.org", error);
    ASSERT_TRUE(with) << error;
    std::string expected = kWithoutOrigin;
    // "tessarind:;" has 11 characters, so an offset of 10 lands on the semicolon and the origin
    // goes in as the last source of connect-src.
    expected.insert(expected.find("tessarind:;") + 10, " https://reports.example.org");
    EXPECT_EQ(*with, expected);

    // The build compiles in exactly what the file gives for its own origin.
    const auto built = assemble_policy(committed_file(), TESSARIND_TEST_ERROR_ORIGIN, error);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(*built, tessarind::config::content_security_policy());
}

TEST(PolicyFile, LayoutOfTheFile) {
    std::string error;
    // Notes, blank lines, indentation, runs of blanks, tabs and CRLF line ends change nothing.
    const auto policy = assemble_policy(
        "# note\r\n\n  default-src   'self'\r\n\t# indented note\nconnect-src 'self'\t{error-report-origin}\n"
        "frame-ancestors 'none'",
        "https://e.example", error);
    ASSERT_TRUE(policy) << error;
    // Directives are joined by "; " with none after the last, and the placeholder gives way to the
    // origin.
    EXPECT_EQ(*policy, "default-src 'self'; connect-src 'self' https://e.example; frame-ancestors 'none'");
}

TEST(PolicyFile, RefusesWhatCannotStandInThePolicy) {
    struct Case {
        const char* name;
        std::string file;
        std::string origin;
        std::string error;
    };
    // A semicolon would start a new directive and a comma a new policy, so neither may come in
    // through the origin. The comma case has no placeholder in its file, which shows that the
    // origin is checked even when it is not used. With an empty origin the placeholder vanishes,
    // which can leave connect-src without sources.
    const std::vector<Case> cases = {
        {"an origin that would add a directive", "connect-src 'self' {error-report-origin}",
         "https://e.example; script-src *", "the error-report origin"},
        {"an origin that would add a policy", "connect-src 'self'", "https://e.example,x", "the error-report origin"},
        {"a semicolon inside a line", "default-src 'self'; img-src *", "", "line 1: \"'self';\""},
        {"a directive name that is not one", "Default-Src 'self'", "", "line 1: \"Default-Src\" is not a directive"},
        {"a directive without sources", "default-src 'self'\nimg-src\n", "", "line 2: img-src has no sources"},
        {"a directive left with no sources", "connect-src {error-report-origin}", "", "line 1: connect-src has no"},
        {"no directives at all", "# only a note\n\n", "", "no directives"},
        {"non-ASCII text", "default-src 'self' h\xc3\xa9.example", "", "line 1:"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(assemble_policy(c.file, c.origin, error)) << c.name;
        // Only the start of the message has to match, so the expected texts may stop short.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
}
