/*
 * Reads minisign keys and signatures and checks a package file against them. The two parsers turn
 * text into fixed-size fields and refuse any other shape, so verify_package can rely on the
 * lengths. It then compares key ids, checks the file's signature by the method the signature
 * names, and last checks the signature over the trusted comment. A success from it means that all
 * three steps passed.
 */
#include "lib/update_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace tessarind {

namespace {

using platform::fail;

// Decoded bytes are fewer than the Base64 characters, so a buffer of the text's size is enough and
// is cut to the real length afterwards. With no end pointer given, libsodium fails on trailing
// characters instead of stopping at them.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Lines without their line feed (and without a carriage return before it).
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// sodium_init runs once, on the first call, and the static keeps its outcome. It returns 1 when
// the library was already initialised, hence the test for >= 0.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

using Fd = platform::UniqueFd;

class Mapping {
public:
    // mmap refuses a length of zero, so an empty file is not mapped: data_ stays null, ok() still
    // holds and the destructor has nothing to unmap.
    Mapping(int fd, std::size_t size)
        : size_(size), data_(size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr) {}
    ~Mapping() {
        if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool ok() const { return data_ != MAP_FAILED; }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(data_); }

private:
    std::size_t size_;
    void* data_;
};

std::string errno_text() { return std::strerror(errno); }

// Ed25519 over the whole file, which the legacy format needs in memory at once: mapped, not read.
platform::Result<bool> verify_legacy(int fd, std::size_t size, const MinisignSignature& sig, const MinisignKey& key) {
    Mapping map(fd, size);
    if (!map.ok()) return fail("signature: cannot map the package: " + errno_text());
    // Gives the verifier a valid address for an empty package, where map.bytes() is null; the
    // length passed is 0, so the byte itself does not count.
    static const unsigned char empty = 0;
    if (crypto_sign_verify_detached(sig.signature.data(), size ? map.bytes() : &empty, size, key.key.data()) != 0)
        return fail("signature: the package does not match its signature");
    return true;
}

// Hashes the file in pieces of 1 MiB, so memory use does not grow with the package, then checks
// the signature over the 64-byte digest. Reading starts at the descriptor's current offset, so it
// must be at the start of the file.
platform::Result<bool> verify_prehashed(int fd, const MinisignSignature& sig, const MinisignKey& key) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> buffer(1 << 20);
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("signature: cannot read the package: " + errno_text());
        }
        if (n == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) != 0)
        return fail("signature: the package does not match its signature");
    return true;
}

}  // namespace

platform::Result<MinisignKey> parse_minisign_key(std::string_view base64_of_file) {
    const auto bad = [] { return fail("pubkey: not a minisign public key"); };
    if (!sodium_ready()) return fail("pubkey: the signature library cannot start");
    auto file = base64_decode(base64_of_file);
    if (!file) return bad();
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return bad();
    auto raw = base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
    // offsets 2 and 10 below. The size is tested first, so the indexing and copies stay in range.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad();
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

platform::Result<MinisignSignature> parse_minisig(std::string_view text) {
    const auto bad = [] { return fail("signature: malformed .minisig"); };
    auto lines = lines_of(text);
    // A trailing line feed leaves no extra line; anything after the fourth line is not minisign's.
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:")) return bad();
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (!lines[2].starts_with(kTrusted)) return bad();
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the last line
    // holds a bare 64-byte signature.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return bad();
    MinisignSignature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') sig.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') sig.prehashed = true;
    else return fail("signature: unsupported algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // Kept without its prefix, because the global signature covers only the text after it.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

platform::Result<bool> verify_package(const std::filesystem::path& package, const MinisignSignature& sig,
                                      const MinisignKey& key) {
    if (!sodium_ready()) return fail("signature: the signature library cannot start");
    // The id is just a label that gives a clearer error for the wrong key; the proof comes from
    // the signature checks below.
    if (sig.key_id != key.key_id) return fail("signature: made with another key");
    Fd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail("signature: cannot open the package: " + errno_text());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail("signature: cannot read the package: " + errno_text());
    auto file_ok = sig.prehashed ? verify_prehashed(fd.get(), sig, key)
                                 : verify_legacy(fd.get(), static_cast<std::size_t>(st.st_size), sig, key);
    if (!file_ok) return file_ok;

    // The signed message is the 64 signature bytes followed directly by the comment text. This
    // ties the comment to this signature, so a comment taken from another signature file does not
    // pass.
    std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return fail("signature: the trusted comment does not match its signature");
    return true;
}

}  // namespace tessarind
