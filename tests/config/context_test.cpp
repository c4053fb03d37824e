// The application context: identity, policy, updater settings, window icon,
// and how it is put together.
#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "tessarind/config/application_context.h"
#include "tessarind/config/semver.h"
#include "test_support.h"

using namespace tessarind::config;
using tessarind::test::read_file;
namespace fs = std::filesystem;

namespace {

// Decodes standard, padded Base64. The output starts at the input's length, which is more than
// enough as four characters give at most three bytes, and is then cut to the decoded length. With
// a null end pointer, libsodium fails unless the whole input was consumed, so trailing characters
// count as an error. A failure gives a readable marker that shows up in the comparison.
std::string from_base64(const std::string& b64) {
    std::string out(b64.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "<not base64>";
    out.resize(len);
    return out;
}

// Built on the first call and then shared by the tests that read it, so none of them may depend on
// a fresh one. On a failed build the error text is recorded before std::get throws; the static
// then stays uninitialised and the next call builds again.
const ApplicationContext& context() {
    static const ApplicationContext ctx = [] {
        auto built = build_application_context();
        if (auto* error = std::get_if<std::string>(&built)) ADD_FAILURE() << *error;
        return std::get<ApplicationContext>(std::move(built));
    }();
    return ctx;
}

}  // namespace

TEST(ApplicationContext, Identity) {
    const auto& ctx = context();
    EXPECT_EQ(ctx.product_name, "Tessarind");
    EXPECT_EQ(ctx.version_text, "0.6.0");
    // The two empty strings are the pre-release and build parts. A version change touches the
    // literals in this test and also the comparisons with the running version in
    // OrdersByPrecedence.
    EXPECT_EQ(ctx.version, (SemVer{0, 6, 0, "", ""}));
    EXPECT_EQ(ctx.identifier, "com.tessarind.desktop");
    EXPECT_EQ(ctx.package.name, "tessarind-desktop");
    EXPECT_EQ(ctx.package.product_name, "Tessarind");
    EXPECT_EQ(ctx.package.version_text, "0.6.0");
    EXPECT_EQ(ctx.package.version, ctx.version);
    EXPECT_EQ(ctx.package.authors, "");
}

// Compares the policy character for character, so the order and spacing of directives and sources
// count as well.
TEST(ApplicationContext, PolicyText) {
    std::string connect = "connect-src 'self' http://127.0.0.1:* http://localhost:* tessarind:";
    // The error origin is set at build time. When there is one, it must be the last source of
    // connect-src, after a single space.
    if (std::string(TESSARIND_TEST_ERROR_ORIGIN).size()) connect += std::string(" ") + TESSARIND_TEST_ERROR_ORIGIN;
    const std::string expected = "default-src 'self'; " + connect +
                                 "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                                 "font-src 'self' data:; media-src 'self' blob:; script-src 'self' 'unsafe-eval'; "
                                 "frame-ancestors 'none'";
    EXPECT_EQ(content_security_policy(), expected);
    EXPECT_EQ(context().page.csp, expected);
    EXPECT_EQ(context().error_report_origin, TESSARIND_TEST_ERROR_ORIGIN);
}

TEST(ApplicationContext, ScriptHashesGoIntoScriptSrcOnly) {
    const std::string policy = "default-src 'self'; script-src 'self' 'unsafe-eval'; frame-ancestors 'none'";
    // Each token is put after one space, ahead of the semicolon that closes script-src; the
    // directives on both sides stay as they were.
    EXPECT_EQ(policy_with_script_hashes(policy, {"'sha256-a'", "'sha256-b'"}),
              "default-src 'self'; script-src 'self' 'unsafe-eval' 'sha256-a' 'sha256-b'; frame-ancestors 'none'");
    // An empty token list must not even leave a stray space behind.
    EXPECT_EQ(policy_with_script_hashes(policy, {}), policy);
    // A directive that merely ends in the same letters is left alone; a last directive gets them at the end.
    EXPECT_EQ(policy_with_script_hashes("x-script-src a; script-src 'self'", {"'sha256-c'"}),
              "x-script-src a; script-src 'self' 'sha256-c'");
}

TEST(ApplicationContext, PageAndBundleSettings) {
    const auto& ctx = context();
    EXPECT_TRUE(ctx.page.with_global_shell_object);
    EXPECT_TRUE(ctx.page.add_policy_hashes);
    EXPECT_FALSE(ctx.page.development_policy);
    EXPECT_FALSE(ctx.page.asset_protocol);
    EXPECT_FALSE(ctx.page.freeze_prototype);
    EXPECT_FALSE(ctx.page.isolate_commands);
    EXPECT_TRUE(ctx.page.windows.empty());
    EXPECT_TRUE(ctx.page.capabilities.empty());
    EXPECT_EQ(ctx.page.frontend_dist, "frontend/dist");
    EXPECT_EQ(ctx.page.dev_url.scheme, "http");
    EXPECT_EQ(ctx.page.dev_url.host, "localhost");
    EXPECT_EQ(ctx.page.dev_url.port, 5173);

    EXPECT_EQ(ctx.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
    // Checks the list against the source tree, so renaming an icon on one side alone fails here.
    for (const auto& icon : ctx.bundle.icons)
        EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARIND_TEST_CONFIG_DIR) / icon)) << icon << " is not committed";
    EXPECT_EQ(ctx.bundle.external_bins, std::vector<std::string>{"binaries/node"});
    EXPECT_TRUE(ctx.bundle.resources.empty());

    // These compare addresses, not contents: the context must point at the shared tables rather
    // than at copies of them.
    EXPECT_EQ(ctx.web_files, &embedded_web_table());
    EXPECT_EQ(ctx.catalogue, &permission_catalogue());
    EXPECT_EQ(ctx.grant, &permission_grant());
    // The command object first; then the guard that keeps the application's pages out of frames
    // (exercised in the real window).
    ASSERT_EQ(ctx.global_scripts.size(), 2u);
    EXPECT_EQ(ctx.global_scripts[0].name, "command-object");
    // Looks only for two names the script must mention, so the rest of its text can change freely.
    EXPECT_NE(ctx.global_scripts[0].source.find("__TESSARIND_SHELL__"), std::string::npos);
    EXPECT_NE(ctx.global_scripts[0].source.find("messageHandlers"), std::string::npos);
    EXPECT_EQ(ctx.global_scripts[1].name, "frame-guard");
}

