/*
 * Builds windows around web views and keeps them in a map by label until GTK destroys them.
 * Opening goes from a view with its own content manager, through the command channel and the
 * scripts, to a Window that takes them over, and then to the page load. On closing, the "destroy"
 * signal calls back into the registry, which erases the Window and, once the map is empty, runs
 * the last-closed callback. The lookups by label work on what the stored Window holds.
 */
#include "platform/windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/close_query.h"
#include "platform/command_channel.h"
#include "platform/dialogs.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/owned.h"
#include "platform/page_scheme.h"

namespace tessarind::platform {

namespace {

// Only logs; this handler neither closes the window nor reloads the page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    log_line(std::string("processo della pagina terminato: ") +
             (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crash" : "memoria esaurita"));
}

void add_script(WebKitUserContentManager* content, const std::string& source, bool top_frame_only) {
    // The manager takes its own reference, so the local one may end with this function. The two
    // null lists mean no address filter: the script applies to whatever the view loads.
    Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
        source.c_str(), top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

GObjectPtr<WebKitWebView> new_view(WebKitWebContext* context, bool automated) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The context, the content manager and the automation flag can only be set during
    // construction, hence g_object_new with properties. A new widget carries a floating reference;
    // sinking it gives the GObjectPtr one it can own and release.
    GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content.get(), "is-controlled-by-automation", gboolean(automated), nullptr))));
    WebKitSettings* settings = webkit_web_view_get_settings(view.get());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    return view;
}

}  // namespace

// One open window with its helpers. The helpers get bare pointers to the view and the window, and
// members are built in order of declaration, so window_ and view_ must stay declared ahead of
// them. Destruction runs in reverse, so the helpers go first.
class WindowRegistry::Window {
public:
    Window(WindowRegistry& owner, std::string label, GObjectPtr<WebKitWebView> view,
           std::unique_ptr<CommandChannel> channel)
        : owner_(owner),
          label_(std::move(label)),
          window_(add_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
          view_(std::move(view)),
          channel_(std::move(channel)),
          navigation_(view_.get()),
          dialogs_(view_.get(), window_.get()),
          close_query_(window_.get(), view_.get()) {
        gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
        g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
        // closed() deletes this Window while the signal is still being delivered, so nothing in
        // the lambda may touch it after that call.
        g_signal_connect(window_.get(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* window = static_cast<Window*>(self);
                             window->owner_.closed(window->label_);
                         }),
                         this);
    }

    // Without this, a "destroy" emitted later would reach the handler with a dangling pointer.
    ~Window() { g_signal_handlers_disconnect_by_data(window_.get(), this); }

    GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
    WebKitWebView* view() const { return view_.get(); }

private:
    WindowRegistry& owner_;
    std::string label_;
    GObjectPtr<GtkWidget> window_;
    GObjectPtr<WebKitWebView> view_;
    // Disconnected before the view and window above are released.
    std::unique_ptr<CommandChannel> channel_;
    NavigationPolicy navigation_;
    ScriptDialogs dialogs_;
    // The page is asked before a close request closes the window: it may hold unsaved work.
    CloseQuery close_query_;
};

// The handler is kept by reference and the context as a bare pointer, so both must outlive the
// registry.
WindowRegistry::WindowRegistry(WebKitWebContext* context, std::vector<std::string> global_scripts,
                               const CommandHandler& handler, std::function<void()> on_last_closed,
                               bool automated)
    : context_(context),
      global_scripts_(std::move(global_scripts)),
      handler_(handler),
      on_last_closed_(std::move(on_last_closed)),
      automated_(automated) {}

WindowRegistry::~WindowRegistry() = default;

Result<bool> WindowRegistry::open(const WindowSettings& settings) {
    // A second window under the same label would replace the map entry and delete the first
    // Window.
    if (windows_.count(settings.label)) return fail("a window labelled " + settings.label + " exists already");

    GObjectPtr<WebKitWebView> view = new_view(context_, automated_);
    // Opened before the page load, so the channel is there when the first script runs. If it
    // fails, only the view exists so far, and that is released on return.
    auto channel = CommandChannel::open(view.get(), settings.label, handler_);
    if (!channel) return fail(channel.error());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.get());
    // Scripts run at document start in the order they were added, so both lists must be in place
    // before the load, the global ones first.
    for (const auto& script : global_scripts_) add_script(content, script, false);
    for (const auto& script : settings.init_scripts) add_script(content, script.source, script.main_frame_only);

    auto window = std::make_unique<Window>(*this, settings.label, std::move(view), std::move(channel.value()));
    gtk_window_set_title(window->window(), settings.title.c_str());
    gtk_window_set_default_size(window->window(), settings.width, settings.height);
    // The minimum is set on the view: GTK does not let the window shrink below what its child
    // requests.
    gtk_widget_set_size_request(GTK_WIDGET(window->view()), settings.min_width, settings.min_height);
    webkit_web_view_load_uri(window->view(), page_uri(settings.page).c_str());
    gtk_widget_show_all(GTK_WIDGET(window->window()));
    windows_[settings.label] = std::move(window);
    return true;
}

// True means that the label is known, not that the focus moved: a hidden, minimised or unrealised
// window is left alone and still gives true.
bool WindowRegistry::focus(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    GtkWidget* widget = GTK_WIDGET(it->second->window());
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!gtk_widget_get_visible(widget) || !window) return true;
    // Neither shown nor restored: a hidden or minimised window stays as it is.
    if (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return true;
    // X11 window managers may ignore a focus request that carries a stale time, so a fresh one is
    // fetched from the server.
    guint32 timestamp = GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
    gdk_window_focus(window, timestamp);
    return true;
}

std::optional<std::string> WindowRegistry::title(std::string_view label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    // GTK gives null for a title never set; that becomes an empty string, since no value stands
    // for an unknown label.
    const char* title = gtk_window_get_title(it->second->window());
    return std::string(title ? title : "");
}

// The pointer is borrowed and good only while the window stays open.
WebKitWebView* WindowRegistry::view(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view();
}

// Takes the label by value: the caller passes the Window's own label_, which the erase destroys.
// The callback runs after the erase and so finds the registry empty.
void WindowRegistry::closed(std::string label) {
    windows_.erase(label);
    if (windows_.empty() && on_last_closed_) on_last_closed_();
}

}  // namespace tessarind::platform
