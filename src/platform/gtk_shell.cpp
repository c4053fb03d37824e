/*
 * Runs the GTK main loop and joins the windows, page scheme, downloads and dialogs to it. The
 * handlers are set first; run() then posts the set-up hook and enters the loop. The web context is
 * built on first use by web(), which create_window and prepare_windows both go through. The
 * windows' exit callback and the process signals meet in exit_application, which reports the exit
 * once and ends the loop. Dialogs and dispatched work are posted to the loop instead of running in
 * the caller.
 */
#include "platform/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include "platform/automation.h"
#include "platform/dialogs.h"
#include "platform/downloads.h"
#include "platform/main_thread.h"
#include "platform/navigation.h"
#include "platform/owned.h"
#include "platform/page_scheme.h"
#include "platform/windows.h"

namespace tessarind::platform {

// What exists once the first window, or the set-up ahead of it, asks for the web context.
struct GtkShell::Web {
    Web(WebKitWebContext* context, GtkShell& shell)
        : scheme(context, shell.options_.page_files),
          downloads(context, shell.downloads_),
          windows(context, shell.options_.global_scripts, shell.command_handler_,
                  [&shell] { shell.exit_application(); }, shell.options_.automation.has_value()) {
        // The lambda keeps this Web's address, so a Web must stay where it was built. The sessions
        // are declared last and so destroyed first, while the windows they look up still exist.
        if (const auto& automation = shell.options_.automation)
            sessions = std::make_unique<AutomationSessions>(
                context, automation->browser_name,
                [this, label = automation->window_label] { return windows.view(label); });
    }

    PageScheme scheme;
    DownloadWatch downloads;
    WindowRegistry windows;
    std::unique_ptr<AutomationSessions> sessions;  // only when automation is on
};

namespace {

GObjectPtr<GdkPixbuf> icon_pixbuf(const WindowIconData& icon) {
    // A 2 x 2 icon needs exactly 2 * 2 * 4 = 16 bytes. Widening before the multiplication keeps
    // large sizes from wrapping in 32 bits.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf takes its own reference, so neither depends on
    // the icon data afterwards.
    Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                           int(icon.height), int(icon.width * 4)));
}

}  // namespace

GtkShell::GtkShell(Options options, const Downloads& downloads)
    : options_(std::move(options)), downloads_(downloads) {}

GtkShell::~GtkShell() = default;

std::optional<std::string> GtkShell::init_toolkit() {
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    return std::nullopt;
}

void GtkShell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
void GtkShell::set_setup_hook(std::function<void()> hook) { setup_hook_ = std::move(hook); }
void GtkShell::set_run_event_handler(std::function<void(RunEvent)> handler) {
    run_event_handler_ = std::move(handler);
}

void GtkShell::run() {
    if (auto icon = icon_pixbuf(options_.icon)) gtk_window_set_default_icon(icon.get());
    // Ending the process from outside runs the same exit handling as closing the window, so the
    // engine does not outlive the shell.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            sig,
            [](gpointer self) -> gboolean {
                // GLib calls this from the main loop, not from the signal handler itself, so the
                // run event handler may do ordinary work here.
                static_cast<GtkShell*>(self)->exit_application();
                return G_SOURCE_CONTINUE;
            },
            this);
    // Posted, so the hook runs once the loop is up; an exit it asks for then has a loop to quit.
    if (setup_hook_) post_to_main([this] { setup_hook_(); });
    gtk_main();
}

GtkShell::Web& GtkShell::web() {
    if (!web_) web_ = std::make_unique<Web>(webkit_web_context_get_default(), *this);
    return *web_;
}

void GtkShell::exit_application() {
    if (exiting_) return;
    // Set before the handlers run, so a handler that leads back here returns at once.
    exiting_ = true;
    if (run_event_handler_) {
        run_event_handler_(RunEvent::ExitRequested);
        run_event_handler_(RunEvent::Exit);
    }
    gtk_main_quit();
}

Result<bool> GtkShell::create_window(const WindowSettings& settings) { return web().windows.open(settings); }

void GtkShell::prepare_windows() { web(); }

// Tests web_ instead of calling web(), so a mere question never builds the web context.
bool GtkShell::focus_window(std::string_view label) { return web_ && web_->windows.focus(label); }

std::optional<std::string> GtkShell::window_title(std::string_view label) {
    return web_ ? web_->windows.title(label) : std::nullopt;
}

// The qualified name reaches the free function; the bare name would call this method again without
// end.
void GtkShell::open_external(const std::string& uri) { platform::open_external(uri); }

void GtkShell::show_message(MessageDialog dialog, std::function<void(bool)> on_answer) {
    post_to_main([dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
        show_message_dialog(dialog, std::move(on_answer));
    });
}

void GtkShell::dispatch(std::function<void()> work) { post_to_main(std::move(work)); }

}  // namespace tessarind::platform
