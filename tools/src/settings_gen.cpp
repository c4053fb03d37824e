// Build step: turns the build settings (page policy, updater endpoint and
// public key, error-report origin, window icon) into a C++ source, so nothing
// of them is read when the program runs.
//
//   tessarind_settings_gen --output <file.cpp> --policy <policy.txt> --endpoint <url>
//                          --error-origin <origin> (--pubkey-file <path> | --pubkey-base64 <text>)
//                          --icon <32x32.png>

#include <glib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "generated_source.h"
#include "policy_text.h"

using tessarind::tools::cpp_literal;

namespace {

std::string base64(std::string_view data) {
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string out = b64;
    g_free(b64);
    return out;
}

std::string unbase64(const std::string& text) {
    gsize len = 0;
    guchar* raw = g_base64_decode(text.c_str(), &len);
    std::string out(reinterpret_cast<const char*>(raw), len);
    g_free(raw);
    return out;
}

// Only the standard alphabet with its padding: the decoder skips anything else, which would let a
// damaged text pass for a key.
bool is_strict_base64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    return base64(unbase64(text)) == text;
}

// A minisign public-key file: an "untrusted comment:" line and a line with the
// Base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key, each ending in '\n'.
bool looks_like_minisign_pubkey(const std::string& file) {
    const auto first = file.find('\n');
    if (file.rfind("untrusted comment:", 0) != 0 || first == std::string::npos) return false;
    const auto second = file.find('\n', first + 1);
    if (second == std::string::npos || second + 1 != file.size()) return false;
    const std::string line = file.substr(first + 1, second - first - 1);
    const std::string key = unbase64(line);
    return is_strict_base64(line) && key.size() == 42 && key.compare(0, 2, "Ed") == 0;
}

// https://<host>[...]/latest.json, nothing else: no blanks, a host before the path.
bool valid_endpoint(const std::string& endpoint) {
    constexpr std::string_view scheme = "https://", tail = "/latest.json";
    if (!endpoint.starts_with(scheme) || !endpoint.ends_with(tail)) return false;
    if (endpoint.find_first_of(" \t\r\n") != std::string::npos) return false;
    const std::string_view rest = std::string_view(endpoint).substr(scheme.size());
    const auto slash = rest.find('/');
    return slash != 0 && slash != std::string_view::npos && rest.find_first_of("?#") == std::string_view::npos;
}

// Decodes any PNG into 8-bit RGBA, channel values exactly as stored (16-bit
// samples keep their high byte; no gamma or colour-space conversion).
bool decode_png_rgba(const std::string& path, std::vector<std::uint8_t>& rgba, std::uint32_t& width,
                     std::uint32_t& height, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = "not a valid PNG file";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4 || width > 4096 || height > 4096) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = "unsupported PNG layout";
        return false;
    }
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

int usage() {
    std::cerr << "usage: tessarind_settings_gen --output <file.cpp> --policy <policy.txt> --endpoint <url>"
                 " --error-origin <origin> (--pubkey-file <path> | --pubkey-base64 <text>) --icon <png>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, policy_file, endpoint, origin, pubkey_file, pubkey_b64, icon;
    bool have_pubkey_b64 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--output") output = value;
        else if (arg == "--policy") policy_file = value;
        else if (arg == "--endpoint") endpoint = value;
        else if (arg == "--error-origin") origin = value;
        else if (arg == "--pubkey-file") pubkey_file = value;
        else if (arg == "--pubkey-base64") pubkey_b64 = value, have_pubkey_b64 = true;
        else if (arg == "--icon") icon = value;
        else return usage();
    }
    if (output.empty() || policy_file.empty() || icon.empty() || (pubkey_file.empty() == !have_pubkey_b64))
        return usage();

    std::string policy_lines, error;
    if (!tessarind::tools::read_file(policy_file, policy_lines)) {
        std::cerr << "tessarind_settings_gen: cannot read the page policy " << policy_file << "\n";
        return 1;
    }
    const auto policy = tessarind::tools::assemble_policy(policy_lines, origin, error);
    if (!policy) {
        std::cerr << "tessarind_settings_gen: unusable page policy " << policy_file << ": " << error << "\n";
        return 1;
    }

    if (!pubkey_file.empty()) {
        std::string pubkey;
        if (!tessarind::tools::read_file(pubkey_file, pubkey)) {
            std::cerr << "tessarind_settings_gen: cannot read updater public key " << pubkey_file << "\n";
            return 1;
        }
        pubkey_b64 = base64(pubkey);
    }
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    if (!decode_png_rgba(icon, rgba, width, height, error)) {
        std::cerr << "tessarind_settings_gen: cannot decode icon " << icon << ": " << error << "\n";
        return 1;
    }
    if (width != 32 || height != 32) {
        std::cerr << "tessarind_settings_gen: the window icon " << icon << " must be 32x32, not " << width << "x"
                  << height << "\n";
        return 1;
    }

    // A release built with a key or an address the updater cannot use could never update itself
    // again, so the build stops here.
    if (!is_strict_base64(pubkey_b64) || !looks_like_minisign_pubkey(unbase64(pubkey_b64))) {
        std::cerr << "tessarind_settings_gen: the updater public key is not a minisign public-key file "
                     "(an untrusted-comment line, then a key line) or the Base64 of one\n";
        return 1;
    }
    if (!valid_endpoint(endpoint)) {
        std::cerr << "tessarind_settings_gen: the updater endpoint \"" << endpoint
                  << "\" is not an https address ending in /latest.json\n";
        return 1;
    }

    std::ostringstream src;
    src << "// Generated by tessarind_settings_gen; do not edit.\n"
        << "#include \"build_settings.h\"\n\n"
        << "namespace tessarind::config::build_settings {\n\n"
        << "const char content_security_policy[] = " << cpp_literal(*policy) << ";\n"
        << "const char updater_endpoint[] = " << cpp_literal(endpoint) << ";\n"
        << "const char updater_pubkey[] = " << cpp_literal(pubkey_b64) << ";\n"
        << "const char error_report_origin[] = " << cpp_literal(origin) << ";\n"
        << "const std::uint8_t window_icon_rgba[" << rgba.size() << "] = {";
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (i % 16 == 0) src << "\n   ";
        src << " " << static_cast<unsigned>(rgba[i]) << ",";
    }
    src << "\n};\n\n}  // namespace tessarind::config::build_settings\n";

    if (!tessarind::tools::write_file_replacing(output, src.str(), error)) {
        std::cerr << "tessarind_settings_gen: " << error << "\n";
        return 1;
    }
    return 0;
}
