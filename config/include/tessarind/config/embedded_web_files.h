#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarind::config {

// One page file compressed into the executable.
struct EmbeddedFile {
    std::string_view path;                      // as the page requests it, e.g. "/index.html"
    std::span<const std::uint8_t> compressed;   // one complete Brotli stream
    std::size_t plain_size = 0;                 // size of the decompressed content
};

// The inline-script hash tokens of one HTML page.
struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> tokens;   // "'sha256-<base64>'", in document order
};

// A table produced by the build-time embedder. Files and pages are sorted by
// path (byte order) so lookups can binary-search.
struct EmbeddedTable {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;  // one per script file, in file order
    std::span<const PageHashes> pages;
};

// The page build compiled into this executable.
const EmbeddedTable& embedded_web_table();

// Exact-match lookup (case and leading "/" count). Returns nullptr when absent.
const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path);

// Decompresses the file anew on every call; nothing is cached. nullopt when the
// path is not in the table or its stream is corrupt.
std::optional<std::string> get_embedded(const EmbeddedTable& table, std::string_view path);
std::optional<std::string> get_embedded(std::string_view path);

// The page's own inline-script tokens (none for a path without an entry)
// followed by every script file's token.
std::vector<std::string> hashes_for_page(const EmbeddedTable& table, std::string_view path);
std::vector<std::string> hashes_for_page(std::string_view path);

// The content type the custom scheme sends for a path, by its extension.
std::string content_type_for(std::string_view path);

struct WebResponse {
    std::string content_type;
    std::string body;
    std::string csp;  // empty: send no policy header (only HTML pages carry one)
};

// What the custom scheme answers for a path of the page: the plain bytes, the
// content type and, for HTML, the content-security policy with the page's hash
// tokens appended to "script-src".
std::optional<WebResponse> serve_embedded(const EmbeddedTable& table, std::string_view path);
std::optional<WebResponse> serve_embedded(std::string_view path);

}  // namespace tessarind::config
