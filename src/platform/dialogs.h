#pragma once

#include <functional>

#include "platform/web_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

// A native message dialog without a parent window; on_answer (may be empty) gets true for the
// accepting button. Main thread only; returns at once.
void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer);

// Answers the page's alert and confirm with native dialogs over its window; the page's script
// waits until the dialog is closed. A view driven by automation keeps WebKit's own dialogs, which
// the driving session answers. Connected for the view's lifetime.
class ScriptDialogs {
public:
    ScriptDialogs(WebKitWebView* view, GtkWidget* window);
    ~ScriptDialogs();
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;

    GtkWidget* window() const { return window_; }

private:
    WebKitWebView* view_;
    GtkWidget* window_;
};

}  // namespace tessarind::platform
