// The floor of the shell's start-up benchmark: a bare WebKitGTK window of the main window's size that
// loads the same embedded page through the same page scheme, and does nothing else (no engine, no
// single-instance guard, no command channel, no start-up scripts). Ends when its window is closed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/page_scheme.h"
#include "tessarind/config/config.h"

namespace {

// The title the benchmark finds the window by.
constexpr const char* kTitle = "Tessarind bare page window";

std::optional<tessarind::platform::PageFile> embedded_file(std::string_view path) {
    auto response = tessarind::config::serve_embedded(path);
    if (!response) return std::nullopt;
    return tessarind::platform::PageFile{std::move(response->content_type), std::move(response->body),
                                         std::move(response->csp)};
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    tessarind::platform::PageScheme scheme(context, embedded_file);

    // Toplevel windows and their children belong to GTK; the window's "destroy" ends the loop.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), tessarind::platform::page_uri("index.html").c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
