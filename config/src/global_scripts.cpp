#include "global_scripts.h"

namespace tessarind::config {

// The page's way into the shell. It posts {cmd, args} to the "tessarind"
// script-message handler, whose reply settles the promise; a refusal or failure
// arrives as a rejection carrying the shell's error text. Defined once and
// read-only so a page script cannot swap it for its own.
const char* const command_object_script = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TESSARIND_SHELL__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tessarind;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  function invoke(name, args) {
    if (typeof name !== 'string') {
      return Promise.reject(new Error('command name must be a string'));
    }
    var payload = { cmd: name, args: args === undefined || args === null ? {} : args };
    var reply;
    try {
      reply = post(payload);
    } catch (err) {
      return Promise.reject(err instanceof Error ? err : new Error(String(err)));
    }
    return Promise.resolve(reply).catch(function (err) {
      throw err instanceof Error ? err : new Error(String(err));
    });
  }
  Object.defineProperty(window, '__TESSARIND_SHELL__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";

// The application's pages must never be shown inside a frame. The policy says
// so with frame-ancestors 'none', but the web view does not apply that
// directive to pages of the application's own scheme, so a framed copy stops
// loading here, before any of its content or scripts run.
const char* const frame_guard_script = R"JS((function () {
  'use strict';
  if (window.top === window.self || location.protocol !== 'tessarind:') return;
  window.stop();
})();
)JS";

}  // namespace tessarind::config
