// The page files compiled into the executable: lookup, decompression, hash
// tokens and what the custom scheme answers. Checked against the page build
// on disk (whatever it contains) and against a small fixture with known content.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tessarind/config/application_context.h"
#include "tessarind/config/embedded_web_files.h"
#include "test_support.h"

namespace tessarind::config {
// Declared by hand, so the namespace and the name must match the definition for the program to
// link.
const EmbeddedTable& fixture_web_table();
}

using namespace tessarind::config;
using tessarind::test::read_file;
using tessarind::test::reference_token;
namespace fs = std::filesystem;

namespace {

// Every file of a page build by its request path.
std::map<std::string, std::string> files_on_disk(const fs::path& root) {
    // A map, so iteration goes by path in byte order; BuiltInHashTokens relies on that when it
    // compares token lists. A file assets/a.js under the root gets the key "/assets/a.js", with
    // forward slashes on any platform.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    return files;
}

// Case-sensitive, unlike the content type lookup, which accepts ".JS".
bool is_script(const std::string& path) {
    return path.ends_with(".js") || path.ends_with(".mjs");
}

// The script-src directive of a policy, without its name.
std::string script_src(const std::string& policy) {
    const auto at = policy.find("script-src ");
    if (at == std::string::npos) return {};
    const auto end = policy.find(';', at);
    // "script-src " is 11 characters long. In "a; script-src x y; b" it starts at 3 and the
    // semicolon is at 17, so 17 - 3 - 11 = 3 characters are taken from 14: "x y". Without a
    // semicolon, the rest of the policy is taken.
    return policy.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
}

class EmbeddedFiles : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so libsodium is ready before any of them works
    // with hash tokens.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

}  // namespace

TEST_F(EmbeddedFiles, BuiltInTableHoldsThePageBuildExactly) {
    const auto disk = files_on_disk(TESSARIND_TEST_WEB_DIST);
    const EmbeddedTable& table = embedded_web_table();
    // Equal counts, together with the lookup of each disk path below, leave no room for an extra
    // entry in the table.
    ASSERT_EQ(table.files.size(), disk.size()) << "one entry per file of " << TESSARIND_TEST_WEB_DIST;
    // Other tests here fetch this path from the built-in table, so a page build without it is
    // reported plainly at this point.
    ASSERT_TRUE(disk.count("/index.html"));
    for (const auto& [path, content] : disk) {
        const auto got = get_embedded(path);
        ASSERT_TRUE(got.has_value()) << path;
        // Compared inside EXPECT_TRUE, so a failure names the path instead of printing two whole
        // files.
        EXPECT_TRUE(*got == content) << path << " differs from the file on disk";
        const EmbeddedFile* file = find_embedded(table, path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->plain_size, content.size()) << path;
    }
}

TEST_F(EmbeddedFiles, LookupMatchesPathsExactly) {
    // Near misses of a path that exists: no leading slash, other case, doubled or trailing slash,
    // shortened extension. "/" and "/assets/" show that a folder does not fall back to an index
    // page.
    const std::vector<std::string> missing = {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/",
                                              "//index.html", "/index.htm", "", "/", "/assets/"};
    for (const auto& path : missing) {
        EXPECT_FALSE(get_embedded(path).has_value()) << "'" << path << "'";
        EXPECT_FALSE(serve_embedded(path).has_value()) << "'" << path << "'";
    }
    EXPECT_FALSE(get_embedded(fixture_web_table(), "assets/index-Fx1.js").has_value());
    EXPECT_FALSE(get_embedded(fixture_web_table(), "/assets/INDEX-Fx1.js").has_value());
    EXPECT_FALSE(get_embedded(fixture_web_table(), "/assets/nested").has_value());
    // The counterpart to the misses above: the folder "/assets/nested" is no entry, yet the file
    // in it is found.
    EXPECT_TRUE(get_embedded(fixture_web_table(), "/assets/nested/deep.mjs").has_value());
}

TEST_F(EmbeddedFiles, EveryGetDecompressesAFreshCopy) {
    auto first = get_embedded("/index.html");
    // Both copies are fetched before either is changed, so the second can serve as the untouched
    // reference at the end.
    auto second = get_embedded("/index.html");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The caller owns its buffer: changing one copy leaves the next get intact.
    first->assign("changed");
    EXPECT_EQ(*get_embedded("/index.html"), *second);
}

