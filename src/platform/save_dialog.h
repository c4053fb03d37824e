#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/owned.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkNativeDialog GtkNativeDialog;

namespace tessarind::platform {

// The desktop's save dialog, modal over its window and shown at once. It reports the chosen file once,
// nullopt when the user cancels; a file that exists is replaced only after the dialog's own confirmation.
class SaveDialog {
public:
    using Done = std::function<void(std::optional<std::filesystem::path>)>;

    SaveDialog(GtkWindow* parent, const std::string& title, const std::filesystem::path& folder,
               const std::string& name, Done done);
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;
    ~SaveDialog();

private:
    static void on_response(GtkNativeDialog* dialog, int response, void* self);

    GObjectPtr<GtkFileChooserNative> dialog_;
    Done done_;
};

}  // namespace tessarind::platform
