#pragma once

#include <optional>
#include <string_view>

namespace tessarind {

// The standard reason phrase of an HTTP status code ("Not Found" for 404), if it has one.
std::optional<std::string_view> http_reason_phrase(long code);

}  // namespace tessarind
