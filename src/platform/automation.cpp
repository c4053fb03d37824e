/*
 * Connects WebKitGTK's automation signals to the application's own window. The context announces a
 * session, started() names the browser and listens for the session's request for a view, and
 * hand_out_view() answers with the existing one. The signal handlers hold a bare pointer to this
 * object, so the destructor must disconnect them all.
 */
#include "platform/automation.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/log.h"

namespace tessarind::platform {

AutomationSessions::AutomationSessions(WebKitWebContext* context, std::string browser_name,
                                       std::function<WebKitWebView*()> driven_view)
    : context_(context), browser_name_(std::move(browser_name)), driven_view_(std::move(driven_view)) {
    // The context is kept as a plain pointer without a reference, so it must outlive this object,
    // whose destructor still uses it.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         static_cast<AutomationSessions*>(self)->started(session);
                     }),
                     this);
}

AutomationSessions::~AutomationSessions() {
    g_signal_handlers_disconnect_by_data(context_, this);
    for (const auto& session : sessions_) g_signal_handlers_disconnect_by_data(session.get(), this);
    for (const auto& view : closing_views_) g_signal_handlers_disconnect_by_data(view.get(), this);
}

void AutomationSessions::started(WebKitAutomationSession* session) {
    log_line(std::string("sessione di automazione avviata: ") + webkit_automation_session_get_id(session));
    Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), browser_name_.c_str());
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                         return static_cast<AutomationSessions*>(self)->hand_out_view();
                     }),
                     this);
    sessions_.push_back(add_ref(session));
}

WebKitWebView* AutomationSessions::hand_out_view() {
    WebKitWebView* view = driven_view_();
    if (!view || !webkit_web_view_is_controlled_by_automation(view)) {
        log_line("automazione: nessuna finestra da guidare");
        return nullptr;
    }
    // A session closes its browsing context when it ends; for the application's own window that is
    // the user closing it, so the shell exits the usual way and stops its engine first.
    bool watched = false;
    // The same view may be handed out more than once; without this check each time would add
    // another close handler.
    for (const auto& v : closing_views_) watched = watched || v.get() == view;
    if (!watched) {
        // The handler ignores its data pointer, yet `this` is passed so that the destructor can
        // find and disconnect it. A view outside any window is its own top, hence the test before
        // destroying.
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* closing, gpointer) {
                             GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(closing));
                             if (gtk_widget_is_toplevel(top)) gtk_widget_destroy(top);
                         }),
                         this);
        closing_views_.push_back(add_ref(view));
    }
    return view;
}

}  // namespace tessarind::platform
