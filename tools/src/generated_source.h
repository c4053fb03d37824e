#pragma once

// What every build-time generator needs: reading its inputs whole, writing the
// C++ source it produces and spelling arbitrary bytes as C++ string literals.
// Header-only so each generator (and its tests) can use it without a library.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tessarind::tools {

// The whole file, byte for byte; false when it cannot be read.
inline bool read_file(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = buf.str();
    return in.good() || in.eof();
}

// Writes under a temporary name and renames, so a failed or interrupted build
// never leaves a half-written source that looks up to date. On failure `error`
// says what went wrong.
inline bool write_file_replacing(const std::filesystem::path& file, std::string_view text, std::string& error) {
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// A C++ string literal for any byte string. Quotes, backslashes, control and
// non-ASCII bytes and '?' (trigraphs) are written as octal escapes, which never
// run into the character that follows the way hex escapes can.
inline std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f || c == '?') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

}  // namespace tessarind::tools
