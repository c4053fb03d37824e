// Packages signed by Debian's minisign with throwaway keys, in both signature formats, and the
// ways a signature can fail to vouch for a package.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "fakes.h"
#include "byte_text.h"
#include "lib/update_signature.h"

namespace fs = std::filesystem;
using namespace tessarind;
using tessarind::testing::TempDir;
using tessarind::testing::base64;
using tessarind::testing::unbase64;

namespace {

// The temporary stream is closed at the end of the statement, so the data is on file before
// minisign or the verifier opens it.
void write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// For the shell command lines below. The path must not hold a single quote itself, which would end
// the quoting.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// getline drops the line breaks, and a final one adds no empty entry, so a complete .minisig gives
// four lines. joined puts the breaks back.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string joined(const std::vector<std::string>& ls) {
    std::string s;
    for (const auto& l : ls) s += l + "\n";
    return s;
}

// Two throwaway key pairs and a package signed with the first in both formats.
struct Signed : ::testing::Test {
    // Static because SetUpTestSuite runs once, before the first test, and the tests share its keys
    // and signatures. They write altered packages under other names and leave this one as signed.
    static inline TempDir dir;
    static inline std::string pubkey_b64, other_pubkey_b64, prehashed, legacy;
    static inline fs::path package;

    static void SetUpTestSuite() {
        // sodium_init returns 1 when the library was already initialised and -1 on failure, so 0
        // and above are both fine.
        ASSERT_GE(sodium_init(), 0);
        const fs::path d = *dir;
        package = d / "package.tar.gz";
        std::string body(300000, '\0');
        // Gives 0, 131, 11, ... and repeats after 251 bytes, so neighbouring bytes differ and the
        // content is the same on every run.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
        write(package, body);
        for (const char* name : {"a", "b"}) {
            // -W creates the key without a password, so neither this command nor the signing below
            // stops to ask for one.
            const std::string cmd = "minisign -G -W -p " + quoted(d / (std::string(name) + ".pub")) + " -s " +
                                    quoted(d / (std::string(name) + ".key")) + " >/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        pubkey_b64 = base64(tessarind::testing::read_bytes(d / "a.pub"));
        other_pubkey_b64 = base64(tessarind::testing::read_bytes(d / "b.pub"));
        // Without a flag minisign signs the prehashed form, with -l the legacy one. Both rounds
        // write the same out.minisig, so it has to be read before the next round replaces it.
        for (auto [flag, out] : {std::pair{"", &prehashed}, std::pair{" -l", &legacy}}) {
            const fs::path sig = d / "out.minisig";
            const std::string cmd = std::string("minisign -S") + flag + " -s " + quoted(d / "a.key") + " -m " +
                                    quoted(package) + " -x " + quoted(sig) + " -t 'release 0.7.0' >/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            *out = tessarind::testing::read_bytes(sig);
        }
    }

    // Runs key parsing, signature parsing and verification in that order and passes on the first
    // error, so the message a test sees also tells which stage refused.
    platform::Result<bool> verify(const std::string& minisig, const std::string& key_b64,
                                  const fs::path& file = package) {
        auto key = parse_minisign_key(key_b64);
        if (!key) return platform::fail(key.error());
        auto sig = parse_minisig(minisig);
        if (!sig) return platform::fail(sig.error());
        return verify_package(file, sig.value(), key.value());
    }
};

// One byte of the decoded signature line changed at `offset` ("Ed"/"ED", key id, signature).
std::string with_signature_byte(const std::string& minisig, std::size_t offset, char value) {
    auto ls = lines(minisig);
    // The second line decodes to 2 algorithm bytes, 8 of key id and 64 of signature. Offset 1 is
    // therefore the second algorithm letter, and offset 20 lies inside the signature, which starts
    // at 10.
    std::string raw = unbase64(ls[1]);
    raw[offset] = value;
    ls[1] = base64(raw);
    return joined(ls);
}

TEST_F(Signed, BothFormatsVerifyAndEveryAlterationIsRefused) {
    const fs::path flipped = *dir / "flipped.tar.gz";
    std::string body = tessarind::testing::read_bytes(package);
    // One bit changes and the size stays the same, so the refusal must come from the content.
    body[body.size() / 2] ^= 1;
    write(flipped, body);

    for (const auto& [format, minisig] : {std::pair{"prehashed", prehashed}, std::pair{"legacy", legacy}}) {
        SCOPED_TRACE(format);
        auto ls = lines(minisig);
        ASSERT_EQ(ls.size(), 4u);
        std::string comment_changed = ls[2];
        // The line break is already gone, so this changes the last character of the comment: the
        // final '0' of "release 0.7.0" becomes '1'.
        comment_changed.back() ^= 1;
        // The present byte is read first because its value differs between runs; XOR with 1 then
        // guarantees a different one.
        const std::string sig_byte = unbase64(ls[1]).substr(20, 1);

        struct Case {
            const char* name;
            std::string minisig;
            std::string key;
            fs::path file;
            std::string error;  // empty: verifies
        };
        // The global signature covers the signature bytes and the trusted comment. Changing the
        // comment leaves the package signature valid, so it gets its own message. Flipping a
        // signature byte breaks both, and the package mismatch is the one expected.
        const std::vector<Case> cases = {
            {"as signed", minisig, pubkey_b64, package, ""},
            {"package byte flipped", minisig, pubkey_b64, flipped, "signature: the package does not match its signature"},
            {"signature byte flipped", with_signature_byte(minisig, 20, static_cast<char>(sig_byte[0] ^ 1)), pubkey_b64,
             package, "signature: the package does not match its signature"},
            {"trusted comment changed", joined({ls[0], ls[1], comment_changed, ls[3]}), pubkey_b64, package,
             "signature: the trusted comment does not match its signature"},
            {"another key", minisig, other_pubkey_b64, package, "signature: made with another key"},
            {"unknown algorithm", with_signature_byte(minisig, 1, 'x'), pubkey_b64, package,
             "signature: unsupported algorithm"},
            {"truncated", minisig.substr(0, minisig.size() / 2), pubkey_b64, package, "signature: malformed .minisig"},
            {"no global signature", joined({ls[0], ls[1], ls[2]}), pubkey_b64, package, "signature: malformed .minisig"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto result = verify(c.minisig, c.key, c.file);
            if (c.error.empty()) {
                EXPECT_TRUE(result) << result.error();
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), c.error);
            }
        }
    }
}

TEST_F(Signed, OnlyTheBase64OfAPublicKeyFileIsAKey) {
    const std::string file = unbase64(pubkey_b64);
    const auto key_line = lines(file)[1];
    // A valid key decodes to 42 bytes: "Ed", 8 of key id, 32 of key. The short one keeps 40 and is
    // encoded again, so it is still good Base64 and fails on length; the last one keeps the length
    // and changes the algorithm.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"the key line alone", base64(key_line + "\n")},
        {"not Base64", "not base64 at all!"},
        {"a secret key file", base64(tessarind::testing::read_bytes(*dir / "a.key"))},
        {"short key", base64(lines(file)[0] + "\n" + base64(unbase64(key_line).substr(0, 40)) + "\n")},
        {"another algorithm", base64(lines(file)[0] + "\n" + base64("XX" + unbase64(key_line).substr(2)) + "\n")},
    };
    // The unaltered key passes, so the refusals below come from what each case changes.
    EXPECT_TRUE(parse_minisign_key(pubkey_b64));
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        auto key = parse_minisign_key(text);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), "pubkey: not a minisign public key");
    }
}

}  // namespace
