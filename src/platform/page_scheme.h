#pragma once

#include <string>

#include "platform/page_files.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tessarind::platform {

inline constexpr const char* kPageScheme = "tessarind";
inline constexpr const char* kPageHost = "localhost";

// "tessarind://localhost/<page>" for an embedded page path, with or without leading slashes.
std::string page_uri(std::string page);

// Serves the embedded page files on tessarind://localhost/ with their content-security policy.
// The scheme is registered on the context for good, so the object must outlive the context's use.
class PageScheme {
public:
    PageScheme(WebKitWebContext* context, PageFiles files);
    PageScheme(const PageScheme&) = delete;
    PageScheme& operator=(const PageScheme&) = delete;

private:
    PageFiles files_;
};

}  // namespace tessarind::platform
