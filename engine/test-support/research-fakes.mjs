// Loopback stand-ins for what the research features reach outside the machine, which tests cannot reach:
// a fixture page server (articles, redirects, hostile bodies) and one server per web-search provider,
// each checking the request the way the provider does and answering in its reply shape.
//
//   const pages = await startFixturePages();   // pages.url('/article-utf8'), pages.hostPort
//   const search = await startSearchFakes();   // search.env (TESSARIND_*_URL), search.setMode('tavily', 'bad-key')
//   ...
//   await pages.stop(); await search.stop();
import http from 'node:http';
import zlib from 'node:zlib';

function listen(handler) {
  return new Promise((resolve) => {
    const sockets = new Set();
    const server = http.createServer(handler);
    server.on('connection', (s) => {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
    });
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        hostPort: `127.0.0.1:${port}`,
        url: (path) => `http://127.0.0.1:${port}${path}`,
        stop: () =>
          new Promise((done) => {
            for (const s of sockets) s.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}

/** Paragraphs of a test article, long enough for the reader to take it as the page's article. */
export const ARTICLE_PARAGRAPHS = [
  'The Cathedral of Saint Mary was begun in 1296 to the design of Arnolfo di Cambio and completed in 1436.',
  'Its dome, engineered by Filippo Brunelleschi, remains the largest brick dome ever constructed in the world.',
  'The facade, in polychrome marble panels of green and pink bordered by white, dates only from the nineteenth century.',
  'Pilgrims and visitors climb the 463 steps to the top of the dome for a view over the whole city and the hills.',
];

function articleHtml(title, paragraphs, { charsetMeta = 'utf-8' } = {}) {
  return `<!doctype html><html><head><meta charset="${charsetMeta}"><title>${title}</title>
<style>p{color:red}</style><script>var tracking = "not text";</script></head>
<body><nav><a href="/">Home</a> | <a href="/about">About</a></nav>
<article><h1>${title}</h1>
${paragraphs.map((p) => `<p>${p.replace(/ /g, '  \n ')}</p>`).join('\n')}
</article><footer>© fixture site</footer></body></html>`;
}

export async function startFixturePages() {
  const state = { hits: [] };
  const server = await listen((req, res) => {
    state.hits.push({ path: req.url, headers: req.headers });
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/article-utf8') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(articleHtml('Cathedral notes – città', ARTICLE_PARAGRAPHS));
    } else if (path === '/article-latin1') {
      const html = articleHtml('Perché la cupola', ['Perché la cupola è così grande? Questa è una domanda che molti visitatori si pongono entrando in città.', ...ARTICLE_PARAGRAPHS.slice(1)], { charsetMeta: 'iso-8859-1' });
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(Buffer.from(html, 'latin1'));
    } else if (path === '/plain.txt') {
      res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
      res.end('First paragraph of plain text.\n\nSecond   paragraph\nstill second.\n\n\n\nThird.');
    } else if (path === '/no-article') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<html><body><div>Short line one.</div><div>Short line two.</div></body></html>');
    } else if (path.startsWith('/redirect/')) {
      const n = Number(path.split('/')[2]);
      res.writeHead(302, { location: n > 1 ? `/redirect/${n - 1}` : '/article-utf8' });
      res.end();
    } else if (path === '/to-private') {
      res.writeHead(301, { location: 'http://10.1.2.3/secret' });
      res.end();
    } else if (path === '/to-loopback') {
      const target = new URL(req.url, 'http://x').searchParams.get('to') ?? 'http://127.0.0.1:1/';
      res.writeHead(302, { location: target });
      res.end();
    } else if (path === '/huge') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      const chunk = Buffer.alloc(1024 * 1024, 'a');
      let sent = 0;
      const more = () => {
        while (sent < 12) {
          sent++;
          if (!res.write(chunk)) return res.once('drain', more);
        }
        res.end();
      };
      more();
    } else if (path === '/bomb') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-encoding': 'gzip' });
      res.end(zlib.gzipSync(Buffer.alloc(64 * 1024 * 1024, 0x20)));
    } else if (path === '/slow') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.write('<html><body><p>start');
      // Never finishes on its own; the socket is destroyed by stop().
    } else if (path === '/doc.pdf') {
      res.writeHead(200, { 'content-type': 'application/pdf' });
      res.end('%PDF-1.4 fake');
    } else if (path === '/image.png') {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(Buffer.from([0x89, 0x50, 0x4e, 0x47]));
    } else if (path === '/big-article') {
      // About 1 MB of article text, for the benchmark.
      const paragraphs = [];
      for (let i = 0, length = 0; length < 1024 * 1024; i++) {
        paragraphs.push(`${i}. ${ARTICLE_PARAGRAPHS[i % 4]} ${ARTICLE_PARAGRAPHS[(i + 1) % 4]}`);
        length += paragraphs[i].length;
      }
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(articleHtml('Big article', paragraphs));
    } else if (path === '/gone') {
      res.writeHead(404, { 'content-type': 'text/html' });
      res.end('<p>not here</p>');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return { ...server, state };
}

// ---------------------------------------------------------------------------------------------------------
// Search providers

export const FAKE_KEYS = { tavily: 'tvly-test-key-0123456789', serper: 'serper-test-key-0123456789', brave: 'brave-test-key-0123456789' };

/** The results every fake answers with, in its own shape; `pageUrl` lets tests point them at fixture pages. */
function resultsFor(query, pageUrl) {
  return [
    { title: `Result one for ${query}`, url: pageUrl?.('/article-utf8') ?? 'https://example.org/one', snippet: 'The first snippet about the cathedral dome.' },
    { title: '', url: pageUrl?.('/plain.txt') ?? 'https://example.org/two', snippet: 'Second snippet.' },
    { title: 'Result three', url: pageUrl?.('/article-latin1') ?? 'https://example.org/three', snippet: '' },
  ];
}

function readJson(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch {
        resolve(undefined);
      }
    });
  });
}

