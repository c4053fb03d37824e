#pragma once

#include <gio/gio.h>

#include "platform/owned.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

// The page function the shell calls before its window closes. It answers, possibly after asking its
// user, true when the window may close and false when the user keeps it open; a page without it,
// or one that fails to answer, does not hold the window.
inline constexpr const char* kCloseQueryGlobal = "__tessarindMayClose";

// Asks the page of a window before a close request (the window manager's close button) closes the
// window. While the question is open, a second request closes at once: a page that never answers
// cannot keep the window, and what it holds unsaved is its own to keep.
class CloseQuery {
public:
    CloseQuery(GtkWidget* window, WebKitWebView* view);
    ~CloseQuery();
    CloseQuery(const CloseQuery&) = delete;
    CloseQuery& operator=(const CloseQuery&) = delete;

private:
    static gboolean on_delete_event(GtkWidget* window, void* event, gpointer self);
    static void on_answer(GObject* view, GAsyncResult* result, gpointer self);

    GtkWidget* window_;
    WebKitWebView* view_;
    // Cancelled when the window goes first, so that an answer arriving later finds nothing to close.
    GObjectPtr<GCancellable> asking_;
};

}  // namespace tessarind::platform
