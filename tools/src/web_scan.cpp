/*
 * Walks HTML text once, front to back, to collect the bodies of script elements without a src
 * attribute, and separately turns bytes into a quoted SHA-256 token or classifies a path by its
 * suffix. The page walk finds each script start tag, lets the tag parser locate the body and
 * report src, then searches for the end tag. Nothing is shared between calls.
 */
#include "web_scan.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tessarind::tools {
namespace {

// The unsigned char cast matters because std::tolower is undefined for negative values other than
// EOF, which bytes above 127 become where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only text is folded, so word must already be lower case. Testing at first keeps the unsigned
// subtraction from wrapping.
bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return starts_with_ci(text, text.size() - suffix.size(), suffix);
}

// Parses the attributes of a start tag beginning after "<script". Returns the
// position just past '>' (npos when the tag never closes) and whether a src
// attribute is present. Quoted values may contain '>'.
std::size_t scan_script_tag(std::string_view html, std::size_t pos, bool& has_src) {
    has_src = false;
    const std::size_t n = html.size();
    // Each round consumes one attribute. A stray '=' gives an empty name but is still stepped
    // over, so the loop always advances.
    while (pos < n) {
        while (pos < n && (is_space(html[pos]) || html[pos] == '/')) ++pos;
        if (pos >= n) break;
        if (html[pos] == '>') return pos + 1;
        std::size_t name_start = pos;
        while (pos < n && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
        std::string name;
        for (std::size_t i = name_start; i < pos; ++i) name.push_back(lower(html[i]));
        // The whole name must match, so data-src does not count.
        if (name == "src") has_src = true;
        while (pos < n && is_space(html[pos])) ++pos;
        if (pos < n && html[pos] == '=') {
            ++pos;
            while (pos < n && is_space(html[pos])) ++pos;
            // Skipping to the matching quote keeps a '>' in the value from ending the tag: in
            // a="x>y"> only the last one does.
            if (pos < n && (html[pos] == '"' || html[pos] == '\'')) {
                const char quote = html[pos++];
                while (pos < n && html[pos] != quote) ++pos;
                if (pos < n) ++pos;
            } else {
                while (pos < n && !is_space(html[pos]) && html[pos] != '>') ++pos;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) break;
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", lt + 4);
            // An unclosed comment hides the rest of the page; scripts already found are still
            // returned.
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        // The character after the name must end it, so "<scripts>" is passed over.
        if (!starts_with_ci(html, lt + 1, "script") || lt + 7 > html.size() ||
            !(lt + 7 == html.size() || is_space(html[lt + 7]) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
            pos = lt + 1;
            continue;
        }
        bool has_src = false;
        const std::size_t body_start = scan_script_tag(html, lt + 7, has_src);
        if (body_start == std::string_view::npos) break;
        // The element ends at the first "</script" (the HTML tokenizer's rule).
        std::size_t close = body_start;
        while (true) {
            close = html.find("</", close);
            if (close == std::string_view::npos || starts_with_ci(html, close + 2, "script")) break;
            close += 2;
        }
        if (close == std::string_view::npos) break;
        // For "<script>a</script>" at 0, body_start is 8 and close is 9, giving "a". An empty body
        // yields an empty string.
        if (!has_src) scripts.emplace_back(html.substr(body_start, close - body_start));
        pos = close + 2;
    }
    return scripts;
}

std::string sha256_token(std::string_view data) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                  &g_checksum_free);
    // The explicit length lets data hold NUL bytes and lack a terminator.
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data.data()),
                      static_cast<gssize>(data.size()));
    guint8 digest[32];
    // Passes the buffer capacity in and receives the digest length back.
    gsize len = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &len);
    gchar* b64 = g_base64_encode(digest, len);
    std::string token = std::string("'sha256-") + b64 + "'";
    // GLib allocated the Base64 text, and token already holds its own copy.
    g_free(b64);
    return token;
}

bool is_script_path(std::string_view path) { return ends_with_ci(path, ".js") || ends_with_ci(path, ".mjs"); }

bool is_html_path(std::string_view path) { return ends_with_ci(path, ".html") || ends_with_ci(path, ".htm"); }

}  // namespace tessarind::tools
