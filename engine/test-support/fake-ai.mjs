// Loopback stand-ins for AI providers, speaking their wire protocols exactly, for the engine's and the
// page's tests (no model can run here). Each test scripts what the next answers look like:
//
//   const fake = await startFakeAi({ dialect: 'ollama', models: ['llama3.2', 'nomic-embed-text'] });
//   fake.script({ chunks: ['Hel', 'lo'], toolCalls: [{ name: 'propose_changes', args: {...}, pieces: 3 }] });
//   ... fake.requests (method, path, headers, body of every request) ... await fake.stop();
//
// Dialects: 'ollama' (GET /api/tags, POST /api/chat as NDJSON ending with done: true), 'chat'
// (GET /models, POST /chat/completions as server-sent events ending with [DONE], at the root of the fake's
// address, which stands for a server's /v1), 'messages' (POST /v1/messages with named events).
//
// A script: { chunks: string[], toolCalls: [{ name, args, pieces }], splitBytes: true (each frame written in
// two writes cut at its middle byte, inside a multi-byte character when there is one), resetAfter: n (the
// connection is destroyed after n frames), errorAfter: { frames: n, message } (an in-stream error object),
// hang: true (never answers), slowStartMs, echoKey: true (an error text repeating the call's key), status (answer with that HTTP status and the dialect's error
// body), usage: { in, out } }. `once: true` scripts apply to the next chat call only.
import http from 'node:http';

const enc = (text) => Buffer.from(text, 'utf8');

function ollamaFrames(script, model) {
  const frames = [];
  const base = { model, created_at: new Date().toISOString() };
  for (const text of script.chunks ?? []) frames.push(JSON.stringify({ ...base, message: { role: 'assistant', content: text }, done: false }) + '\n');
  for (const call of script.toolCalls ?? []) {
    frames.push(JSON.stringify({ ...base, message: { role: 'assistant', content: '', tool_calls: [{ function: { name: call.name, arguments: call.args } }] }, done: false }) + '\n');
  }
  frames.push(
    JSON.stringify({ ...base, message: { role: 'assistant', content: '' }, done: true, done_reason: 'stop', prompt_eval_count: script.usage?.in ?? 11, eval_count: script.usage?.out ?? 7 }) + '\n',
  );
  return frames;
}

function pieces(text, count) {
  const n = Math.max(1, count ?? 1);
  const size = Math.ceil(text.length / n);
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out.length > 0 ? out : [''];
}