function sendJson(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** Failure modes every fake can be switched to; "ok" answers normally. */
function failed(mode, res, provider) {
  if (mode === 'bad-key') {
    sendJson(res, provider === 'brave' ? 422 : 401, { error: 'invalid api key' });
    return true;
  }
  if (mode === 'rate-limit') {
    sendJson(res, 429, { error: 'rate limit exceeded' });
    return true;
  }
  if (mode === 'error') {
    sendJson(res, 503, { error: 'upstream down' });
    return true;
  }
  if (mode === 'slow') return true; // never answers; the socket is destroyed by stop()
  return false;
}

/**
 * One loopback server per provider. `env` holds the variables that point the engine at them. `requests`
 * records what each received (method, path, query, headers, body) for the tests' checks.
 */
export async function startSearchFakes({ pageUrl } = {}) {
  const modes = { ddg: 'ok', searxng: 'ok', tavily: 'ok', serper: 'ok', brave: 'ok' };
  const requests = { ddg: [], searxng: [], tavily: [], serper: [], brave: [] };

  const ddg = await listen(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    let q = url.searchParams.get('q');
    if (req.method === 'POST') {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      q = new URLSearchParams(Buffer.concat(chunks).toString('utf8')).get('q');
    }
    requests.ddg.push({ method: req.method, path: url.pathname, q, headers: req.headers });
    if (failed(modes.ddg, res, 'ddg')) return;
    if (!q) {
      res.writeHead(400);
      return res.end();
    }
    const items = resultsFor(q, pageUrl)
      .map(
        (r) => `<div class="result results_links web-result"><div class="links_main">
<h2 class="result__title"><a rel="nofollow" class="result__a" href="//duckduckgo.com/l/?uddg=${encodeURIComponent(r.url)}&amp;rut=abc">${escapeHtml(r.title)}</a></h2>
<a class="result__snippet" href="//duckduckgo.com/l/?uddg=${encodeURIComponent(r.url)}">${escapeHtml(r.snippet)}</a></div></div>`,
      )
      .join('\n');
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><html><body><div id="links" class="results">
<div class="result result--ad"><a class="result__a" href="https://ads.example/x">Ad</a></div>
${items}</div></body></html>`);
  });

  const searxng = await listen((req, res) => {
    const url = new URL(req.url, 'http://x');
    requests.searxng.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
    if (modes.searxng === 'json-off') return sendJson(res, 403, { error: 'forbidden' });
    if (failed(modes.searxng, res, 'searxng')) return;
    if (url.pathname !== '/search' || url.searchParams.get('format') !== 'json') return sendJson(res, 400, {});
    const q = url.searchParams.get('q');
    sendJson(res, 200, { query: q, results: resultsFor(q, pageUrl).map((r) => ({ title: r.title, url: r.url, content: r.snippet, engine: 'x' })) });
  });

  const tavily = await listen(async (req, res) => {
    const body = await readJson(req);
    requests.tavily.push({ method: req.method, path: req.url, headers: req.headers, body });
    if (failed(modes.tavily, res, 'tavily')) return;
    if (req.headers.authorization !== `Bearer ${FAKE_KEYS.tavily}`) return sendJson(res, 401, { detail: { error: 'Unauthorized' } });
    if (req.method !== 'POST' || typeof body?.query !== 'string') return sendJson(res, 400, { detail: { error: 'bad request' } });
    sendJson(res, 200, {
      query: body.query,
      results: resultsFor(body.query, pageUrl).slice(0, body.max_results ?? 5).map((r) => ({ title: r.title, url: r.url, content: r.snippet, score: 0.9 })),
    });
  });

  const serper = await listen(async (req, res) => {
    const body = await readJson(req);
    requests.serper.push({ method: req.method, path: req.url, headers: req.headers, body });
    if (failed(modes.serper, res, 'serper')) return;
    if (req.headers['x-api-key'] !== FAKE_KEYS.serper) return sendJson(res, 403, { message: 'Unauthorized.', statusCode: 403 });
    if (req.method !== 'POST' || typeof body?.q !== 'string') return sendJson(res, 400, { message: 'bad request' });
    sendJson(res, 200, {
      searchParameters: { q: body.q },
      organic: resultsFor(body.q, pageUrl).map((r, i) => ({ title: r.title, link: r.url, snippet: r.snippet, position: i + 1 })),
    });
  });

  const brave = await listen((req, res) => {
    const url = new URL(req.url, 'http://x');
    requests.brave.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
    if (failed(modes.brave, res, 'brave')) return;
    if (req.headers['x-subscription-token'] !== FAKE_KEYS.brave) return sendJson(res, 422, { type: 'ErrorResponse', error: { code: 'SUBSCRIPTION_TOKEN_INVALID' } });
    const q = url.searchParams.get('q');
    if (req.method !== 'GET' || !q) return sendJson(res, 422, {});
    sendJson(res, 200, { type: 'search', web: { type: 'search', results: resultsFor(q, pageUrl).map((r) => ({ title: r.title, url: r.url, description: r.snippet })) } });
  });

  const servers = { ddg, searxng, tavily, serper, brave };
  return {
    servers,
    requests,
    setMode: (provider, mode) => {
      modes[provider] = mode;
    },
    /** The SearxNG instance's base address, as the user would save it. */
    searxngBase: `http://127.0.0.1:${searxng.port}`,
    env: {
      TESSARIND_DDG_URL: ddg.url('/html/'),
      TESSARIND_TAVILY_URL: tavily.url('/search'),
      TESSARIND_SERPER_URL: serper.url('/search'),
      TESSARIND_BRAVE_URL: brave.url('/res/v1/web/search'),
    },
    stop: () => Promise.all(Object.values(servers).map((s) => s.stop())),
  };
}
