/*
 * Holds back a window's close request until its page has answered. The delete-event handler stops
 * the default close, starts a script in the page and returns at once; the answer arrives later in
 * on_answer, which destroys the window unless the page said false. Both share asking_, which is
 * set while a question is open and lets the destructor cancel it.
 */
#include "platform/close_query.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/log.h"

namespace tessarind::platform {

namespace {

// The body of an async function: a promise returned by the page is waited for.
std::string query_body() {
    const std::string name = kCloseQueryGlobal;
    return "const mayClose = globalThis." + name +
           ";\n"
           "if (typeof mayClose !== 'function') return true;\n"
           "return Promise.resolve(mayClose()).then((answer) => answer !== false, () => true);\n";
}

}  // namespace

CloseQuery::CloseQuery(GtkWidget* window, WebKitWebView* view) : window_(window), view_(view) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
}

CloseQuery::~CloseQuery() {
    g_signal_handlers_disconnect_by_data(window_, this);
    // The callback still runs after a cancellation, so on_answer looks for that error before it
    // uses its data pointer.
    if (asking_) g_cancellable_cancel(asking_.get());
}

gboolean CloseQuery::on_delete_event(GtkWidget*, void*, gpointer data) {
    auto* self = static_cast<CloseQuery*>(data);
    // Asked already and still waiting: this request closes.
    if (self->asking_) return FALSE;
    self->asking_.reset(g_cancellable_new());
    const std::string body = query_body();
    webkit_web_view_call_async_javascript_function(self->view_, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                   self->asking_.get(), on_answer, self);
    return TRUE;
}

void CloseQuery::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    GError* raw_error = nullptr;
    GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
    Owned<GError, g_error_free> error(raw_error);
    // Cancelled: the query, and maybe the window, are gone.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<CloseQuery*>(data);
    // Cleared before the answer is judged, so that after a refusal the next close request asks
    // again.
    self->asking_.reset();
    // A failed script leaves value null, so stay is false and the window closes.
    const bool stay = value && jsc_value_is_boolean(value.get()) && !jsc_value_to_boolean(value.get());
    if (stay) return log_line("chiusura della finestra annullata dalla pagina");
    gtk_widget_destroy(self->window_);
}

}  // namespace tessarind::platform
