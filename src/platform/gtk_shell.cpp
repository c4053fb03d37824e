#include "platform/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <map>

#include "platform/paths.h"
#include "platform/uri_rules.h"

namespace tessarind::platform {

namespace {

constexpr const char* kScheme = "tessarind";
constexpr const char* kHost = "localhost";
constexpr const char* kChannel = "tessarind";

void log_error(const std::string& message) {
    std::string line = "[tessarind] " + message + "\n";
    (void)!::write(2, line.data(), line.size());
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_main(std::function<void()> work) {
    if (on_main_thread()) work();
    else post_to_main(std::move(work));
}

// One page command's answer, sent back on the main thread whatever thread answers.
class ScriptReply : public CommandReply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~ScriptReply() override {
        if (!done_.exchange(true)) send(std::nullopt, "the command ended without a reply");
    }

    void resolve(const nlohmann::json& value) override {
        if (done_.exchange(true)) return;
        send(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {});
    }

    void reject(const std::string& text) override {
        if (done_.exchange(true)) return;
        send(std::nullopt, text);
    }

private:
    void send(std::optional<std::string> json, std::string error) {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        run_main([reply, context, json = std::move(json), error = std::move(error)] {
            if (json) {
                JSCValue* value = jsc_value_new_from_json(context, json->c_str());
                if (value) {
                    webkit_script_message_reply_return_value(reply, value);
                    g_object_unref(value);
                } else {
                    webkit_script_message_reply_return_error_message(reply, "unserialisable reply");
                }
            } else {
                webkit_script_message_reply_return_error_message(reply, error.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> done_{false};
};

struct WindowEntry {
    GtkShell::Impl* impl = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool open = true;
};

struct ScriptDialogState {
    WebKitScriptDialog* dialog;
    bool confirm;
    bool answered = false;
};

}  // namespace

struct GtkShell::Impl {
    GtkShell* self = nullptr;
    Options options;
    CommandHandler command_handler;
    std::function<void()> setup_hook;
    std::function<void(RunEvent)> run_event_handler;
    std::map<std::string, WindowEntry*, std::less<>> windows;
    WebKitWebContext* context = nullptr;
    TaskPool tasks{4};
    std::unique_ptr<PosixChildProcesses> processes;
    bool exiting = false;

    void ensure_context();
    void exit_application();
    void on_window_closed(WindowEntry* entry);
};

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    bool right_host = parsed && g_strcmp0(g_uri_get_host(parsed), kHost) == 0;
    if (parsed) g_uri_unref(parsed);

    std::optional<PageFile> file;
    if (right_host && path && impl->options.page_files) file = impl->options.page_files(path);
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(file->body.data(), file->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    if (!file->csp.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", file->csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path folder = special ? special : g_get_home_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    std::filesystem::path target = unique_download_path(folder, safe_download_name(suggested ? suggested : ""));
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    if (uri) {
        webkit_download_set_destination(download, uri);
        g_free(uri);
    } else {
        webkit_download_cancel(download);
    }
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
    log_error(std::string("download non riuscito: ") + (error ? error->message : "?"));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

void open_external(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                log_error(std::string("apertura nel programma di sistema fallita: ") +
                          (error ? error->message : "?"));
                g_clear_error(&error);
            }
        },
        nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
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

void finish_script_dialog(ScriptDialogState* state, bool confirmed) {
    if (state->answered) return;
    state->answered = true;
    if (state->confirm) webkit_script_dialog_confirm_set_confirmed(state->dialog, confirmed);
    webkit_script_dialog_close(state->dialog);
    webkit_script_dialog_unref(state->dialog);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;

    GtkWidget* native = gtk_message_dialog_new(
        GTK_WINDOW(entry->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK,
        "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), gtk_window_get_title(GTK_WINDOW(entry->window)));
    if (confirm) gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_YES);

    // The page's script waits until the dialog is closed; it is answered from the response.
    auto* state = new ScriptDialogState{webkit_script_dialog_ref(dialog), confirm};
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer s) {
                         finish_script_dialog(static_cast<ScriptDialogState*>(s), response == GTK_RESPONSE_YES);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    g_signal_connect(native, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer s) {
                         auto* st = static_cast<ScriptDialogState*>(s);
                         finish_script_dialog(st, false);
                         delete st;
                     }),
                     state);
    gtk_widget_show(native);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    log_error(std::string("processo della pagina terminato: ") +
              (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crash" : "memoria esaurita"));
}

bool is_local_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && uri_scheme(uri) == kScheme;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    gchar* text = jsc_value_to_json(value, 0);
    nlohmann::json body = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
        answer->reject("malformed command message");
        return TRUE;
    }
    CommandCall call;
    call.name = body["cmd"].get<std::string>();
    if (body.contains("args") && !body["args"].is_null()) call.args = body["args"];
    call.window_label = entry->label;
    call.local_page = is_local_page(entry->view);
    if (entry->impl->command_handler) entry->impl->command_handler(call, answer);
    else answer->reject("command " + call.name + " not found");
    return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    entry->impl->on_window_closed(entry);
}

gboolean on_exit_signal(gpointer data) {
    static_cast<GtkShell::Impl*>(data)->exit_application();
    return G_SOURCE_CONTINUE;
}

GdkPixbuf* icon_pixbuf(const WindowIconData& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                  int(icon.height), int(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

void GtkShell::Impl::ensure_context() {
    if (context) return;
    context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void GtkShell::Impl::exit_application() {
    if (exiting) return;
    exiting = true;
    if (run_event_handler) {
        run_event_handler(RunEvent::ExitRequested);
        run_event_handler(RunEvent::Exit);
    }
    gtk_main_quit();
}

void GtkShell::Impl::on_window_closed(WindowEntry* entry) {
    entry->open = false;
    windows.erase(entry->label);
    // Entries stay allocated: late signals of the destroyed view may still point at them.
    if (windows.empty()) exit_application();
}

GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->options = std::move(options);
    auto dir = executable_dir();
    impl_->processes = std::make_unique<PosixChildProcesses>(dir ? dir.value() : std::filesystem::path("."));
}

GtkShell::~GtkShell() = default;

std::optional<std::string> GtkShell::init_toolkit() {
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    return std::nullopt;
}

void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_setup_hook(std::function<void()> hook) { impl_->setup_hook = std::move(hook); }
void GtkShell::set_run_event_handler(std::function<void(RunEvent)> handler) {
    impl_->run_event_handler = std::move(handler);
}

void GtkShell::run() {
    if (GdkPixbuf* icon = icon_pixbuf(impl_->options.icon)) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    // Ending the process from outside runs the same exit handling as closing the window, so the
    // engine does not outlive the shell.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_exit_signal, impl_.get());
    if (impl_->setup_hook) {
        post_to_main([this] { impl_->setup_hook(); });
    }
    gtk_main();
}

Result<std::filesystem::path> GtkShell::resource_dir() const { return executable_dir(); }

ChildProcesses& GtkShell::processes() { return *impl_->processes; }

Result<bool> GtkShell::create_window(const WindowSettings& settings) {
    if (impl_->windows.count(settings.label)) return fail("a window labelled " + settings.label + " exists already");
    impl_->ensure_context();

    auto* entry = new WindowEntry;
    entry->impl = impl_.get();
    entry->label = settings.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr)) {
        g_object_unref(content);
        delete entry;
        return fail("the command channel cannot be registered");
    }
    g_signal_connect(content, "script-message-with-reply-received::tessarind", G_CALLBACK(on_script_message),
                     entry);
    auto add_script = [&](const std::string& source, bool top_frame_only) {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(),
            top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    for (const auto& script : impl_->options.global_scripts) add_script(script, false);
    for (const auto& script : settings.init_scripts) add_script(script.source, script.main_frame_only);

    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                               "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* web_settings = webkit_web_view_get_settings(entry->view);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);

    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
    g_signal_connect(entry->view, "script-dialog", G_CALLBACK(on_script_dialog), entry);
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);

    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(entry->window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(entry->window), settings.width, settings.height);
    gtk_widget_set_size_request(GTK_WIDGET(entry->view), settings.min_width, settings.min_height);
    gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));
    g_signal_connect(entry->window, "destroy", G_CALLBACK(on_window_destroy), entry);
    impl_->windows[settings.label] = entry;

    std::string page = settings.page;
    while (!page.empty() && page.front() == '/') page.erase(page.begin());
    std::string uri = std::string(kScheme) + "://" + kHost + "/" + page;
    webkit_web_view_load_uri(entry->view, uri.c_str());
    gtk_widget_show_all(entry->window);
    return true;
}

bool GtkShell::focus_window(std::string_view label) {
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return false;
    GtkWidget* widget = it->second->window;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!gtk_widget_get_visible(widget) || !window) return true;
    // Neither shown nor restored: a hidden or minimised window stays as it is.
    if (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return true;
    guint32 timestamp = GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
    gdk_window_focus(window, timestamp);
    return true;
}

void GtkShell::show_message(MessageDialog dialog, std::function<void(bool)> on_answer) {
    post_to_main([dialog = std::move(dialog), on_answer = std::move(on_answer)] {
        GtkMessageType type = dialog.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                              : dialog.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
        GtkWidget* native = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type,
                                                   dialog.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                                   dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(native), dialog.title.c_str());
        if (dialog.buttons) {
            gtk_dialog_add_button(GTK_DIALOG(native), dialog.buttons->second.c_str(), GTK_RESPONSE_REJECT);
            gtk_dialog_add_button(GTK_DIALOG(native), dialog.buttons->first.c_str(), GTK_RESPONSE_ACCEPT);
            gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_ACCEPT);
        }
        auto* callback = new std::function<void(bool)>(on_answer);
        g_signal_connect_data(
            native, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto& cb = *static_cast<std::function<void(bool)>*>(data);
                bool accepted = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
                if (cb) cb(accepted);
                cb = nullptr;
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
            GConnectFlags(0));
        gtk_widget_show(native);
    });
}

void GtkShell::run_on_main(std::function<void()> work) { post_to_main(std::move(work)); }

void GtkShell::spawn_task(std::function<void()> task) { impl_->tasks.spawn(std::move(task)); }

void GtkShell::run_group_command(const CommandCall& call, ReplyPtr reply) {
    Impl* impl = impl_.get();
    run_main([impl, this, call, reply] {
        auto it = impl->windows.find(call.window_label);
        if (call.name == "plugin:window|title") {
            if (it == impl->windows.end()) return reply->reject("window " + call.window_label + " not found");
            reply->resolve(gtk_window_get_title(GTK_WINDOW(it->second->window)));
            return;
        }
        if (call.name == "plugin:shell|open") {
            auto path = call.args.is_object() ? call.args.find("path") : call.args.end();
            if (path == call.args.end() || !path->is_string())
                return reply->reject("invalid args `path` for command `open`: expected a string");
            std::string uri = path->get<std::string>();
            if (!is_external_openable(uri))
                return reply->reject("open: only http, https, mailto and tel addresses can be opened");
            open_external(uri);
            reply->resolve(nullptr);
            return;
        }
        if (call.name == "plugin:dialog|message") {
            const nlohmann::json& a = call.args;
            auto text = [&](const char* key) -> std::optional<std::string> {
                if (!a.is_object() || !a.contains(key) || !a[key].is_string()) return std::nullopt;
                return a[key].get<std::string>();
            };
            auto message = text("message");
            if (!message) return reply->reject("invalid args `message` for command `message`: expected a string");
            MessageDialog dialog;
            dialog.message = *message;
            dialog.title = text("title").value_or(it != impl->windows.end()
                                                      ? gtk_window_get_title(GTK_WINDOW(it->second->window))
                                                      : "Tessarind");
            std::string kind = text("kind").value_or("info");
            dialog.kind = kind == "error" ? DialogKind::Error : kind == "warning" ? DialogKind::Warning : DialogKind::Info;
            if (auto cancel = text("cancelLabel"))
                dialog.buttons = std::make_pair(text("okLabel").value_or("OK"), *cancel);
            show_message(std::move(dialog), [reply](bool accepted) { reply->resolve(accepted); });
            return;
        }
        reply->reject(call.name + " is not available in this window shell");
    });
}

}  // namespace tessarind::platform
