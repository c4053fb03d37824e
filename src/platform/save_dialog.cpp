/*
 * Wraps GTK's native save chooser in an object that lives as long as the dialog. The constructor
 * configures and shows it without waiting; on_response later turns the answer into a path or
 * nullopt and passes it to the callback.
 */
#include "platform/save_dialog.h"

#include <gtk/gtk.h>

namespace tessarind::platform {

SaveDialog::SaveDialog(GtkWindow* parent, const std::string& title, const std::filesystem::path& folder,
                       const std::string& name, Done done)
    : dialog_(gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr)),
      done_(std::move(done)) {
    auto* chooser = GTK_FILE_CHOOSER(dialog_.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog_.get()), TRUE);
    g_signal_connect(dialog_.get(), "response", G_CALLBACK(on_response), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
}

SaveDialog::~SaveDialog() {
    // The handler holds a raw this, so it is disconnected before the dialog goes.
    g_signal_handlers_disconnect_by_data(dialog_.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
}

void SaveDialog::on_response(GtkNativeDialog* dialog, int response, void* self) {
    auto& me = *static_cast<SaveDialog*>(self);
    // Answered once: a second response (none is expected) reports nothing.
    Done done = std::move(me.done_);
    // A moved-from std::function has an unspecified state; clearing it makes the test below
    // reliable on a second response.
    me.done_ = nullptr;
    if (!done) return;
    if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    g_autofree gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!file) return done(std::nullopt);
    // The callback runs from a local and me is not touched afterwards, so it may destroy the
    // SaveDialog.
    done(std::filesystem::path(file));
}

}  // namespace tessarind::platform