TEST(ApplicationContext, UpdaterSettings) {
    // sodium_init gives 0 the first time and 1 when the library is already set up; only a negative
    // result is a failure.
    ASSERT_GE(sodium_init(), 0);
    const auto& u = context().updater;
    EXPECT_TRUE(u.active);
    EXPECT_FALSE(u.dialog);
    EXPECT_EQ(u.endpoints, std::vector<std::string>{TESSARIND_TEST_UPDATER_ENDPOINT});

    // The key is the Base64 of a whole minisign public-key file: a comment line
    // and a key line, each ending in a line feed.
    const std::string configured = TESSARIND_TEST_UPDATER_PUBKEY;
    // The build setting may be the path of a key file or the Base64 text itself. Either way this
    // ends up with the plain text of the key file.
    const std::string file = fs::is_regular_file(configured) ? read_file(configured) : from_base64(configured);
    EXPECT_EQ(from_base64(u.pubkey), file);
    // The exact layout is checked only for the key file in the configuration folder; a build with
    // another key skips this block.
    if (fs::path(configured) == fs::path(TESSARIND_TEST_CONFIG_DIR) / "updater.pub") {
        // Base64 turns each started group of three bytes into four characters, so 152 characters
        // mean 38 groups, a file of 112 to 114 bytes.
        EXPECT_EQ(u.pubkey.size(), 152u);
        EXPECT_EQ(file.rfind("untrusted comment: minisign public key ", 0), 0u);
        const auto lf = file.find('\n');
        ASSERT_NE(lf, std::string::npos);
        // Takes the key line without its line feed. With the first line feed at offset 55 of a
        // 113-byte file, that is 113 - 55 - 2 = 56 characters, the Base64 of 42 bytes.
        const std::string key = from_base64(file.substr(lf + 1, file.size() - lf - 2));
        // A minisign public key is two algorithm bytes, "Ed", then an eight-byte key id and the
        // 32-byte Ed25519 key.
        EXPECT_EQ(key.size(), 42u);
        EXPECT_EQ(key.substr(0, 2), "Ed");
        EXPECT_EQ(file.back(), '\n');
    }

    ASSERT_EQ(context().plugin_settings.size(), 1u);
    // Parsed before comparing, so the order of keys and the spacing in the stored text do not
    // matter.
    const auto json = nlohmann::json::parse(context().plugin_settings.at("updater"));
    EXPECT_EQ(json, (nlohmann::json{{"active", true},
                                    {"dialog", false},
                                    {"endpoints", {TESSARIND_TEST_UPDATER_ENDPOINT}},
                                    {"pubkey", u.pubkey}}));
}

