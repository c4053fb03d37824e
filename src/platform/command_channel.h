#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/web_shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tessarind::platform {

// The page's way into the shell: the "tessarind" script-message handler of one view. Each message
// {cmd, args} becomes a CommandCall for the handler, whose reply settles the page's promise.
//
// The handler is reachable from every frame of the view, so the top frame's messages carry a
// secret of this window, added by a script injected into the top frame only; a message without it
// (from a sub-frame) never counts as coming from the local page, whatever the view shows.
class CommandChannel {
public:
    static Result<std::unique_ptr<CommandChannel>> open(WebKitWebView* view, std::string label,
                                                        const CommandHandler& handler);

private:
    struct Registered {
        explicit Registered() = default;
    };

public:
    CommandChannel(Registered, WebKitWebView* view, std::string label, const CommandHandler& handler);
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    void receive(const std::string& json, ReplyPtr reply) const;

private:

    WebKitWebView* view_;
    std::string label_;
    const CommandHandler& handler_;
    std::string frame_secret_;
};

}  // namespace tessarind::platform
