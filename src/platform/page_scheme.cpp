/*
 * Answers WebKit's requests for the app's custom scheme from a lookup function. The constructor
 * registers the scheme on the context; a request then reaches on_request, which checks the host,
 * looks the path up and finishes with either an error or the response built by answer(). The
 * callback gets a raw pointer to files_, so that member must keep its address while requests can
 * arrive.
 */
#include "platform/page_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/owned.h"

namespace tessarind::platform {

namespace {

// A URI that does not parse counts as foreign. g_strcmp0 accepts a null host, which simply
// compares unequal.
bool addressed_to_our_host(const char* uri) {
    Owned<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    return parsed && g_strcmp0(g_uri_get_host(parsed.get()), kPageHost) == 0;
}

void answer(WebKitURISchemeRequest* request, const PageFile& file) {
    // g_bytes_new copies the body, so the stream stays readable after the caller's PageFile is
    // gone.
    Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(file.body.data(), file.body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file.content_type.c_str());
    if (!file.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", file.csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const PageFiles*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<PageFile> file;
    // files is tested too, because calling an empty std::function throws.
    if (addressed_to_our_host(webkit_uri_scheme_request_get_uri(request)) && path && files) file = files(path);
    if (!file) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    answer(request, *file);
}

}  // namespace

std::string page_uri(std::string page) {
    while (!page.empty() && page.front() == '/') page.erase(page.begin());
    return std::string(kPageScheme) + "://" + kPageHost + "/" + page;
}

PageScheme::PageScheme(WebKitWebContext* context, PageFiles files) : files_(std::move(files)) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_request, &files_, nullptr);
}

}  // namespace tessarind::platform
