#pragma once

#include <string>
#include <string_view>

namespace tessarind {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tessarind
