/*
 * Fetches a URL on a fresh libcurl handle and blocks until the transfer ends. libcurl passes
 * header lines to on_header and data to on_body, and both find the call's state in a Transfer on
 * get's stack. on_body gathers bytes into full chunks for the sink, and get hands over the short
 * remainder after its last checks. A callback that stops the transfer leaves its reason in
 * Transfer, because libcurl itself reports only a write error. A sink may already hold chunks of a
 * transfer that fails later.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "lib/http_status.h"

namespace tessarind::platform {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The static is built on the first call, and C++ makes concurrent first callers wait for it, so
// libcurl is set up once.
void ensure_curl() { static CurlGlobal global; }

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    const HeadSink* on_head = nullptr;
    bool head_stopped = false;
    std::size_t chunk_size = 0;
    std::string buffer;
    std::uint64_t received = 0;
    long refused_status = 0;  // a final status outside 2xx seen before its body
    bool sink_stopped = false;

    std::optional<std::uint64_t> total() const {
        // libcurl gives -1 when the server announced no length; that becomes nullopt, not a size.
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    bool flush() {
        // The sink never sees an empty chunk, so a reply without a body does not call it at all.
        if (buffer.empty()) return true;
        const bool go_on = (*sink)(buffer, total());
        buffer.clear();
        if (!go_on) sink_stopped = true;
        return go_on;
    }
};

long response_code(CURL* easy) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The body of an error reply is never handed on.
    if (const long code = response_code(t.easy); code < 200 || code > 299) {
        t.refused_status = code;
        return CURL_WRITEFUNC_ERROR;
    }
    t.received += n;
    std::string_view rest(data, n);
    while (!rest.empty()) {
        // With a chunk size of 1048576 and 1048000 bytes buffered, a block of 16384 gives 576
        // bytes to fill and flush the chunk; the other 15808 start the next one.
        const std::size_t take = std::min(rest.size(), t.chunk_size - t.buffer.size());
        t.buffer.append(rest.substr(0, take));
        rest.remove_prefix(take);
        if (t.buffer.size() == t.chunk_size && !t.flush()) return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Called for every header line; the blank line ends a head. Heads of redirects that are followed and
// interim 1xx replies are not the reply's head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line != "\r\n" && line != "\n") return n;
    const long code = response_code(t.easy);
    if (code < 200) return n;
    char* redirect = nullptr;
    if (code >= 300 && code < 400 && curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        return n;
    if (t.on_head && *t.on_head && !(*t.on_head)(code)) {
        t.head_stopped = true;
        // Any count other than n makes libcurl abort, and n is at least 1 here because the line is
        // not empty.
        return 0;
    }
    return n;
}

}  // namespace

std::string http_status_text(long code) {
    const auto reason = http_reason_phrase(code);
    return reason ? std::to_string(code) + " " + std::string(*reason) : std::to_string(code);
}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
    // A size of 0 would make on_body take 0 bytes each round and loop for ever.
    if (options_.chunk_size == 0) options_.chunk_size = 1;
}

Result<bool> HttpClient::get(const std::string& url, const BodySink& sink) const { return get(url, sink, HeadSink{}); }

Result<bool> HttpClient::get(const std::string& url, const BodySink& sink, const HeadSink& on_head) const {
    ensure_curl();
    Easy easy(curl_easy_init());
    if (!easy) return fail("http: cannot start a transfer");
    Transfer t;
    t.easy = easy.get();
    t.sink = &sink;
    t.on_head = &on_head;
    t.chunk_size = options_.chunk_size;
    char error[CURL_ERROR_SIZE] = {0};

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Plain HTTP is never spoken, not even after a redirect.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file->c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
    // Below 1 byte per second for the whole stall time counts as a stall. There is no limit on the
    // total time, so a slow but steady download may finish.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would act on the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
    // Asks for the body uncompressed, so the bytes counted in on_body can be compared with the
    // announced length.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "tessarind-updater");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    const CURLcode rc = curl_easy_perform(e);
    const long code = response_code(e);
    // The callbacks' own reasons come before rc, which would only say that writing failed.
    if (t.refused_status) return fail("HTTP " + http_status_text(t.refused_status));
    if (t.head_stopped || t.sink_stopped) return fail("http: transfer stopped");
    if (rc != CURLE_OK) {
        std::string cause = error[0] ? error : curl_easy_strerror(rc);
        // Once body bytes have arrived, a timeout is a stall, told as "no data for 30 s" with the
        // default. Before that, libcurl's own text stays, since the connection may be what timed
        // out.
        if (rc == CURLE_OPERATION_TIMEDOUT && t.received > 0)
            cause = "no data for " + std::to_string(options_.stall_timeout.count()) + " s";
        return fail(cause);
    }
    if (code < 200 || code > 299) return fail("HTTP " + http_status_text(code));
    const auto total = t.total();
    if (total && t.received != *total)
        return fail("body ended after " + std::to_string(t.received) + " of " + std::to_string(*total) + " bytes");
    // Hands on the last partial chunk only after the status and length checks; the sink can still
    // refuse it, which fails the call.
    if (!t.flush()) return fail("http: transfer stopped");
    return true;
}

}  // namespace tessarind::platform
