#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessarind {

// The Ed25519 key of a minisign public-key file.
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A .minisig file: "Ed" signs the file itself, "ED" its BLAKE2b-512 digest.
struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The built-in key: Base64 of the whole public-key file (comment line and key line).
platform::Result<MinisignKey> parse_minisign_key(std::string_view base64_of_file);
platform::Result<MinisignSignature> parse_minisig(std::string_view text);

// Checks the package against its signature before anything of it is used: key ids, the file's
// signature, then the signature over signature and trusted comment.
platform::Result<bool> verify_package(const std::filesystem::path& package, const MinisignSignature& signature,
                                      const MinisignKey& key);

}  // namespace tessarind
