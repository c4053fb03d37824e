/*
 * Carries file contents and decoded data as std::string byte buffers, so zero bytes survive; a
 * file that cannot be opened reads as an empty string.
 */
#pragma once

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Whole files and Base64 (minisign's standard alphabet) for tests and benchmarks.
namespace tessarind::testing {

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string base64(const std::string& data) {
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating zero, which is cut here: 3 bytes need 5 places
    // and leave 4 characters.
    out.resize(out.size() - 1);
    return out;
}

inline std::string unbase64(const std::string& text) {
    // The text's own length is room enough, since 4 characters decode to at most 3 bytes.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                      &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

}  // namespace tessarind::testing
