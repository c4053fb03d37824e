#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

class Downloads;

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

// Saves every download of the context where the downloads service says.
class DownloadWatch {
public:
    DownloadWatch(WebKitWebContext* context, const Downloads& downloads);
    DownloadWatch(const DownloadWatch&) = delete;
    DownloadWatch& operator=(const DownloadWatch&) = delete;
    ~DownloadWatch();

private:
    WebKitWebContext* context_;
    const Downloads& downloads_;
};

}  // namespace tessarind::platform
