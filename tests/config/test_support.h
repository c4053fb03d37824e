#pragma once

// Helpers shared by the configuration tests. The hash token is computed with
// libsodium, independently of the GLib-based one the build step uses, so the
// two check each other.

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessarind::test {

// The whole file; empty when it cannot be read (the comparison then fails).
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// The policy token admitting a script: 'sha256-<Base64 of the digest>'. Needs sodium_init().
inline std::string reference_token(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

}  // namespace tessarind::test