function chatFrames(script, model) {
  const frames = [];
  const chunk = (delta, finish = null) =>
    `data: ${JSON.stringify({ id: 'chatcmpl-1', object: 'chat.completion.chunk', created: 1, model, choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  frames.push(chunk({ role: 'assistant', content: '' }));
  for (const text of script.chunks ?? []) frames.push(chunk({ content: text }));
  (script.toolCalls ?? []).forEach((call, index) => {
    frames.push(chunk({ tool_calls: [{ index, id: `call_${index}`, type: 'function', function: { name: call.name, arguments: '' } }] }));
    for (const piece of pieces(JSON.stringify(call.args), call.pieces)) frames.push(chunk({ tool_calls: [{ index, function: { arguments: piece } }] }));
  });
  frames.push(chunk({}, script.toolCalls?.length ? 'tool_calls' : 'stop'));
  frames.push(`data: ${JSON.stringify({ id: 'chatcmpl-1', object: 'chat.completion.chunk', created: 1, model, choices: [], usage: { prompt_tokens: script.usage?.in ?? 11, completion_tokens: script.usage?.out ?? 7 } })}\n\n`);
  frames.push('data: [DONE]\n\n');
  return frames;
}

function messagesFrames(script, model) {
  const ev = (name, data) => `event: ${name}\ndata: ${JSON.stringify({ type: name, ...data })}\n\n`;
  const frames = [ev('message_start', { message: { id: 'msg_1', type: 'message', role: 'assistant', model, content: [], usage: { input_tokens: script.usage?.in ?? 11, output_tokens: 1 } } })];
  let index = 0;
  if (script.chunks?.length) {
    frames.push(ev('content_block_start', { index, content_block: { type: 'text', text: '' } }));
    frames.push(ev('ping', {}));
    for (const text of script.chunks) frames.push(ev('content_block_delta', { index, delta: { type: 'text_delta', text } }));
    frames.push(ev('content_block_stop', { index }));
    index++;
  }
  for (const call of script.toolCalls ?? []) {
    frames.push(ev('content_block_start', { index, content_block: { type: 'tool_use', id: `toolu_${index}`, name: call.name, input: {} } }));
    for (const piece of pieces(JSON.stringify(call.args), call.pieces)) frames.push(ev('content_block_delta', { index, delta: { type: 'input_json_delta', partial_json: piece } }));
    frames.push(ev('content_block_stop', { index }));
    index++;
  }
  frames.push(ev('message_delta', { delta: { stop_reason: script.toolCalls?.length ? 'tool_use' : 'end_turn' }, usage: { output_tokens: script.usage?.out ?? 7 } }));
  frames.push(ev('message_stop', {}));
  return frames;
}

function errorFrame(dialect, message) {
  if (dialect === 'ollama') return JSON.stringify({ error: message }) + '\n';
  if (dialect === 'chat') return `data: ${JSON.stringify({ error: { message, type: 'server_error' } })}\n\n`;
  return `event: error\ndata: ${JSON.stringify({ type: 'error', error: { type: 'overloaded_error', message } })}\n\n`;
}

function errorBody(dialect, status, echo = '') {
  const message = (status === 401 ? 'invalid api key' : status === 404 ? 'model not found' : 'internal error') + (echo ? ` ${echo}` : '');
  if (dialect === 'messages') return { type: 'error', error: { type: status === 401 ? 'authentication_error' : 'api_error', message } };
  if (dialect === 'ollama') return { error: message };
  return { error: { message, type: 'invalid_request_error' } };
}

/**
 * @param {{ dialect: 'ollama'|'chat'|'messages', models?: string[], apiKey?: string, listHang?: boolean }} options
 *   apiKey: required of every call (bearer or x-api-key by dialect) when set.
 *   listHang: the model listing is accepted and never answered.
 */
export async function startFakeAi(options) {
  const dialect = options.dialect;
  const requests = [];
  let aborted = 0;
  let standing = { chunks: ['ok'] };
  const queue = [];
  const sockets = new Set();
  /** performance.now() at the write of each frame of the last chat call (benchmarks read it). */
  let sentTimes = [];

  const authorised = (req) => {
    if (!options.apiKey) return true;
    if (dialect === 'messages') return req.headers['x-api-key'] === options.apiKey;
    return req.headers.authorization === `Bearer ${options.apiKey}`;
  };

  const server = http.createServer(async (req, res) => {
    let raw = '';
    for await (const piece of req) raw += piece;
    let body;
    try {
      body = raw === '' ? undefined : JSON.parse(raw);
    } catch {
      body = raw;
    }
    requests.push({ method: req.method, path: req.url, headers: { ...req.headers }, body, raw });
    res.on('close', () => {
      if (!res.writableFinished) aborted++;
    });
    const listing = req.method === 'GET' && (req.url === '/api/tags' || req.url === '/models' || req.url === '/v1/models');
    if (listing) {
      if (options.listHang) return;
      if (!authorised(req)) return json(res, 401, errorBody(dialect, 401));
      const models = options.models ?? ['fake-model'];
      return json(res, 200, dialect === 'ollama' ? { models: models.map((name) => ({ name, model: name, size: 1 })) } : { object: 'list', data: models.map((id) => ({ id, object: 'model' })) });
    }
    const chatPath = dialect === 'ollama' ? '/api/chat' : dialect === 'chat' ? '/chat/completions' : '/v1/messages';
    if (req.method !== 'POST' || req.url !== chatPath) return json(res, 404, errorBody(dialect, 404));
    const script = queue.length > 0 ? queue.shift() : standing;
    if (script.hang) return;
    if (script.slowStartMs) await new Promise((r) => setTimeout(r, script.slowStartMs));
    if (!authorised(req)) return json(res, 401, errorBody(dialect, 401));
    // echoKey: the error text repeats the key the call carried, as careless services do.
    const carried = req.headers['x-api-key'] ?? req.headers.authorization ?? '';
    if (script.status) return json(res, script.status, errorBody(dialect, script.status, script.echoKey ? carried : ''));
    const model = body?.model ?? 'fake-model';
    const frames = dialect === 'ollama' ? ollamaFrames(script, model) : dialect === 'chat' ? chatFrames(script, model) : messagesFrames(script, model);
    sentTimes = [];
    res.writeHead(200, { 'content-type': dialect === 'ollama' ? 'application/x-ndjson' : 'text/event-stream', 'cache-control': 'no-cache' });
    for (let i = 0; i < frames.length; i++) {
      if (res.destroyed) return;
      if (script.resetAfter !== undefined && i === script.resetAfter) return res.socket?.destroy();
      if (script.errorAfter !== undefined && i === script.errorAfter.frames) {
        res.end(errorFrame(dialect, script.errorAfter.message));
        return;
      }
      if (script.hangAfter !== undefined && i === script.hangAfter) return;
      sentTimes.push(performance.now());
      const bytes = enc(frames[i]);
      if (script.splitBytes && bytes.length > 1) {
        const cut = splitPoint(bytes);
        res.write(bytes.subarray(0, cut));
        await new Promise((r) => setTimeout(r, 2));
        res.write(bytes.subarray(cut));
      } else {
        res.write(bytes);
      }
      if (script.frameDelayMs) await new Promise((r) => setTimeout(r, script.frameDelayMs));
    }
    res.end();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    requests,
    get sentTimes() {
      return sentTimes;
    },
    /** Chat calls the page closed before the answer ended. */
    get aborted() {
      return aborted;
    },
    /** The answer of every chat call from now on (or of the next one only, with once: true). */
    script(next) {
      if (next.once) queue.push(next);
      else standing = next;
    },
    /** Forgets the once-only answers no chat call took: a scenario run again must not be given its first run's. */
    forgetQueued() {
      queue.length = 0;
    },
    chatRequests() {
      return requests.filter((r) => r.method === 'POST');
    },
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/** Cuts inside the first multi-byte character when the frame has one, else in the middle. */
function splitPoint(bytes) {
  for (let i = 0; i < bytes.length; i++) if (bytes[i] >= 0xc0) return i + 1;
  return Math.floor(bytes.length / 2);
}

function json(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}
