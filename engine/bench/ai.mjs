// Assistant benchmarks: the engine's own cost per streamed event and before the first one, the provider
// list with every local server down, the model context of a 10,000-node map, and memory over a long
// answer. Each figure is printed beside a floor measured in the same run (the same stream read straight
// from the provider stand-in, one refused connection, the plain map read), as a ratio.
import { performance } from 'node:perf_hooks';
import { startFakeAi } from '../test-support/fake-ai.mjs';
import { freePort } from '../test-support/start-engine.mjs';
import { ok, PAGE_ORIGIN, startEngine, uploadXmind, xmindOf } from '../test/helpers.mjs';
import { median, ms, print, procMb, timed } from './scale.mjs';

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ${(value / Math.max(floor, 0.001)).toFixed(1)}×`;

/** Reads a stream, calling `onText` with the arrival time of each text piece; chat-completions frames or engine events. */
async function readTimes(url, body, pick) {
  const started = performance.now();
  const reply = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json', origin: PAGE_ORIGIN }, body: JSON.stringify(body) });
  const reader = reply.body.getReader();
  const decoder = new TextDecoder();
  const arrivals = [];
  let buffer = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, { stream: true });
    let at;
    while ((at = buffer.indexOf('\n\n')) >= 0) {
      const block = buffer.slice(0, at);
      buffer = buffer.slice(at + 2);
      if (pick(block)) arrivals.push(performance.now());
    }
  }
  return { started, arrivals };
}

const isEngineDelta = (block) => block.startsWith('data: {"type":"delta"');
const isProviderText = (block) => block.includes('"content":"x');

export async function aiBenchmarks() {
  const fake = await startFakeAi({ dialect: 'chat', models: ['m'] });
  const down = `http://127.0.0.1:${await freePort()}`;
  const engine = await startEngine({ env: { LMSTUDIO_BASE_URL: fake.baseUrl, OLLAMA_BASE_URL: down, UNSLOTH_BASE_URL: down } });
  try {
    // Per-event overhead: 2,000 pieces, each timed from its write at the stand-in to its event at the reader.
    const chunks = Array.from({ length: 2000 }, (_, i) => `x${i} `);
    const question = { provider: 'lmstudio', model: 'm', question: 'q' };
    // One short answer each way first, so that neither side pays for its first connection in the figures.
    fake.script({ chunks: ['x'] });
    await readTimes(`${fake.baseUrl}/chat/completions`, { model: 'm', stream: true, messages: [] }, isProviderText);
    await readTimes(`${engine.baseUrl}/api/ai/qa`, question, isEngineDelta);
    fake.script({ chunks, frameDelayMs: 1 });
    const direct = await readTimes(`${fake.baseUrl}/chat/completions`, { model: 'm', stream: true, messages: [] }, isProviderText);
    const directLat = direct.arrivals.map((t, i) => t - fake.sentTimes[i + 1]);
    const directFirst = direct.arrivals[0] - direct.started;
    const viaEngine = await readTimes(`${engine.baseUrl}/api/ai/qa`, question, isEngineDelta);
    const engineLat = viaEngine.arrivals.map((t, i) => t - fake.sentTimes[i + 1]);
    print('stream event latency, chunk to event (median)', vs(median(engineLat), median(directLat)));
    print('stream event latency, chunk to event (p95)', vs(pct(engineLat, 95), pct(directLat, 95)));
    print('first event after the question', vs(viaEngine.arrivals[0] - viaEngine.started, directFirst));

    // Memory over a 50,000-piece answer.
    const peakBefore = procMb(engine.process.pid, 'VmHWM');
    fake.script({ chunks: Array.from({ length: 50000 }, (_, i) => `x${i} `) });
    const long = await readTimes(`${engine.baseUrl}/api/ai/qa`, question, isEngineDelta);
    print('resident memory over a 50,000-delta answer', `${procMb(engine.process.pid, 'VmHWM').toFixed(1)} MB peak  floor ${peakBefore.toFixed(1)} MB peak before  (${long.arrivals.length} events)`);
    // The provider list with every local server down.
    const refused = (await timed(() => fetch(`${down}/`).catch(() => undefined)))[0];
    const downEngine = await startEngine({ env: { LMSTUDIO_BASE_URL: down, OLLAMA_BASE_URL: down, UNSLOTH_BASE_URL: down } });
    try {
      const lists = [];
      for (let i = 0; i < 5; i++) lists.push((await timed(() => ok(downEngine, 'GET', '/api/ai/providers')))[0]);
      print('provider list, every local server down (median of 5)', vs(median(lists), refused));
    } finally {
      await downEngine.stop();
    }

    // The model context of a 10,000-node map: time until the stand-in has the question, and its size.
    const big = await uploadXmind(engine, xmindOf(10000));
    const mapId = big.json.map.id;
    const readMap = median(await Promise.all([0, 1, 2].map(async () => (await timed(() => ok(engine, 'GET', `/api/maps/${mapId}`)))[0])));
    for (const include of ['titles', 'titles+content']) {
      fake.script({ chunks: ['ok'] });
      const times = [];
      for (let i = 0; i < 3; i++) {
        const before = fake.chatRequests().length;
        const t = performance.now();
        const pending = readTimes(`${engine.baseUrl}/api/ai/qa`, { ...question, mapContext: { mapId, include, confirmed: true } }, () => false);
        while (fake.chatRequests().length === before) await new Promise((r) => setImmediate(r));
        times.push(performance.now() - t);
        await pending;
      }
      const size = fake.chatRequests().at(-1).raw.length;
      print(`model context of a 10,000-node map, ${include}`, `${vs(median(times), readMap)}  ${(size / 1024).toFixed(0)} KiB sent`);
    }

  } finally {
    await engine.stop();
    await fake.stop();
  }
}
