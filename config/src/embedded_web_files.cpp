/*
 * Serves the web pages and assets that are stored brotli-compressed inside the program. A request
 * path is looked up by binary search, the entry found is decompressed into a string, and
 * serve_embedded adds the content type and, for HTML, a security policy extended with the page's
 * script hashes. Overloads without a table argument pass embedded_web_table() on to the ones that
 * take one. A path that is absent and an entry that cannot be decompressed both come out as an
 * empty optional.
 */
#include "tessarind/config/embedded_web_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "tessarind/config/application_context.h"

namespace tessarind::config {
namespace {

// The items must be sorted ascending by path, byte by byte, or the binary search can miss entries
// that exist. The returned pointer refers to the span's own storage.
template <typename T>
const T* find_by_path(std::span<const T> items, std::string_view path) {
    auto it = std::lower_bound(items.begin(), items.end(), path,
                               [](const T& item, std::string_view p) { return item.path < p; });
    // lower_bound stops at the first path not less than the wanted one, so an absent path lands on
    // a neighbour or on the end; both are ruled out here.
    return it != items.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
    // The custom deleter frees the decoder on every return below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    // The plain size is known from the build; it only sizes the first buffer,
    // the stream itself decides where the content ends.
    out.resize(std::max<std::size_t>(file.plain_size, 64));
    const std::uint8_t* next_in = file.compressed.data();
    std::size_t avail_in = file.compressed.size();
    std::size_t written = 0;
    while (true) {
        std::size_t avail_out = out.size() - written;
        // Recomputed on each pass, because growing the string may move its buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // avail_out now holds the unused space, so this is the running total: a 128-byte buffer
        // with 4 bytes left gives 124.
        written = out.size() - avail_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after a complete stream mean the entry is damaged.
            if (avail_in != 0) return std::nullopt;
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // Doubling works only from a nonzero size, which the minimum of 64 ensures: a
            // plain_size of 0 gives 64, 128, 256 and so on.
            out.resize(out.size() * 2);
            continue;
        }
        return std::nullopt;  // error, or the stream ends early
    }
}

std::string_view extension_of(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "v1.2/readme" has no extension, while
    // "app.min.js" yields "js".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

}  // namespace

const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path) {
    return find_by_path(table.files, path);
}

std::optional<std::string> get_embedded(const EmbeddedTable& table, std::string_view path) {
    const EmbeddedFile* file = find_embedded(table, path);
    if (!file) return std::nullopt;
    return decompress(*file);
}

std::optional<std::string> get_embedded(std::string_view path) { return get_embedded(embedded_web_table(), path); }

// The page's own tokens come first, then the ones shared by all pages. A path with no page entry
// gets just the shared ones.
std::vector<std::string> hashes_for_page(const EmbeddedTable& table, std::string_view path) {
    std::vector<std::string> tokens;
    if (const PageHashes* page = find_by_path(table.pages, path))
        for (std::string_view t : page->tokens) tokens.emplace_back(t);
    for (std::string_view t : table.script_hashes) tokens.emplace_back(t);
    return tokens;
}

std::vector<std::string> hashes_for_page(std::string_view path) {
    return hashes_for_page(embedded_web_table(), path);
}

std::string content_type_for(std::string_view path) {
    std::string ext(extension_of(path));
    // The table below is in lower case. The unsigned char parameter matters because tolower is
    // undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain"},
    }};
    for (const auto& [e, type] : types)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

std::optional<WebResponse> serve_embedded(const EmbeddedTable& table, std::string_view path) {
    auto body = get_embedded(table, path);
    if (!body) return std::nullopt;
    WebResponse response;
    response.content_type = content_type_for(path);
    response.body = std::move(*body);
    // Other content types keep the policy field as WebResponse initialises it.
    if (response.content_type == "text/html")
        response.csp = policy_with_script_hashes(content_security_policy(), hashes_for_page(table, path));
    return response;
}

std::optional<WebResponse> serve_embedded(std::string_view path) { return serve_embedded(embedded_web_table(), path); }

}  // namespace tessarind::config
