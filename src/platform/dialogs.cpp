/*
 * Shows native GTK message dialogs, both for a page's alert and confirm and for the program's own
 * messages. Neither path blocks: the dialog is shown, the function returns, and the answer is
 * given from the dialog's response signal. What the answer needs is attached to the dialog widget,
 * so it lives as long as the widget does. Each path guards against a second answer, because
 * destroying a dialog can set off further signals.
 */
#include "platform/dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/owned.h"

namespace tessarind::platform {

namespace {

// Data kept on a dialog widget and dropped with it.
template <class T>
T* attach_to(GtkWidget* widget, std::unique_ptr<T> data) {
    // The pointer is read first because release() empties the unique_ptr. All data shares one key,
    // so a second attach to the same widget would free the first.
    T* raw = data.get();
    g_object_set_data_full(G_OBJECT(widget), "tessarind-dialog", data.release(),
                           [](gpointer p) { std::unique_ptr<T>(static_cast<T*>(p)); });
    return raw;
}

// Keeps a page's dialog pending: the reference held here lets WebKit wait for an answer after the
// signal handler has returned.
struct PageDialog {
    Owned<WebKitScriptDialog, webkit_script_dialog_unref> dialog;
    bool confirm;
    bool answered = false;

    // The first answer counts; closing the native dialog without one declines.
    void finish(bool confirmed) {
        // After Yes, finish(true) runs first; destroying the widget then calls finish(false),
        // which stops here and leaves the answer as it was.
        if (answered) return;
        answered = true;
        // An alert has no result to set and is just closed, which lets the page's script go on.
        if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog.get(), confirmed);
        webkit_script_dialog_close(dialog.get());
    }
};

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    // A WebDriver session can see and answer only WebKit's own dialogs, not ours.
    if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
    auto* self = static_cast<ScriptDialogs*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the other types, such as prompts, to WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;

    // The page's text is passed as an argument to "%s", so a percent sign in it is not read as a
    // format.
    GtkWidget* native = gtk_message_dialog_new(
        GTK_WINDOW(self->window()), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), gtk_window_get_title(GTK_WINDOW(self->window())));
    if (confirm) gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_YES);

    // The page's script waits until the dialog is closed; it is answered from the response.
    auto* state = attach_to(native, std::make_unique<PageDialog>(PageDialog{
                                        decltype(PageDialog::dialog)(webkit_script_dialog_ref(dialog)), confirm}));
    // Any response but Yes counts as a refusal, including closing the dialog by its window button.
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer s) {
                         static_cast<PageDialog*>(s)->finish(response == GTK_RESPONSE_YES);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    // Covers a dialog destroyed without a response, for instance along with its parent window;
    // without it the page's script would keep waiting.
    g_signal_connect(native, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer s) { static_cast<PageDialog*>(s)->finish(false); }), state);
    gtk_widget_show(native);
    return TRUE;
}

GtkMessageType message_type(DialogKind kind) {
    switch (kind) {
        case DialogKind::Error: return GTK_MESSAGE_ERROR;
        case DialogKind::Warning: return GTK_MESSAGE_WARNING;
        case DialogKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

}  // namespace

void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer) {
    // Without custom labels the dialog has a single OK button; with them it starts with none and
    // gets the two added below.
    GtkWidget* native = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(dialog.kind),
                                               dialog.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                               dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(native), dialog.title.c_str());
    if (dialog.buttons) {
        // The second label is the refusing button and the first the accepting one, which is also
        // the default.
        gtk_dialog_add_button(GTK_DIALOG(native), dialog.buttons->second.c_str(), GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(native), dialog.buttons->first.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_ACCEPT);
    }
    using Answer = std::function<void(bool)>;
    // The callback moves onto the widget because this function returns before the user has
    // answered.
    auto* answer = attach_to(native, std::make_unique<Answer>(std::move(on_answer)));
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         // The exchange empties the stored callback before calling it, so a
                         // response sent during the call finds nothing to run. Both Accept and OK
                         // are tested because the two button layouts give different responses.
                         auto& callback = *static_cast<Answer*>(data);
                         // Only the first response answers: destroying the dialog may send another.
                         if (callback) std::exchange(callback, nullptr)(response == GTK_RESPONSE_ACCEPT ||
                                                                        response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     answer);
    gtk_widget_show(native);
}

ScriptDialogs::ScriptDialogs(WebKitWebView* view, GtkWidget* window) : view_(view), window_(window) {
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

// Disconnecting needs the view, so it must outlive this object.
ScriptDialogs::~ScriptDialogs() { g_signal_handlers_disconnect_by_data(view_, this); }

}  // namespace tessarind::platform
