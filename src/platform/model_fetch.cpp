/*
 * Adapts the HTTP client to the model download's callback interface: the returned callable keeps
 * its own client and relays body chunks and the response status to the handler.
 */
#include "platform/model_fetch.h"

namespace tessarind::platform {

ModelFetch http_model_fetch(HttpOptions options) {
    options.chunk_size = MODEL_IO_UNIT;
    HttpClient client(std::move(options));
    return [client](const std::string& url, const ModelReplyHandler& handler) {
        return client.get(
            url, [&](std::string_view chunk, std::optional<std::uint64_t> total) { return handler.on_chunk(chunk, total); },
            [&](long status) { return handler.on_head(status); });
    };
}

}  // namespace tessarind::platform
