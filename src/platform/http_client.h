#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessarind::platform {

struct HttpOptions {
    std::chrono::seconds connect_timeout{30};
    // A transfer that receives nothing for this long fails.
    std::chrono::seconds stall_timeout{30};
    // Body bytes are handed on in chunks of up to this size (the last one may be shorter).
    std::size_t chunk_size = 1 << 20;
    // Only test executables set it: the product trusts the system's certificate store.
    std::optional<std::filesystem::path> ca_file;
};

// One chunk of the body and the length the server announced, when it did. Returning false stops
// the transfer.
using BodySink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;
// The final reply's status, once its whole head has arrived (redirects followed). Returning false stops
// the transfer.
using HeadSink = std::function<bool(long status)>;

// Blocking HTTPS GETs over libcurl: https only, for the request and every redirect, with the peer's
// certificate and host name verified; redirects followed.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});

    // Streams a 2xx body to `sink`. Fails with "HTTP <code> <reason>" for any other final status,
    // with the transfer's own cause otherwise (refused, stalled, cut short).
    Result<bool> get(const std::string& url, const BodySink& sink) const;
    // The same, telling `on_head` when the reply's head is in (so a caller can tell a failure before the
    // reply from one during its body).
    Result<bool> get(const std::string& url, const BodySink& sink, const HeadSink& on_head) const;

    const HttpOptions& options() const { return options_; }

private:
    HttpOptions options_;
};

// "404" -> "404 Not Found"; the code alone when it has no standard reason phrase.
std::string http_status_text(long code);

}  // namespace tessarind::platform
