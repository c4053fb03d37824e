// The build refuses updater settings the program could not use: a wrong endpoint or a key that is
// not a minisign public key stops the generator instead of producing a release that cannot update.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and removes it with everything in it when the test ends, even
// after a failed ASSERT.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string that
        // ends with them.
        std::string tmpl = (fs::temp_directory_path() / "tessarind-settings-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The overload with an error code reports trouble without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    const fs::path& operator*() const { return path; }
};

const std::string kDefaultEndpoint = "https://updates.tessarind.app/desktop/latest.json";
// The accepting rows use the key file from the configuration folder, so a broken key there fails
// these tests as well.
const fs::path kProductKey = fs::path(TESSARIND_CONFIG_DIR) / "updater.pub";

// Between single quotes the shell takes every character literally, which lets the rows with a
// space or a question mark reach the generator unchanged. The text itself must not contain a
// single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string base64_cli(const fs::path& p) {
    // The switch -w0 turns off line wrapping, so the whole text fits in one argument.
    const std::string cmd = "base64 -w0 " + quoted(p.string());
    std::string out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    // `c` is an int so that EOF stays distinct from the byte FF. If the command cannot be started
    // the result is empty.
    for (int c; pipe && (c = std::fgetc(pipe)) != EOF;) out.push_back(static_cast<char>(c));
    if (pipe) ::pclose(pipe);
    return out;
}

// Exit status of the generator; `key` is a path for a file or, with key_is_text, a Base64 text.
int generate(const TempDir& tmp, const std::string& endpoint, const std::string& key, bool key_is_text) {
    // Only the endpoint and the key vary between calls; the policy, error origin and icon stay
    // fixed, so a changed result comes from the value under test. Error output is dropped because
    // refusals are expected.
    const std::string cmd = std::string(TESSARIND_SETTINGS_GEN) + " --output " + quoted((*tmp / "out.cpp").string()) +
                            " --policy " + quoted(std::string(TESSARIND_CONFIG_DIR) + "/content-security-policy.txt") +
                            " --endpoint " + quoted(endpoint) + " --error-origin https://errors.tessarind.app" +
                            (key_is_text ? " --pubkey-base64 " : " --pubkey-file ") + quoted(key) + " --icon " +
                            quoted(std::string(TESSARIND_CONFIG_DIR) + "/icons/32x32.png") + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    // system returns a wait status; -1 stands for a command that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SettingsGenerator, RefusesEndpointsTheUpdaterWouldNotUse) {
    TempDir tmp;
    const std::vector<std::pair<std::string, bool>> cases = {
        {kDefaultEndpoint, true},
        {"https://127.0.0.1:8443/latest.json", true},
        {"http://updates.tessarind.app/desktop/latest.json", false},
        {"https://updates.tessarind.app/desktop/manifest.json", false},
        {"https://updates.tessarind.app/desktop/latest.json?x=1", false},
        {"https:///latest.json", false},
        {"https://updates.tessarind.app/desk top/latest.json", false},
        {"", false},
    };
    for (const auto& [endpoint, ok] : cases) {
        SCOPED_TRACE(endpoint);
        // Only zero against nonzero is compared, so the generator may use whichever failure status
        // it likes.
        EXPECT_EQ(generate(tmp, endpoint, kProductKey.string(), false) == 0, ok);
    }
}

TEST(SettingsGenerator, RefusesKeysThatAreNotMinisignPublicKeys) {
    TempDir tmp;
    const std::string file = read(kProductKey);
    // Everything after the first newline, which leaves out the comment line and keeps the key line
    // with its own ending.
    const std::string key_line = file.substr(file.find('\n') + 1);
    // Each of these streams is a temporary that closes at the end of its statement, so the files
    // are complete before the generator opens them.
    std::ofstream(*tmp / "line-only.pub") << key_line;
    // Ten characters are cut from the end and a newline is put back, so the comment line stays
    // intact and the key is too short.
    std::ofstream(*tmp / "short.pub") << file.substr(0, file.size() - 10) << "\n";
    // The key line is intact here; only the wording of the line above it differs.
    std::ofstream(*tmp / "no-comment.pub") << "comment\n" << key_line;
    std::ofstream(*tmp / "trailing.pub") << file << "more\n";
    struct Case {
        std::string name;
        std::string key;
        bool is_text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"the product key file", kProductKey.string(), false, true},
        {"its Base64", base64_cli(kProductKey), true, true},
        {"the key line alone", (*tmp / "line-only.pub").string(), false, false},
        {"a cut key line", (*tmp / "short.pub").string(), false, false},
        {"no untrusted comment", (*tmp / "no-comment.pub").string(), false, false},
        {"a third line", (*tmp / "trailing.pub").string(), false, false},
        {"not Base64", "not a key!", true, false},
        {"Base64 with a stray character", "*" + base64_cli(kProductKey), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key argument is a path or the key text itself depending on is_text, and generate
        // picks the option to match.
        EXPECT_EQ(generate(tmp, kDefaultEndpoint, c.key, c.is_text) == 0, c.ok);
    }
}

}  // namespace