TEST(ApplicationContext, WindowIcon) {
    const auto& icon = context().default_window_icon;
    // The sizes are asserted first because px below reads without a bounds check: 32 * 32 pixels
    // of four bytes make 4096.
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Rows lie one after another without padding, so pixel (5, 5) starts at byte (5 * 32 + 5) * 4
    // = 660. The bytes are widened to int, which makes a failure print numbers rather than
    // characters.
    auto px = [&](int x, int y) {
        const auto* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> purple{0x7B, 0x61, 0xFF, 255};
    const std::array<int, 4> white{255, 255, 255, 255};
    // Rounded corners: transparent at the very corner, partly transparent beside it.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    for (auto [x, y] : {std::pair{2, 0}, {29, 0}, {0, 2}, {31, 29}}) {
        EXPECT_GT(px(x, y)[3], 0) << x << "," << y;
        EXPECT_LT(px(x, y)[3], 255) << x << "," << y;
    }
    // The middle of the top and left edges is opaque up to the border, so the transparency stays
    // at the corners.
    EXPECT_EQ(px(16, 0), purple);
    EXPECT_EQ(px(0, 16), purple);
    EXPECT_EQ(px(5, 5), purple);
    // The white T: its bar and stem inside rows 11-20, columns 13-18; nothing white outside.
    EXPECT_EQ(px(15, 12), white);
    EXPECT_EQ(px(16, 18), white);
    // Inside the T's bounding box but left of the stem: a plain white block would fail here.
    EXPECT_NE(px(13, 18), white);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (y < 11 || y > 20 || x < 13 || x > 18) {
                EXPECT_NE(px(x, y), white) << x << "," << y;
            }

    // It is exactly the committed 32x32 source.
    png_image image{};
    // libpng wants a zeroed structure with the version set before the first call, and refuses to
    // read otherwise.
    image.version = PNG_IMAGE_VERSION;
    const std::string png = (fs::path(TESSARIND_TEST_CONFIG_DIR) / "icons/32x32.png").string();
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    // Set after the header is read, since that step fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> decoded(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the same layout as the icon's, so the two
    // buffers can be compared whole.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), icon.rgba);
}

// Calls both entry points in one process and expects each to succeed, with the same policy and the
// same icon pixels. Neither result is the shared one from context().
TEST(ApplicationContext, BuiltOnItsOwnThreadEachTime) {
    auto a = build_application_context();
    auto b = construct_application_context();
    ASSERT_TRUE(std::holds_alternative<ApplicationContext>(a));
    ASSERT_TRUE(std::holds_alternative<ApplicationContext>(b));
    EXPECT_EQ(std::get<ApplicationContext>(a).page.csp, std::get<ApplicationContext>(b).page.csp);
    EXPECT_EQ(std::get<ApplicationContext>(a).default_window_icon.rgba,
              std::get<ApplicationContext>(b).default_window_icon.rgba);
}