TEST_F(EmbeddedFiles, CorruptStreamsGiveNothing) {
    const EmbeddedFile* good = find_embedded(fixture_web_table(), "/index.html");
    ASSERT_NE(good, nullptr);
    // Four damaged inputs: a stream cut four bytes short, a complete one followed by an extra
    // byte, bytes that are no stream, and no bytes at all. The extra byte shows that decoding must
    // end exactly where the data ends.
    std::vector<std::uint8_t> truncated(good->compressed.begin(), good->compressed.end() - 4);
    std::vector<std::uint8_t> trailing(good->compressed.begin(), good->compressed.end());
    trailing.push_back(0x42);
    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    const std::vector<std::uint8_t> empty;
    const std::vector<EmbeddedFile> files = {
        {"/a-truncated", truncated, good->plain_size},
        {"/b-trailing", trailing, good->plain_size},
        {"/c-garbage", garbage, 10},
        {"/d-empty", empty, 0},
    };
    const EmbeddedTable broken{files, {}, {}};
    // The empty stream is the subtle case: its recorded size of 0 would match an empty result, but
    // it must still give nothing, since a valid stream is never zero bytes long.
    for (const auto& f : files) EXPECT_FALSE(get_embedded(broken, f.path).has_value()) << f.path;
}

TEST_F(EmbeddedFiles, DecompressionDoesNotTrustTheRecordedSize) {
    // A recorded size smaller than the content must not cut the file short.
    const EmbeddedFile* good = find_embedded(fixture_web_table(), "/index.html");
    ASSERT_NE(good, nullptr);
    // The real stream with a recorded size of 1: whatever the size is used for, the output must be
    // able to grow past it.
    const std::vector<EmbeddedFile> files = {{"/index.html", good->compressed, 1}};
    const EmbeddedTable table{files, {}, {}};
    // Comparing the optional with a string also fails when the lookup gives no value.
    EXPECT_EQ(get_embedded(table, "/index.html"), read_file(fs::path(TESSARIND_TEST_FIXTURE_DIST) / "index.html"));
}

TEST_F(EmbeddedFiles, FixtureHashTokens) {
    const fs::path dist = TESSARIND_TEST_FIXTURE_DIST;
    // Listed in path order, which is the order expected of the file tokens; a new fixture script
    // must be inserted at its place.
    const std::vector<std::string> scripts = {
        reference_token(read_file(dist / "assets/index-Fx1.js")),
        reference_token(read_file(dist / "assets/lazy-Fx2.js")),
        reference_token(read_file(dist / "assets/nested/deep.mjs")),
    };
    // A script hash covers the exact text between the tags, so the line feeds and the indentation
    // must match the fixture page to the last blank.
    const std::string theme =
        "\n      (function () {\n        if (localStorage.getItem('tessarind.theme') === 'chiaro') "
        "document.documentElement.setAttribute('data-theme', 'chiaro');\n      })();\n    ";

    // Tokens of the page's inline scripts come first, then those of the script files. The files
    // are part of the list for each page, whether or not the page refers to them.
    std::vector<std::string> index = {reference_token(theme)};
    index.insert(index.end(), scripts.begin(), scripts.end());
    EXPECT_EQ(hashes_for_page(fixture_web_table(), "/index.html"), index);

    // Two inline scripts give two tokens, in the order in which they are written here.
    std::vector<std::string> other = {reference_token("first()"), reference_token("second()")};
    other.insert(other.end(), scripts.begin(), scripts.end());
    EXPECT_EQ(hashes_for_page(fixture_web_table(), "/assets/other.html"), other);

    // With no page at the path, only the file tokens remain. This holds for a script, a style
    // sheet, an unknown page and a path without its leading slash.
    for (const char* path : {"/assets/index-Fx1.js", "/assets/index-Fx1.css", "/missing.html", "index.html"})
        EXPECT_EQ(hashes_for_page(fixture_web_table(), path), scripts) << path;
}

