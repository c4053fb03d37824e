#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessarind::platform {

// Addresses the page may hand to the system's default handler: http, https, mailto and tel.
bool is_external_openable(std::string_view uri);

// The scheme of an address, lower-cased; empty when it has none.
std::string uri_scheme(std::string_view uri);

// A download's suggested name made safe as one file name: no path separators or control
// characters, never empty, "." or "..".
std::string safe_download_name(std::string_view suggested);

// The first of name, "name (1).ext", "name (2).ext", ... that does not exist in folder.
std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           const std::string& name);

}  // namespace tessarind::platform
