// The shell with a small test page instead of the product's: the page exercises the command
// channel, the engine address, native dialogs, links and downloads, and reports what it saw
// through the extra command "probe_report", which is written to the log as "probe: <json>".
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/log.h"

namespace {

// Goes out with the index page alone. Scripts are limited to 'self', so an inline script in the
// page would be blocked; that is why the two scripts are served as files of their own. Styles need
// 'unsafe-inline' because the index page carries its style block inline.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'self'";

// The early script sits in the head without defer, so it runs before the body is parsed and before
// the probe script. The style for #target waits for a link that the probe script creates later.
// Its box is pinned to the top left corner at 400 by 200, so a click at (200, 100) lands in it;
// the frame starts at 300 and does not overlap it.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script src="/early.js"></script>
<style>
  body { margin: 0; }
  #target { position: fixed; left: 0; top: 0; width: 400px; height: 200px; display: block;
            background: #7B61FF; color: #fff; font: 40px sans-serif; }
  #child { position: fixed; left: 0; top: 300px; width: 100px; height: 100px; }
</style></head>
<body><iframe id="child" srcdoc="<p>frame</p>"></iframe><script src="/probe.js"></script></body></html>
)HTML";

// Copies the engine address as the first page script sees it; the 'boot' step reports this copy
// beside the value read at load, which shows whether the address was there from the start. The two
// handlers turn uncaught errors and rejections into a 'page-error' step. Without them, a throw
// inside the async load handler would end the sequence with no trace in the log.
constexpr std::string_view kEarly = R"JS(window.__probeEarly = window.__TESSARIND_API_BASE__;
function __probeFailure(text) {
  window.__TESSARIND_SHELL__.invoke('probe_report', { step: 'page-error', message: String(text) });
}
window.addEventListener('error', function (e) { __probeFailure(e.message); });
window.addEventListener('unhandledrejection', function (e) { __probeFailure(e.reason && e.reason.message || e.reason); });
)JS";