TEST_F(EmbeddedFiles, BuiltInHashTokens) {
    const auto disk = files_on_disk(TESSARIND_TEST_WEB_DIST);
    std::vector<std::string> scripts;
    for (const auto& [path, content] : disk)
        if (is_script(path)) scripts.push_back(reference_token(content));

    const auto index = hashes_for_page("/index.html");
    // Asserted, because the subtraction below is unsigned and would wrap around if the page had
    // fewer tokens than there are script files.
    ASSERT_GT(index.size(), scripts.size()) << "the page shell has an inline script";
    const std::size_t own = index.size() - scripts.size();
    // The page's own tokens come first, each admitting an inline script of the page.
    for (std::size_t i = 0; i < own; ++i) {
        // A SHA-256 hash is 32 bytes, or 44 Base64 characters; with "sha256-" and the two quotes
        // that makes 7 + 44 + 2 = 53.
        EXPECT_EQ(index[i].size(), 53u);
        EXPECT_EQ(std::count(scripts.begin(), scripts.end(), index[i]), 0) << "page token is not a file's";
    }
    // What follows the page's own tokens must be the file tokens, complete and in path order.
    EXPECT_EQ(std::vector<std::string>(index.begin() + own, index.end()), scripts);
    for (const auto& [path, content] : disk) {
        if (!path.ends_with(".html")) {
            EXPECT_EQ(hashes_for_page(path), scripts) << path;
        }
    }
    // An unknown path gets the file tokens even when it ends in ".html".
    EXPECT_EQ(hashes_for_page("/no/such/page.html"), scripts);
}

TEST_F(EmbeddedFiles, ServedResponses) {
    const auto page = serve_embedded(fixture_web_table(), "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_EQ(page->body, read_file(fs::path(TESSARIND_TEST_FIXTURE_DIST) / "index.html"));
    // The policy unchanged except for the tokens at the end of script-src.
    std::string expected_src = "'self' 'unsafe-eval'";
    // Built from hashes_for_page, so this checks where the tokens are placed; their values are
    // checked in FixtureHashTokens.
    for (const auto& t : hashes_for_page(fixture_web_table(), "/index.html")) expected_src += " " + t;
    EXPECT_EQ(script_src(page->csp), expected_src);
    // Takes the tokens out again and expects the plain policy, which shows that no other directive
    // was changed.
    std::string without = page->csp;
    without.replace(without.find(expected_src), expected_src.size(), "'self' 'unsafe-eval'");
    EXPECT_EQ(without, content_security_policy());

    const std::vector<std::pair<std::string, std::string>> others = {
        {"/assets/index-Fx1.js", "text/javascript"},
        {"/assets/nested/deep.mjs", "text/javascript"},
        {"/assets/index-Fx1.css", "text/css"},
    };
    for (const auto& [path, type] : others) {
        const auto r = serve_embedded(fixture_web_table(), path);
        ASSERT_TRUE(r.has_value()) << path;
        EXPECT_EQ(r->content_type, type) << path;
        // Only HTML responses carry a policy here; for scripts and styles the field stays empty.
        EXPECT_TRUE(r->csp.empty()) << path << " is not a page";
    }
    const auto nested_page = serve_embedded(fixture_web_table(), "/assets/other.html");
    ASSERT_TRUE(nested_page.has_value());
    // The token of this page's own inline script shows that the policy is made for the page
    // served, not once for the table.
    EXPECT_NE(nested_page->csp.find(reference_token("first()")), std::string::npos);

    // The overload without a table serves from the built-in one. Its content depends on the page
    // build, so only the type and the presence of a policy are checked.
    const auto shell = serve_embedded("/index.html");
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(shell->content_type, "text/html");
    EXPECT_FALSE(shell->csp.empty());
}

TEST_F(EmbeddedFiles, ContentTypes) {
    // The extension is matched without regard to case, and only a dot in the last path segment
    // counts: "/dir.d/file" has none. Unknown or missing extensions give the generic binary type.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/index.html", "text/html"},          {"/a/b.JS", "text/javascript"},     {"/x.css", "text/css"},
        {"/f.woff2", "font/woff2"},            {"/i.svg", "image/svg+xml"},        {"/i.png", "image/png"},
        {"/m.json", "application/json"},       {"/w.wasm", "application/wasm"},    {"/noext", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"}, {"/x.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}
