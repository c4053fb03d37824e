#include "platform/navigation.h"

#include <webkit2/webkit2.h>

#include "platform/log.h"
#include "platform/uri_rules.h"

namespace tessarind::platform {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool external = uri && is_external_openable(uri);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The page never opens windows of its own: suitable addresses go to the system's handler
        // and the view stays where it is.
        if (external) open_external(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The window only ever shows the app's own pages (blob: and data: downloads included): a link
    // to an outside address opens in the system's handler instead of replacing the app with a page
    // that has no way back and would find the command object on its global scope.
    if (!external) return FALSE;
    if (webkit_navigation_action_is_user_gesture(action)) open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void open_external(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            g_autoptr(GError) error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error))
                log_line(std::string("apertura nel programma di sistema fallita: ") +
                         (error ? error->message : "?"));
        },
        nullptr);
}

NavigationPolicy::NavigationPolicy(WebKitWebView* view) : view_(view) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

NavigationPolicy::~NavigationPolicy() { g_signal_handlers_disconnect_by_data(view_, this); }

}  // namespace tessarind::platform
