#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/owned.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace tessarind::platform {

// Lets a WebDriver server's sessions drive the application's own window instead of a browser
// window of their own. Made only when the composition root decided that automation is on; a
// normal start never creates it, so the context never allows automation.
class AutomationSessions {
public:
    // driven_view gives the window's view (made controlled by automation), or null while there is
    // none; browser_name is what a session reports as its browser, matched against the client's
    // "browserName" capability.
    AutomationSessions(WebKitWebContext* context, std::string browser_name,
                       std::function<WebKitWebView*()> driven_view);
    ~AutomationSessions();
    AutomationSessions(const AutomationSessions&) = delete;
    AutomationSessions& operator=(const AutomationSessions&) = delete;

private:
    void started(WebKitAutomationSession* session);
    WebKitWebView* hand_out_view();

    WebKitWebContext* context_;
    std::string browser_name_;
    std::function<WebKitWebView*()> driven_view_;
    // Held so their handlers can be disconnected before this object goes.
    std::vector<GObjectPtr<WebKitAutomationSession>> sessions_;
    std::vector<GObjectPtr<WebKitWebView>> closing_views_;
};

}  // namespace tessarind::platform
