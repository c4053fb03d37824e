// Runs inside the real window, right after the page shell's inline theme
// script, under the policy the shell serves with the page. It tries what the
// policy must admit or refuse and reports what happened through the shell's
// command object ("probe_report"), which the probe executable prints.
(function () {
  'use strict';
  var STORAGE_KEY = 'tessarind.theme';
  var RELOADED_KEY = 'tessarind.probe.reloaded';

  // First load: store the light theme and load again, so the page shell's
  // inline script finds it before anything else runs.
  if (sessionStorage.getItem(RELOADED_KEY) !== '1') {
    localStorage.setItem(STORAGE_KEY, 'chiaro');
    sessionStorage.setItem(RELOADED_KEY, '1');
    location.reload();
    return;
  }

  var report = {
    themeAttribute: document.documentElement.getAttribute('data-theme'),
    violations: [],
  };
  document.addEventListener('securitypolicyviolation', function (e) {
    report.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample || '' });
  });

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function inlineScript(text) {
    var s = document.createElement('script');
    s.textContent = text;
    document.head.appendChild(s);
  }

  function themeScriptText() {
    var scripts = document.querySelectorAll('script:not([src])');
    return scripts.length ? scripts[0].textContent : null;
  }

  function tryFetch(url) {
    return fetch(url, { cache: 'no-store' }).then(
      function (r) { return { url: url, outcome: 'reply', status: r.status }; },
      function (e) { return { url: url, outcome: 'error', error: String(e) }; });
  }

  function tryImage(url) {
    return new Promise(function (resolve) {
      var img = new Image();
      var done = false;
      function finish(outcome) { if (!done) { done = true; resolve({ url: url.slice(0, 40), outcome: outcome }); } }
      img.onload = function () { finish('loaded'); };
      img.onerror = function () { finish('error'); };
      setTimeout(function () { finish('timeout'); }, 5000);
      img.src = url;
    });
  }

  function tryFrame(src) {
    return new Promise(function (resolve) {
      var frame = document.createElement('iframe');
      var settled = false;
      function onMessage(e) {
        if (e.source === frame.contentWindow && e.data === 'framed-ran') finish(true);
      }
      function finish(ran) {
        if (settled) return;
        settled = true;
        window.removeEventListener('message', onMessage);
        var doc = null;
        try { doc = frame.contentDocument; } catch (e) { /* not readable */ }
        var shown = !!(doc && (doc.title === 'framed' || (doc.body && doc.body.childElementCount > 0)));
        frame.remove();
        resolve({ src: src, ran: ran, shown: shown });
      }
      window.addEventListener('message', onMessage);
      // Long enough for a page served from memory (the control below takes milliseconds).
      setTimeout(function () { finish(false); }, 4000);
      frame.src = src;
      document.body.appendChild(frame);
    });
  }

  // The framed page's script run at the top: shows the message path works.
  function frameControl() {
    return new Promise(function (resolve) {
      function onMessage(e) {
        if (e.source === window && e.data === 'framed-ran') {
          window.removeEventListener('message', onMessage);
          resolve(true);
        }
      }
      window.addEventListener('message', onMessage);
      setTimeout(function () { resolve(false); }, 4000);
      var s = document.createElement('script');
      s.src = '/__probe/framed.js';
      document.head.appendChild(s);
    });
  }

  function tryInvoke(name, args) {
    return window.__TESSARIND_SHELL__.invoke(name, args).then(
      function (value) { return { name: name, outcome: 'resolved', value: value === undefined ? null : value }; },
      function (e) { return { name: name, outcome: 'rejected', isError: e instanceof Error, message: e && e.message }; });
  }

  // Progress lines in the probe's output, so a stall shows where it happened.
  function step(name) {
    return window.__TESSARIND_SHELL__.invoke('probe_step', { step: name }).catch(function () {});
  }

  async function run() {
    await step('start');
    if (!document.body) await new Promise(function (r) { document.addEventListener('DOMContentLoaded', r); });
    var theme = themeScriptText();
    report.themeScriptFound = theme !== null;

    // Inline scripts: the page shell's own text runs again when inserted; an
    // unknown one, or the same text changed by one blank, does not.
    window.__probeInline = [];
    inlineScript("window.__probeInline.push('unhashed');");
    if (theme !== null) {
      localStorage.setItem(STORAGE_KEY, 'chiaro');
      document.documentElement.removeAttribute('data-theme');
      inlineScript(theme);
      report.reinsertedThemeRan = document.documentElement.getAttribute('data-theme') === 'chiaro';
      document.documentElement.removeAttribute('data-theme');
      inlineScript(theme + ' ');
      report.alteredThemeRan = document.documentElement.getAttribute('data-theme') === 'chiaro';
    }
    report.unhashedRan = window.__probeInline.indexOf('unhashed') >= 0;

    await step('inline-done');
    try {
      report.evalResult = new Function('return 40 + 2')();
    } catch (e) {
      report.evalResult = 'blocked: ' + e;
    }

    await step('fetches');
    var base = window.__TESSARIND_API_BASE__ || '';
    var port = base.split(':').pop();
    report.apiBase = base;
    report.fetches = await Promise.all([
      tryFetch(base + '/healthz'),
      tryFetch('http://localhost:' + port + '/healthz'),
      tryFetch('http://127.0.0.1:9/'),
      tryFetch('https://127.0.0.1:' + port + '/healthz'),
      tryFetch('http://example.invalid/'),
    ]);

    await step('images');
    var pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    // Built from bytes: fetching the data: URL would itself be a connection.
    var raw = atob(pixel.split(',')[1]);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    var blobUrl = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    report.images = await Promise.all([tryImage(pixel), tryImage(blobUrl), tryImage('http://example.invalid/x.png')]);

    await step('frames');
    report.frames = [await tryFrame('/__probe/framed.html'), await tryFrame('/index.html')];
    report.frameControl = await frameControl();

    await step('invokes');
    var shell = window.__TESSARIND_SHELL__;
    report.shellObject = typeof shell === 'object' && shell !== null && typeof shell.invoke === 'function';
    report.invokes = [];
    for (var call of [
      ['plugin:window|set_focus', {}],
      ['plugin:updater|check', {}],
      ['plugin:shell|execute', {}],
      ['plugin:window|title', {}],
      ['set_ui_lang', { lang: 'en' }],
    ]) {
      await step('invoke ' + call[0]);
      report.invokes.push(await tryInvoke(call[0], call[1]));
    }

    await sleep(500);  // violation events are delivered after the attempts settle
    localStorage.removeItem(STORAGE_KEY);
    await shell.invoke('probe_report', report);
  }

  run().catch(function (e) {
    window.__TESSARIND_SHELL__.invoke('probe_report', { failed: String(e && e.stack || e) });
  });
})();