TEST(SemVer, ParsesStrictly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Some pairs differ by a single rule: "0A" may start with a zero because it is alphanumeric,
    // while the numeric "01" may not. The version with twenty nines is well formed but exceeds 64
    // bits, so it must be refused rather than wrap around.
    const std::vector<Case> cases = {
        {"0.6.0", true},        {"1.2.3-alpha.1", true}, {"1.2.3+build.5", true}, {"1.2.3-rc.1+b.2", true},
        {"10.20.30", true},     {"1.0.0-0A.is.legal", true},
        {"v0.6.0", false},      {"0.6", false},          {"0.6.0.1", false},      {"01.6.0", false},
        {"0.6.0-", false},      {"0.6.0-a..b", false},   {"0.6.0-01", false},     {"0.6.0+", false},
        {" 0.6.0", false},      {"0.6.0 ", false},       {"", false},             {"a.b.c", false},
        {"0.6.0-a_b", false},   {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
    // Both optional parts at once: the hyphen starts the pre-release, the plus sign the build,
    // neither mark is stored, and to_string puts them back.
    const auto v = parse_semver("1.2.3-rc.1+b.2");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "b.2");
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+b.2");
}

TEST(SemVer, OrdersByPrecedence) {
    // Each strictly greater than the one before.
    const std::vector<const char*> ascending = {
        "0.5.9",         "0.6.0-alpha",  "0.6.0-alpha.1", "0.6.0-alpha.beta", "0.6.0-beta",
        "0.6.0-beta.2",  "0.6.0-beta.11", "0.6.0-rc.1",   "0.6.0",            "0.6.1",
        "0.10.0",        "1.0.0",        "2.0.0",
    };
    // Compares neighbours only, so a new entry must go in at its exact rank. The list covers
    // numeric comparison (beta.2 before beta.11, 0.6.1 before 0.10.0), numbers before words
    // (alpha.1 before alpha.beta), and a pre-release before its release.
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        const auto lo = parse_semver(ascending[i - 1]), hi = parse_semver(ascending[i]);
        ASSERT_TRUE(lo && hi) << ascending[i];
        EXPECT_LT(*lo, *hi) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_GT(*hi, *lo);
    }
    // The running version: the same version is no update, build metadata does not count.
    EXPECT_EQ(*parse_semver("0.6.0"), context().version);
    // Equality must ignore the build part too; otherwise a rebuilt 0.6.0 would differ from the
    // running version.
    EXPECT_EQ(*parse_semver("0.6.0+other"), context().version);
    EXPECT_GT(*parse_semver("0.6.1"), context().version);
}

TEST(Url, Parses) {
    struct Case {
        const char* text;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    // Without a port the scheme decides, 80 or 443, and without a path it is "/". Ports must lie
    // in 1 to 65535, so 0 and 70000 are refused, as are user information and an upper-case scheme.
    const std::vector<Case> cases = {
        {"http://localhost:5173", true, "http", "localhost", 5173, "/"},
        {"https://updates.example.org/desktop/latest.json", true, "https", "updates.example.org", 443,
         "/desktop/latest.json"},
        {"http://127.0.0.1/", true, "http", "127.0.0.1", 80, "/"},
        {"localhost:5173", false, "", "", 0, ""},
        {"http://:80/", false, "", "", 0, ""},
        {"http://host:0/", false, "", "", 0, ""},
        {"http://host:70000/", false, "", "", 0, ""},
        {"http://host:x/", false, "", "", 0, ""},
        {"http://user@host/", false, "", "", 0, ""},
        {"HTTP://host/", false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.text);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        // Refused texts end here, so the empty strings and zeros in their rows are never compared.
        if (!url) continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
    }
}
