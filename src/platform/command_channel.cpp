/*
 * Carries commands from a page's script to the program's handler and brings the answers back.
 * Opening a channel registers its name, injects a script into the top frame and connects the
 * message signal. Each message is then turned into JSON, paired with a reply object and passed to
 * receive, which checks it and builds the call for the handler. The injected script and receive
 * share one random secret per channel, which marks messages from the top frame. Answers may come
 * from another thread, so they are passed to the main thread before they touch WebKit.
 */
#include "platform/command_channel.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

#include "platform/main_thread.h"
#include "platform/owned.h"
#include "platform/page_scheme.h"
#include "platform/uri_rules.h"

namespace tessarind::platform {

namespace {

constexpr const char* kChannel = "tessarind";

// One page command's answer, sent back on the main thread whatever thread answers.
class ScriptReply : public CommandReply {
public:
    // Takes its own references to the reply and the context, because the answer may come long
    // after the signal handler has returned.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : target_(std::make_shared<Target>(Target{
              Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>(
                  webkit_script_message_reply_ref(reply)),
              add_ref(context)})) {}

    // A handler that drops its reply unanswered still settles the page's promise, as a rejection,
    // instead of leaving it pending.
    ~ScriptReply() override {
        if (!done_.exchange(true)) send(std::nullopt, "the command ended without a reply");
    }

    void resolve(const nlohmann::json& value) override {
        // The exchange tests and sets in one step, so if two threads answer together one sends and
        // the other returns.
        if (done_.exchange(true)) return;
        // The replace mode swaps invalid UTF-8 for a replacement character. The default mode would
        // throw here, after done_ is set, and the destructor would then send nothing.
        send(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {});
    }

    void reject(const std::string& text) override {
        if (done_.exchange(true)) return;
        send(std::nullopt, text);
    }

private:
    struct Target {
        Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
        GObjectPtr<JSCContext> context;
    };

    // Called once; the references go with the work, so they are dropped on the main thread.
    void send(std::optional<std::string> json, std::string error) {
        // Moving target_ out leaves this object without it, so a second send would have no reply
        // to use; done_ rules that out.
        run_main([target = std::move(target_), json = std::move(json), error = std::move(error)] {
            WebKitScriptMessageReply* reply = target->reply.get();
            if (!json) return webkit_script_message_reply_return_error_message(reply, error.c_str());
            GObjectPtr<JSCValue> value(jsc_value_new_from_json(target->context.get(), json->c_str()));
            if (value) webkit_script_message_reply_return_value(reply, value.get());
            else webkit_script_message_reply_return_error_message(reply, "unserialisable reply");
        });
    }

    std::shared_ptr<Target> target_;
    std::atomic<bool> done_{false};
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    g_autofree gchar* text = jsc_value_to_json(value, 0);
    static_cast<const CommandChannel*>(data)->receive(text ? text : "",
                                                      std::make_shared<ScriptReply>(reply, jsc_value_get_context(value)));
    // TRUE tells WebKit that the message is handled and that the reply may come later.
    return TRUE;
}

// Runs in the top frame before any other script: the page's posts carry the window's secret,
// kept in this closure where no other frame can read it.
std::string frame_secret_script(const std::string& secret) {
    // Objects are rebuilt with cmd, args and frame alone, so a frame value set by the page is
    // overwritten; other messages pass through without the secret. The secret is put between
    // quotes unescaped, which works because a UUID holds just hex digits and dashes.
    return R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.)JS" +
           std::string(kChannel) + R"JS(;
  if (!channel) return;
  var post = channel.postMessage;
  var secret = ')JS" + secret + R"JS(';
  Object.defineProperty(channel, 'postMessage', {
    value: function (message) {
      if (message === null || typeof message !== 'object') return post.call(channel, message);
      return post.call(channel, { cmd: message.cmd, args: message.args, frame: secret });
    },
    writable: false,
    configurable: false
  });
})();
)JS";
}

std::string new_secret() {
    g_autofree gchar* uuid = g_uuid_string_random();
    return uuid;
}

}  // namespace

Result<std::unique_ptr<CommandChannel>> CommandChannel::open(WebKitWebView* view, std::string label,
                                                             const CommandHandler& handler) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // Registration comes before construction, so a failure is returned as a result and no
    // half-connected channel exists.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr))
        return fail("the command channel cannot be registered");
    return std::make_unique<CommandChannel>(Registered{}, view, std::move(label), handler);
}

// The handler is kept by reference and must outlive the channel.
CommandChannel::CommandChannel(Registered, WebKitWebView* view, std::string label, const CommandHandler& handler)
    : view_(view), label_(std::move(label)), handler_(handler), frame_secret_(new_secret()) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
        frame_secret_script(frame_secret_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    // The part after the colons must equal kChannel, or the signal would not fire for this handler
    // name.
    g_signal_connect(content, "script-message-with-reply-received::tessarind", G_CALLBACK(on_script_message),
                     this);
}

CommandChannel::~CommandChannel() {
    // The content manager is reached through the view, so the view must still exist when the
    // channel is destroyed.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_handlers_disconnect_by_data(content, this);
}

void CommandChannel::receive(const std::string& json, ReplyPtr reply) const {
    // With exceptions turned off, unparsable text gives a discarded value, which is not an object
    // and is rejected below.
    nlohmann::json body = nlohmann::json::parse(json, nullptr, false);
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
        return reply->reject("malformed command message");
    CommandCall call;
    call.name = body["cmd"].get<std::string>();
    if (body.contains("args") && !body["args"].is_null()) call.args = body["args"];
    call.window_label = label_;
    const char* uri = webkit_web_view_get_uri(view_);
    // A message without a frame field compares as null, which never equals the secret string.
    const bool from_top_frame = body.value("frame", nlohmann::json()) == frame_secret_;
    // Both conditions are needed: a top frame that has moved to a page of another scheme still
    // gets the secret, but its calls do not count as local.
    call.local_page = from_top_frame && uri && uri_scheme(uri) == kPageScheme;
    if (handler_) handler_(call, std::move(reply));
    else reply->reject("command " + call.name + " not found");
}

}  // namespace tessarind::platform
