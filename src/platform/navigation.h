#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

// Hands an address to the system's default handler; a failure is logged.
void open_external(const std::string& uri);

// Keeps a view on the application's own pages: outside addresses, and every new window the page
// asks for, go to the system's handler instead. Connected for the view's lifetime.
class NavigationPolicy {
public:
    explicit NavigationPolicy(WebKitWebView* view);
    ~NavigationPolicy();
    NavigationPolicy(const NavigationPolicy&) = delete;
    NavigationPolicy& operator=(const NavigationPolicy&) = delete;

private:
    WebKitWebView* view_;
};

}  // namespace tessarind::platform
