// The embedder's reading of page files: which inline scripts a page has and
// the hash tokens the policy admits them by.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "web_scan.h"

using tessarind::test::reference_token;
using tessarind::tools::inline_scripts;
using tessarind::tools::is_html_path;
using tessarind::tools::is_script_path;
using tessarind::tools::sha256_token;

namespace {

// Checks how page files are read, in three separate parts: inline_scripts picks the script texts
// out of a page, sha256_token turns a text into a policy token, and the path tests tell scripts
// and pages apart by extension. A browser hashes the exact text between the tags, so the scan
// cases compare it byte for byte.
struct ScanCase {
    const char* name;
    std::string html;
    std::vector<std::string> expected;
};

}  // namespace

TEST(WebScan, FindsInlineScriptsExactly) {
    // An empty list means no inline script was found, while a list with one empty string means a
    // script with no text, which still counts. In the "data-src" case the script stays inline,
    // because only an attribute named exactly "src" makes it external.
    const std::vector<ScanCase> cases = {
        {"text kept byte for byte, line feeds and indentation included",
         "<head>\n    <script>\n      var a = 1;\n    </script>\n</head>",
         {"\n      var a = 1;\n    "}},
        {"scripts with a source are not inline",
         "<script type=\"module\" crossorigin src=\"/assets/x.js\"></script><script>b()</script>",
         {"b()"}},
        {"attribute names are matched whole", "<script data-src=\"x\">c()</script>", {"c()"}},
        {"a quoted '>' does not end the tag", "<script data-x=\"a > b\" src='y.js'>ignored</script>", {}},
        {"tag names are case-insensitive", "<SCRIPT type=text/javascript>d()</Script>", {"d()"}},
        {"other elements starting with 'script' are not scripts", "<scripts>no</scripts><scriptx>no</scriptx>", {}},
        {"commented-out scripts do not count", "<!-- <script>e()</script> --><script>f()</script>", {"f()"}},
        {"the element ends at the first closing tag", "<script>var s = '<b></b>';</script>", {"var s = '<b></b>';"}},
        {"an empty script is still a script", "<script></script>", {""}},
        {"several scripts in document order", "<script>1</script><p>x</p><script>2</script>", {"1", "2"}},
        {"an unclosed script is not counted", "<script>never closed", {}},
        {"no scripts at all", "<!doctype html><html><body></body></html>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.expected) << c.name;
}

TEST(WebScan, HashTokenIsSha256Base64) {
    // Must come before reference_token, which uses libsodium. The call returns 1 when the library
    // is already initialised, so only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    // Known answer for the empty text, then agreement with an independent implementation.
    EXPECT_EQ(sha256_token(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    for (const std::string& text : std::vector<std::string>{"a", "\n      (function () {})();\n    ", std::string(100000, 'x')}) {
        const std::string token = sha256_token(text);
        EXPECT_EQ(token, reference_token(text));
        // The opening quote and "sha256-" take 8 characters, the Base64 of 32 bytes takes 44 and
        // the closing quote 1.
        EXPECT_EQ(token.size(), 53u);
    }
}

TEST(WebScan, ClassifiesPaths) {
    for (const char* p : {"/assets/index-D-iEGNv7.js", "/a/b.mjs", "/X.JS"}) EXPECT_TRUE(is_script_path(p)) << p;
    // Only the last extension counts, so "/a.js.map" is no script, and "/js" has no extension at
    // all.
    for (const char* p : {"/assets/index.css", "/index.html", "/a.json", "/js", "/a.js.map"})
        EXPECT_FALSE(is_script_path(p)) << p;
    for (const char* p : {"/index.html", "/a/b.htm", "/C.HTML"}) EXPECT_TRUE(is_html_path(p)) << p;
    for (const char* p : {"/index.js", "/html", "/a.xhtml5"}) EXPECT_FALSE(is_html_path(p)) << p;
}
