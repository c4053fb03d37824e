/*
 * Turns text supplied by a page into decisions the shell can act on: which addresses may go to the
 * system's handler, and under which path a download is stored. The address check rests on the
 * parsed scheme alone. The path search joins its name to the folder unchecked, so it expects a
 * name that has already been cleaned.
 */
#include "platform/uri_rules.h"

#include <cctype>

namespace tessarind::platform {

std::string uri_scheme(std::string_view uri) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    // The first character must be a letter and a foreign one ends the parse: "1a:x" and "/dir/a:b"
    // give no scheme, "HTTP:x" gives "http".
    for (std::size_t i = 0; i < colon; ++i) {
        // The ctype functions are undefined for negative values, which a plain char above 0x7f can
        // have.
        unsigned char c = static_cast<unsigned char>(uri[i]);
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool is_external_openable(std::string_view uri) {
    std::string scheme = uri_scheme(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// Bytes from 0x80 up are kept, so UTF-8 names survive. "../a" becomes ".._a".
std::string safe_download_name(std::string_view suggested) {
    std::string name;
    for (char ch : suggested) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\') {
            name.push_back('_');
        } else if (c < 0x20 || c == 0x7f) {
            continue;
        } else {
            name.push_back(ch);
        }
    }
    // Surrounding blanks make names that are hard to see and to type.
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Tested after trimming, so " .. " ends here too.
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           const std::string& name) {
    std::error_code ec;
    std::filesystem::path candidate = folder / name;
    // symlink_status does not follow links, so a dangling link counts as taken.
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    // "report.pdf" -> "report (1).pdf"; a leading dot is part of the stem (".profile (1)").
    std::size_t dot = name.rfind('.');
    // The last dot splits the name: "archive.tar.gz" gives "archive.tar (1).gz".
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    std::string stem = name.substr(0, dot), ext = name.substr(dot);
    for (unsigned n = 1;; ++n) {
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

}  // namespace tessarind::platform