// Steps run in order because each report in the load handler is awaited. The outcome helper turns
// a rejection into data, so a refused command does not stop the run, and it writes undefined as
// text because JSON would drop the key. confirm and alert block the script, so their reports
// follow the closing of the dialog. After 'link-ready' clicks drive the rest: one element serves
// as new-window link, download and plain link, and each click handler removes itself before
// preparing the next role. The delays leave time for a click's effect before location.href is
// read.
constexpr std::string_view kProbe = R"JS((function () {
  var shell = window.__TESSARIND_SHELL__;
  function report(step, data) {
    var body = { step: step };
    for (var k in (data || {})) body[k] = data[k];
    return shell.invoke('probe_report', body);
  }
  function outcome(promise) {
    return promise.then(function (value) { return { ok: true, value: value === undefined ? 'undefined' : value }; },
      function (e) { return { ok: false, error: e instanceof Error ? e.message : 'not an Error: ' + String(e) }; });
  }
  // Asked before the window closes: the first time the user stays, the second time the window may go.
  var closeAsked = 0;
  window.__tessarindMayClose = function () {
    var round = ++closeAsked;
    report('close-asked', { round: round });
    return new Promise(function (resolve) { resolve(round > 1); });
  };
  window.addEventListener('load', async function () {
    var fw = document.getElementById('child').contentWindow;
    await report('boot', {
      early: window.__probeEarly === undefined ? 'undefined' : window.__probeEarly,
      apiBase: window.__TESSARIND_API_BASE__ === undefined ? 'undefined' : window.__TESSARIND_API_BASE__,
      frameApiBase: fw.__TESSARIND_API_BASE__ === undefined ? 'undefined' : fw.__TESSARIND_API_BASE__,
      frameHasShell: !!(fw.__TESSARIND_SHELL__ && typeof fw.__TESSARIND_SHELL__.invoke === 'function'),
      href: location.href
    });
    await report('commands', {
      setEn: await outcome(shell.invoke('set_ui_lang', { lang: 'en' })),
      setNumber: await outcome(shell.invoke('set_ui_lang', { lang: 5 })),
      upperCase: await outcome(shell.invoke('SET_UI_LANG', { lang: 'en' })),
      title: await outcome(shell.invoke('plugin:window|title', {})),
      setFocus: await outcome(shell.invoke('plugin:window|set_focus', {})),
      shellExecute: await outcome(shell.invoke('plugin:shell|execute', {})),
      openFile: await outcome(shell.invoke('plugin:shell|open', { path: 'file:///etc/hostname' })),
      notInShell: await outcome(shell.invoke('plugin:path|basename', { path: '/a/b' })),
      checkUpdates: await outcome(shell.invoke('check_updates', {}))
    });
    await report('frame-commands', {
      viaCommandObject: await outcome(fw.__TESSARIND_SHELL__.invoke('plugin:window|title', {})),
      viaHandler: await outcome(Promise.resolve().then(function () {
        return fw.webkit.messageHandlers.tessarind.postMessage({ cmd: 'plugin:window|title', args: {} });
      })),
      fromTop: await outcome(shell.invoke('plugin:window|title', {}))
    });

    var first = window.confirm('Procedere con la prova?');
    await report('confirm', { answer: first });
    var second = window.confirm('Procedere di nuovo?');
    await report('confirm', { answer: second });
    window.alert('Avviso di prova');
    await report('alert-closed');
    await report('message', await outcome(shell.invoke('plugin:dialog|message', {
      message: 'Salvare la prova?', title: 'Domanda di prova', kind: 'warning', okLabel: 'Salva', cancelLabel: 'Annulla'
    })));

    var target = document.createElement('a');
    target.id = 'target';
    target.href = 'https://example.org/percorso?q=1';
    target.target = '_blank';
    target.textContent = 'link';
    document.body.appendChild(target);
    target.addEventListener('click', function once() {
      target.removeEventListener('click', once);
      setTimeout(function () {
        report('after-link', { href: location.href }).then(function () {
          var blob = new Blob(['contenuto di prova\n'], { type: 'text/plain' });
          target.removeAttribute('target');
          var blobUrl = URL.createObjectURL(blob);
          target.href = blobUrl;
          target.download = 'sub/report.txt';
          target.textContent = 'download';
          window.addEventListener('tessarind-download', function told(event) {
            window.removeEventListener('tessarind-download', told);
            report('download-outcome', { detail: event.detail, source: blobUrl });
          });
          target.addEventListener('click', function second() {
            target.removeEventListener('click', second);
            setTimeout(function () {
              target.removeAttribute('download');
              target.href = 'https://example.org/stessa-finestra';
              target.textContent = 'plain link';
              target.addEventListener('click', function third() {
                target.removeEventListener('click', third);
                setTimeout(function () { report('after-plain-link', { href: location.href }); }, 800);
              });
              report('plain-link-ready');
            }, 300);
          });
          report('download-ready');
        });
      }, 800);
    });
    await report('link-ready');
  });
})();
)JS";

// Matches whole paths, so "/" or "/probe.js?x=1" gives nullopt. A new page file needs its own line
// here.
std::optional<tessarind::WebFile> probe_page(std::string_view path) {
    // Copies type and body into strings owned by the result. The policy is filled in for HTML and
    // stays empty for scripts.
    auto file = [](std::string_view type, std::string_view body, bool html) {
        return tessarind::WebFile{std::string(type), std::string(body), html ? std::string(kPolicy) : ""};
    };
    if (path == "/index.html") return file("text/html; charset=utf-8", kIndex, true);
    if (path == "/early.js") return file("text/javascript; charset=utf-8", kEarly, false);
    if (path == "/probe.js") return file("text/javascript; charset=utf-8", kProbe, false);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    tessarind::RunOptions options;
    options.page_files = probe_page;
    // Nothing listens there: the update commands fail at once instead of reaching the real server.
    options.updater_endpoint = "https://127.0.0.1:1/latest.json";
    // The return value says whether the name was claimed. A claimed call also has to be answered
    // through the reply, since the page awaits most of its reports and would stop at the first one
    // left open.
    options.extra_commands = [](tessarind::platform::Application&, const tessarind::platform::CommandCall& call,
                                tessarind::platform::ReplyPtr reply) {
        if (call.name != "probe_report") return false;
        // Logged before the reply is resolved, so the line for an awaited step is written before
        // the page goes on to the next one.
        tessarind::log_line("probe: " + call.args.dump());
        reply->resolve(nullptr);
        return true;
    };
    tessarind::run_with(argc, argv, std::move(options));
}
