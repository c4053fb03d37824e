// A stand-in embedding provider on loopback that speaks both protocols the engine uses: the local
// provider's native API (GET /api/tags, POST /api/embed) and the OpenAI-compatible POST /v1/embeddings,
// with their request and reply shapes and error bodies. Vectors are word counts hashed into 64
// dimensions, so texts that share words come out close. Tests switch it to fail or to answer slowly.
//
//   const fake = await startFakeEmbeddingProvider({ models: ['nomic-embed-text:latest'] });
//   fake.mode = 'error' | 'slow' | 'ok'; fake.delayMs = 200; fake.requests → every request with its body
//   await fake.close();
import { createServer } from 'node:http';

const DIM = 64;

export function fakeVector(text) {
  const v = new Array(DIM).fill(0);
  for (const word of text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []) {
    let h = 2166136261;
    for (let i = 0; i < word.length; i++) h = Math.imul(h ^ word.charCodeAt(i), 16777619);
    v[(h >>> 0) % DIM] += 1;
  }
  return v;
}

export async function startFakeEmbeddingProvider({ models = ['nomic-embed-text:latest'], apiKey = null } = {}) {
  const state = { mode: 'ok', delayMs: 0, requests: [] };
  const server = createServer((req, res) => {
    let raw = '';
    req.on('data', (c) => (raw += c));
    req.on('end', async () => {
      let body;
      try {
        body = raw ? JSON.parse(raw) : undefined;
      } catch {
        body = undefined;
      }
      state.requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const send = (status, value) => {
        if (res.destroyed) return;
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (state.mode === 'slow' || state.delayMs > 0) {
        // A caller that gives up closes the connection; the wait ends with it.
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, state.mode === 'slow' ? 60_000 : state.delayMs);
          res.on('close', () => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
      if (req.method === 'GET' && req.url === '/api/tags') {
        return send(200, { models: models.map((name) => ({ name, model: name, size: 1 })) });
      }
      const known = (m) => models.some((name) => name === m || name.startsWith(`${m}:`));
      if (req.method === 'POST' && req.url === '/api/embed') {
        if (state.mode === 'error') return send(500, { error: 'model runner has unexpectedly stopped' });
        if (!body || typeof body.model !== 'string') return send(400, { error: 'model is required' });
        if (!known(body.model)) return send(404, { error: `model "${body.model}" not found, try pulling it first` });
        const input = Array.isArray(body.input) ? body.input : [body.input];
        return send(200, { model: body.model, embeddings: input.map(fakeVector), total_duration: 1, prompt_eval_count: input.length });
      }
      if (req.method === 'POST' && req.url === '/v1/embeddings') {
        if (apiKey !== null && req.headers.authorization !== `Bearer ${apiKey}`) {
          return send(401, { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', code: 'invalid_api_key' } });
        }
        if (state.mode === 'error') return send(503, { error: { message: 'The server is overloaded.', type: 'server_error' } });
        if (!body || !known(body.model)) return send(404, { error: { message: `The model '${body?.model}' does not exist`, type: 'invalid_request_error' } });
        const input = Array.isArray(body.input) ? body.input : [body.input];
        // Items come back in reverse order: a client must place them by their index.
        const data = input.map((text, index) => ({ object: 'embedding', index, embedding: fakeVector(text) })).reverse();
        return send(200, { object: 'list', data, model: body.model, usage: { prompt_tokens: input.length, total_tokens: input.length } });
      }
      send(404, { error: 'not found' });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return Object.assign(state, {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  });
}
