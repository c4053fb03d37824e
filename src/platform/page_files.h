#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessarind::platform {

// One file of the page as the custom scheme serves it.
struct PageFile {
    std::string content_type;
    std::string body;
    std::string csp;  // empty: no policy header
};

// Looks a page file up by its path ("/index.html").
using PageFiles = std::function<std::optional<PageFile>(std::string_view path)>;

}  // namespace tessarind::platform
