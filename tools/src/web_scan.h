#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessarind::tools {

// The texts of the inline scripts of an HTML page (script elements without a
// "src" attribute), each exactly as it stands between the opening and the
// closing tag, in document order. Comments are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-" + standard Base64 (with padding) of the SHA-256 digest + "'".
std::string sha256_token(std::string_view data);

bool is_script_path(std::string_view path);
bool is_html_path(std::string_view path);

}  // namespace tessarind::tools
