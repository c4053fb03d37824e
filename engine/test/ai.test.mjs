import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import Database from 'better-sqlite3';
import { startFakeAi } from '../test-support/fake-ai.mjs';
import { freePort } from '../test-support/start-engine.mjs';
import { call, ok, PAGE_ORIGIN, startEngine, uploadXmind, xmindOf } from './helpers.mjs';

const ORIGIN = 'http://127.0.0.1:5173';
const ENV_KEY = 'env-key-SECRET-4567';
const TYPED_KEY = 'typed-key-SECRET-9876';
// For the cases where a server never answers, on an engine of their own: short enough for them to end
// quickly. Ordinary answers get the engine's usual time-outs, which a loaded machine does not run out of.
const SHORT_TIMEOUTS = {
  TESSARIND_AI_STATUS_TIMEOUT_MS: '1500',
  TESSARIND_AI_FIRST_TOKEN_TIMEOUT_MS: '3000',
  TESSARIND_AI_IDLE_TIMEOUT_MS: '2000',
  TESSARIND_AI_REQUEST_TIMEOUT_MS: '5000',
};

/** POSTs a question and reads the whole stream: its raw text, its headers and its events in order. */
async function ask(engine, body, { signal, headers = {} } = {}) {
  const reply = await fetch(`${engine.baseUrl}/api/ai/qa`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: PAGE_ORIGIN, ...headers },
    body: JSON.stringify(body),
    signal,
  });
  const text = await reply.text();
  if (reply.status !== 200) return { status: reply.status, json: JSON.parse(text) };
  const events = text
    .split('\n\n')
    .filter((b) => b !== '')
    .map((block) => JSON.parse(block.slice('data: '.length)));
  return { status: 200, headers: reply.headers, text, events };
}

const answerOf = (events) => events.filter((e) => e.type === 'delta').map((e) => e.text).join('');
const typesOf = (events) => events.map((e) => e.type);

describe('AI providers, models, probe and the answer stream', () => {
  let engine;
  /** The same servers behind the short time-outs. */
  let hurried;
  let ollama;
  let lmstudio;
  let anthropic;
  let hanging;
  let closedPort;
  let map;

  before(async () => {
    [ollama, lmstudio, anthropic, hanging] = await Promise.all([
      startFakeAi({ dialect: 'ollama', models: ['llama3.2', 'nomic-embed-text'] }),
      startFakeAi({ dialect: 'chat', models: ['qwen2.5-7b-instruct'] }),
      startFakeAi({ dialect: 'messages', apiKey: ENV_KEY }),
      startFakeAi({ dialect: 'chat', listHang: true }),
    ]);
    closedPort = await freePort();
    const env = {
      OLLAMA_BASE_URL: ollama.baseUrl,
      LMSTUDIO_BASE_URL: lmstudio.baseUrl,
      UNSLOTH_BASE_URL: hanging.baseUrl,
      UNSLOTH_API_KEY: '',
      ANTHROPIC_BASE_URL: anthropic.baseUrl,
      ANTHROPIC_API_KEY: ENV_KEY,
      ZAI_BASE_URL: `http://127.0.0.1:${closedPort}`,
      ZAI_API_KEY: '',
    };
    [engine, hurried] = await Promise.all([
      startEngine({ devOrigins: [ORIGIN], env }),
      startEngine({ devOrigins: [ORIGIN], env: { ...env, ...SHORT_TIMEOUTS } }),
    ]);
    // A small map: root "Research" with "Alpha" (with content, a note) and "Beta", joined by a labelled link.
    const created = await ok(engine, 'POST', '/api/maps', { title: 'Research' });
    const rootId = created.root?.id ?? created.map.rootNodeId;
    const alpha = await ok(engine, 'POST', '/api/nodes', {
      mapId: created.map.id,
      parentId: rootId,
      title: 'Alpha',
      contentJson: { markdown: 'SECRET-CONTENT of alpha', notes: ['SECRET-NOTE'] },
      positionX: 0,
      positionY: 0,
    });
    const beta = await ok(engine, 'POST', '/api/nodes', { mapId: created.map.id, parentId: rootId, title: 'Beta', positionX: 0, positionY: 100 });
    await ok(engine, 'POST', '/api/connections', { mapId: created.map.id, sourceId: alpha.id ?? alpha.node?.id, targetId: beta.id ?? beta.node?.id, label: 'SECRET-LABEL' });
    map = { id: created.map.id, rootId, alphaId: alpha.id ?? alpha.node?.id, betaId: beta.id ?? beta.node?.id };
  });

  after(async () => {
    await engine?.stop();
    await hurried?.stop();
    await Promise.all([ollama, lmstudio, anthropic, hanging].map((f) => f?.stop()));
  });

  it('lists every provider with its state, without waiting on a server that never answers', async () => {
    const reply = await call(engine, 'GET', '/api/ai/providers');
    assert.equal(reply.status, 200);
    const byId = Object.fromEntries(reply.json.providers.map((p) => [p.id, p]));
    const table = [
      ['ollama', 'ok', true, ['llama3.2', 'nomic-embed-text'], false, false],
      ['lmstudio', 'ok', true, ['qwen2.5-7b-instruct'], false, false],
      ['unsloth', 'unreachable', true, [], false, false],
      ['anthropic', 'ready', false, null, true, true],
      ['zai', 'needs-key', false, null, true, false],
    ];
    for (const [id, status, local, models, requiresApiKey, hasApiKey] of table) {
      const p = byId[id];
      assert.equal(p.status, status, id);
      assert.equal(p.local, local, id);
      assert.equal(p.requiresApiKey, requiresApiKey, id);
      assert.equal(p.hasApiKey, hasApiKey, id);
      assert.equal(typeof p.label, 'string');
      assert.equal(typeof p.baseUrl, 'string');
      if (models) assert.deepEqual(p.models, models, id);
      else assert.ok(p.models.length > 0, `${id} offers its known models`);
    }
    assert.equal(byId.zai.apiKeyEnv, 'ZAI_API_KEY');
    assert.ok(!reply.text.includes(ENV_KEY));
  });

  it('lists models live from a running server, known ones for a remote service, and refuses unknown ids', async () => {
    const live = await call(engine, 'GET', '/api/ai/models?provider=ollama');
    assert.deepEqual(live.json, { models: ['llama3.2', 'nomic-embed-text'], source: 'live' });
    const known = await call(engine, 'GET', '/api/ai/models?provider=anthropic');
    assert.equal(known.json.source, 'known');
    assert.ok(known.json.models.length > 0);
    const unknown = await call(engine, 'GET', '/api/ai/models?provider=..%2Fetc');
    assert.equal(unknown.status, 404);
    assert.equal(unknown.json.error.code, 'NOT_FOUND');
    const hangingList = await call(hurried, 'GET', '/api/ai/models?provider=unsloth');
    assert.match(hangingList.json.error.code, /UNREACHABLE/);
  });

  it('streams each dialect as deltas, reassembled tool proposals and done, framed line by line', async () => {
    const proposals = { proposals: [{ proposalType: 'rename', nodeId: '#2', title: 'Alpha — città' }, { proposalType: 'node', title: 'Gamma', alias: '@1', parentNodeId: '#1' }] };
    for (const [provider, model, fake] of [
      ['ollama', 'llama3.2', ollama],
      ['lmstudio', 'qwen2.5-7b-instruct', lmstudio],
      ['anthropic', 'claude-sonnet-4-5', anthropic],
    ]) {
      fake.script({ once: true, chunks: ['Ciao ', 'città 👋', ' fine'], toolCalls: [{ name: 'propose_changes', args: proposals, pieces: 5 }], splitBytes: true });
      const reply = await ask(
        engine,
        { lang: 'it', provider, model, question: 'Rinomina', mapContext: { mapId: map.id, include: 'titles', confirmed: true }, history: [] },
        { headers: { origin: ORIGIN } },
      );
      assert.equal(reply.status, 200, provider);
      assert.match(reply.text, /^(data: [^\n]+\n\n)+$/, provider);
      assert.equal(reply.headers.get('content-type'), 'text/event-stream; charset=utf-8');
      assert.equal(reply.headers.get('cache-control'), 'no-cache');
      assert.equal(reply.headers.get('access-control-allow-origin'), ORIGIN);
      const events = reply.events;
      assert.equal(events[0].type, 'outline', provider);
      assert.equal(events[0].refs['#1'], map.rootId);
      assert.equal(answerOf(events), 'Ciao città 👋 fine', provider);
      assert.deepEqual(typesOf(events).slice(-3), ['proposal', 'proposal', 'done'], provider);
      const [rename, node] = events.filter((e) => e.type === 'proposal');
      assert.equal(rename.nodeId, events[0].refs['#2']);
      assert.equal(rename.ref, '#2');
      assert.equal(rename.step, 1);
      assert.equal(node.parentNodeId, map.rootId);
      assert.equal(node.alias, '@1');
      assert.equal(node.step, 2);
    }
  });

  it('tells failures apart and always ends the stream with one error event', async () => {
    const table = [
      ['HTTP 500', { status: 500 }, 'AI_PROVIDER_ERROR', /HTTP 500/],
      ['HTTP 404', { status: 404 }, 'AI_PROVIDER_ERROR', /model not found/],
      ['reset mid-stream', { chunks: ['a', 'b', 'c'], resetAfter: 2 }, 'AI_PROVIDER_ERROR', /./],
      ['in-stream error', { chunks: ['a', 'b'], errorAfter: { frames: 2, message: 'model crashed' } }, 'AI_PROVIDER_ERROR', /model crashed/],
      ['no first answer', { hang: true }, 'AI_PROVIDER_ERROR', /did not answer/],
      ['stops mid-answer', { chunks: ['a', 'b', 'c'], hangAfter: 2 }, 'AI_PROVIDER_ERROR', /stopped answering/],
    ];
    for (const [name, script, code, message] of table) {
      lmstudio.script({ ...script, once: true });
      const hangs = script.hang === true || script.hangAfter !== undefined;
      const { events } = await ask(hangs ? hurried : engine, { provider: 'lmstudio', model: 'qwen2.5-7b-instruct', question: 'q' });
      const last = events.at(-1);
      assert.equal(last.type, 'error', name);
      assert.equal(last.code, code, name);
      assert.match(last.message, message, name);
      assert.equal(events.filter((e) => e.type === 'error' || e.type === 'done').length, 1, name);
    }
    // A model that takes its time to load, within the first-answer time-out, is waited for.
    lmstudio.script({ once: true, slowStartMs: 500, chunks: ['late'] });
    const slow = await ask(engine, { provider: 'lmstudio', model: 'qwen2.5-7b-instruct', question: 'q' });
    assert.deepEqual(typesOf(slow.events), ['delta', 'done']);

    const missing = await ask(engine, { lang: 'it', provider: 'zai', model: 'glm-4.6', question: 'q' });
    assert.deepEqual(missing.events.map((e) => [e.type, e.code]), [['error', 'MISSING_API_KEY']]);
    assert.equal(missing.events[0].provider, 'zai');
    assert.equal(missing.events[0].apiKeyEnv, 'ZAI_API_KEY');
    assert.match(missing.events[0].message, /ZAI_API_KEY/);
    assert.match(missing.events[0].message, /variabile/);
  });

  it('refuses before the stream only a bad body, an unknown provider or map, an unconfirmed share or a focus outside the map', async () => {
    const base = { provider: 'ollama', model: 'llama3.2', question: 'q' };
    const table = [
      [{ ...base, provider: 'nope' }, 404, 'NOT_FOUND'],
      [{ ...base, question: 42 }, 400, 'VALIDATION_ERROR'],
      [{ ...base, lang: 'fr' }, 400, 'VALIDATION_ERROR'],
      [{ ...base, mapContext: { mapId: 'no-such-map', include: 'titles', confirmed: true } }, 404, 'NOT_FOUND'],
      [{ ...base, mapContext: { mapId: map.id, include: 'titles', confirmed: false } }, 400, 'CONFIRMATION_REQUIRED'],
      [{ ...base, mapContext: { mapId: map.id, include: 'titles', confirmed: true, focusNodeId: 'elsewhere' } }, 400, 'FOCUS_NOT_IN_MAP'],
      [{ ...base, webSearchQuery: ' a ' }, 400, 'VALIDATION_ERROR'],
    ];
    for (const [body, status, code] of table) {
      const reply = await ask(engine, body);
      assert.equal(reply.status, status, JSON.stringify(body));
      assert.equal(reply.json.error.code, code, JSON.stringify(body));
    }
  });

  it('sends the model only what the user shared', async () => {
    const question = { provider: 'ollama', model: 'llama3.2', question: 'What is here?' };
    const sentFor = async (extra) => {
      ollama.script({ once: true, chunks: ['ok'] });
      const before = ollama.chatRequests().length;
      const { events } = await ask(engine, { ...question, ...extra });
      assert.equal(events.at(-1).type, 'done');
      const sent = ollama.chatRequests().slice(before);
      assert.equal(sent.length, 1);
      return sent[0].raw;
    };
    const none = await sentFor({});
    assert.ok(!none.includes('Alpha') && !none.includes('Research'), 'no map text without mapContext');
    const titles = await sentFor({ mapContext: { mapId: map.id, include: 'titles', confirmed: true } });
    assert.ok(titles.includes('Alpha') && titles.includes('Beta'));
    for (const secret of ['SECRET-CONTENT', 'SECRET-NOTE', 'SECRET-LABEL']) assert.ok(!titles.includes(secret), `titles only: ${secret}`);
    assert.ok(titles.includes('#2 -> #3') || titles.includes('#3 -> #2'), 'connection pairs are shared');
    const content = await sentFor({ mapContext: { mapId: map.id, include: 'titles+content', confirmed: true } });
    for (const secret of ['SECRET-CONTENT', 'SECRET-NOTE', 'SECRET-LABEL']) assert.ok(content.includes(secret), `with content: ${secret}`);
    const body = JSON.parse(titles);
    assert.equal(body.tools?.[0]?.function?.name, 'propose_changes', 'the model is offered the proposal tool only');
    assert.equal(body.tools.length, 1);
  });

  it('answers a confirmed web query without web results, with a warning, while web search is disabled', async () => {
    lmstudio.script({ once: true, chunks: ['answer'] });
    const { events } = await ask(engine, { provider: 'lmstudio', model: 'm', question: 'q', webSearchQuery: '  exact query ' });
    assert.deepEqual(typesOf(events), ['tool', 'warning', 'delta', 'done']);
    assert.deepEqual(events[0].args, { q: 'exact query' });
    assert.equal(events[1].step, 0);
    assert.equal(events[1].code, 'WEB_SEARCH_DISABLED');
  });

  it('reads outline references back: unknown ones drop their proposal, aliases pass, citations need a source of this turn', async () => {
    const proposals = [
      { proposalType: 'delete', nodeId: '#40' },
      { proposalType: 'link', nodeId: '@1', toNodeId: '#3', step: 'x' },
      { proposalType: 'move', nodeId: '#2', newParentNodeId: '#3', nodeTitle: 'made up by the model' },
      { proposalType: 'rename', nodeId: 'not-a-node-here', title: 'x' },
      { proposalType: 'citation', nodeId: '#2', sourceUrl: 'http://127.0.0.1:1/admin', quote: 'q' },
      { proposalType: 'bogus' },
    ];
    ollama.script({ once: true, chunks: ['ok'], toolCalls: [{ name: 'propose_changes', args: { proposals } }] });
    const { events } = await ask(engine, { provider: 'ollama', model: 'llama3.2', question: 'q', mapContext: { mapId: map.id, include: 'titles', confirmed: true } });
    const tail = events.filter((e) => e.type === 'proposal' || e.type === 'warning');
    assert.deepEqual(
      tail.map((e) => [e.type, e.step, e.code ?? e.proposalType]),
      [
        ['warning', 1, 'UNKNOWN_REFERENCE'],
        ['proposal', 2, 'link'],
        ['proposal', 3, 'move'],
        ['warning', 4, 'UNKNOWN_NODE'],
        ['warning', 5, 'CITATION_SOURCE_UNKNOWN'],
        ['warning', 6, 'PROPOSAL_INVALID'],
      ],
    );
    const refs = events[0].refs;
    const [link, move] = tail.filter((e) => e.type === 'proposal');
    assert.equal(link.ref, '@1');
    assert.equal(link.nodeId, undefined);
    assert.equal(link.toNodeId, refs['#3']);
    assert.equal(move.nodeId, refs['#2']);
    assert.equal(move.newParentNodeId, refs['#3']);
    const titleOf = (id) => ({ [map.rootId]: 'Research', [map.alphaId]: 'Alpha', [map.betaId]: 'Beta' })[id];
    assert.equal(link.toTitle, titleOf(refs['#3']));
    assert.equal(link.nodeTitle, undefined, 'an alias no proposal of the turn defines has no title to give');
    assert.equal(move.nodeTitle, titleOf(refs['#2']), "the map's title, not the model's");
    assert.equal(move.newParentTitle, titleOf(refs['#3']));
  });

  it('gives every reference its title, from the map or from the new node the turn names, on both the tool and the text path', async () => {
    const proposals = [
      { proposalType: 'node', title: ' Gamma ', alias: '@1', parentNodeId: '#1' },
      { proposalType: 'node', title: 'Delta', alias: '@2', parentNodeId: '@1' },
      { proposalType: 'move', nodeId: '#2', newParentNodeId: '@1' },
      { proposalType: 'rename', nodeId: '#2', title: 'New' },
      { proposalType: 'delete', nodeId: '#3' },
      { proposalType: 'content', nodeId: '#2', mode: 'replace', markdown: 'x' },
      { proposalType: 'link', nodeId: '#3', toNodeId: '@2' },
      { proposalType: 'link', ref: '@2', toRef: '#1' },
    ];
    const viaTool = () => ollama.script({ once: true, chunks: ['ok'], toolCalls: [{ name: 'propose_changes', args: { proposals } }] });
    const viaText = () => {
      ollama.script({ once: true, status: 400 });
      ollama.script({ once: true, chunks: [`ok <proposals>${JSON.stringify(proposals)}</proposals>`] });
    };
    for (const [path, script] of [['tool', viaTool], ['text', viaText]]) {
      script();
      const { events } = await ask(engine, { provider: 'ollama', model: 'llama3.2', question: 'q', mapContext: { mapId: map.id, include: 'titles', confirmed: true } });
      const refs = events[0].refs;
      const titleOf = (ref) => ({ [map.rootId]: 'Research', [map.alphaId]: 'Alpha', [map.betaId]: 'Beta' })[refs[ref]];
      const got = events.filter((e) => e.type === 'proposal').map((e) => [e.proposalType, e.title, e.nodeTitle, e.parentTitle, e.newParentTitle, e.toTitle]);
      assert.deepEqual(
        got,
        [
          ['node', 'Gamma', undefined, titleOf('#1'), undefined, undefined],
          ['node', 'Delta', undefined, 'Gamma', undefined, undefined],
          ['move', undefined, titleOf('#2'), undefined, 'Gamma', undefined],
          ['rename', 'New', titleOf('#2'), undefined, undefined, undefined],
          ['delete', undefined, titleOf('#3'), undefined, undefined, undefined],
          ['content', undefined, titleOf('#2'), undefined, undefined, undefined],
          ['link', undefined, titleOf('#3'), undefined, undefined, 'Delta'],
          ['link', undefined, 'Delta', undefined, undefined, titleOf('#1')],
        ],
        path,
      );
    }
  });

  it('falls back to a proposal block in the text for a model that refuses tools, and strips it from the answer', async () => {
    ollama.script({ once: true, status: 400 });
    ollama.script({
      once: true,
      chunks: ['Here is my plan. <propo', 'sals>[{"proposalType":"content","nodeId":"#3","mode":"replace","markdown":"Beta text"},', '{"proposalType":"content","nodeId":"#2","markdown":"x"}]</pro', 'posals> Done.'],
    });
    const { events } = await ask(engine, {
      lang: 'en',
      provider: 'ollama',
      model: 'llama3.2',
      question: 'Draft',
      draft: true,
      mapContext: { mapId: map.id, include: 'titles+content', confirmed: true },
    });
    assert.equal(answerOf(events), 'Here is my plan.  Done.');
    const tail = events.filter((e) => e.type === 'proposal' || e.type === 'warning');
    assert.deepEqual(tail.map((e) => [e.type, e.code ?? e.proposalType]), [
      ['proposal', 'content'],
      ['warning', 'SECTION_NOT_EMPTY'],
    ]);
    const retried = ollama.chatRequests().slice(-1)[0].body;
    assert.equal(retried.tools, undefined);
  });

  it('bounds the history, dropping the oldest exchanges whole, and notes each answer in ai_usage without any text', async () => {
    const history = [];
    for (let i = 0; i < 30; i++) history.push({ role: 'user', content: `question ${i} ${'q'.repeat(900)}` }, { role: 'assistant', content: `answer ${i} ${'a'.repeat(900)}` });
    ollama.script({ once: true, chunks: ['ok'], usage: { in: 123, out: 45 } });
    const { events } = await ask(engine, { provider: 'ollama', model: 'llama3.2', question: 'USAGE-MARKER latest', history });
    assert.equal(events.at(-1).type, 'done');
    const messages = ollama.chatRequests().at(-1).body.messages;
    const kept = messages.slice(1, -1);
    assert.ok(kept.length < history.length, 'older exchanges are dropped');
    assert.equal(kept[0].role, 'user');
    assert.match(kept.at(-1).content, /^answer 29 /);
    assert.equal(messages.at(-1).content, 'USAGE-MARKER latest');

    const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'), { readonly: true });
    try {
      const rows = db.prepare("select * from ai_usage where provider = 'ollama' and tokens_in = 123").all();
      assert.equal(rows.length, 1);
      assert.equal(rows[0].model, 'llama3.2');
      assert.equal(rows[0].operation, 'qa');
      assert.equal(rows[0].tokens_out, 45);
      assert.equal(typeof rows[0].duration_ms, 'number');
      assert.ok(!JSON.stringify(db.prepare('select * from ai_usage').all()).includes('USAGE-MARKER'));
    } finally {
      db.close();
    }
  });

  it('strips a proposal block wherever the pieces of the answer cut its markers', async () => {
    const text = 'Plan <proposals>[{"proposalType":"rename","nodeId":"#2","title":"A"}]</proposals> end';
    for (let cut = 1; cut < text.length; cut++) {
      ollama.script({ once: true, status: 400 });
      ollama.script({ once: true, chunks: [text.slice(0, cut), text.slice(cut)] });
      const { events } = await ask(engine, { provider: 'ollama', model: 'llama3.2', question: 'q', mapContext: { mapId: map.id, include: 'titles', confirmed: true } });
      assert.equal(answerOf(events), 'Plan  end', `cut at ${cut}`);
      assert.deepEqual(events.filter((e) => e.type === 'proposal').map((e) => e.title), ['A'], `cut at ${cut}`);
    }
  });

  it('numbers at most 999 nodes, the focused branch first when the map is larger', async () => {
    const imported = await uploadXmind(engine, xmindOf(1100));
    const mapId = imported.json.map.id;
    const detail = await ok(engine, 'GET', `/api/maps/${mapId}`);
    const deep = detail.nodes.find((n) => n.title === 'Argomento 1099 · città');
    ollama.script({ once: true, chunks: ['ok'] });
    const { events } = await ask(engine, { provider: 'ollama', model: 'llama3.2', question: 'q', mapContext: { mapId, include: 'titles', confirmed: true, focusNodeId: deep.id } });
    const refs = events[0].refs;
    assert.equal(Object.keys(refs).length, 999);
    assert.ok(Object.keys(refs).every((k) => /^#[0-9]{1,3}$/.test(k)));
    assert.ok(Object.values(refs).includes(deep.id), 'the focused node has a reference');
  });

  it('closes the provider request when the page goes away', async () => {
    lmstudio.script({ once: true, chunks: ['first', 'second'], hangAfter: 2 });
    const before = lmstudio.aborted;
    const controller = new AbortController();
    const reply = await fetch(`${engine.baseUrl}/api/ai/qa`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', origin: PAGE_ORIGIN },
      body: JSON.stringify({ provider: 'lmstudio', model: 'm', question: 'q' }),
      signal: controller.signal,
    });
    const reader = reply.body.getReader();
    await reader.read();
    controller.abort();
    const deadline = Date.now() + 30_000;
    while (lmstudio.aborted === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    assert.equal(lmstudio.aborted, before + 1);
  });

  it('probes tool support and always answers in the probe shape', async () => {
    ollama.script({ once: true, toolCalls: [{ name: 'report_ready', args: { ready: true } }] });
    lmstudio.script({ once: true, chunks: ['no tools here'] });
    anthropic.script({ once: true, toolCalls: [{ name: 'report_ready', args: { ready: true }, pieces: 3 }] });
    const table = [
      [{ provider: 'ollama', model: 'llama3.2' }, true, 'tool-call'],
      [{ provider: 'lmstudio', model: 'm' }, false, 'no-tool-call'],
      [{ provider: 'anthropic', model: 'claude-haiku-4-5' }, true, 'tool-call'],
      [{ provider: 'ollama', model: '' }, false, 'no-model'],
      [{ provider: 'zai', model: 'glm-4.6' }, false, 'missing-key'],
      [{ provider: 'zai', model: 'glm-4.6', apiKey: TYPED_KEY }, false, 'unreachable'],
      [{ provider: 'nope', model: 'x' }, false, 'unknown-provider'],
    ];
    for (const [body, supported, reason] of table) {
      const reply = await call(engine, 'POST', '/api/ai/probe-tools', body);
      assert.equal(reply.status, 200, JSON.stringify(body));
      assert.equal(reply.json.toolsSupported, supported, JSON.stringify(body));
      assert.equal(reply.json.reason, reason, JSON.stringify(body));
      assert.equal(typeof reply.json.durationMs, 'number');
      assert.ok(!reply.text.includes(TYPED_KEY));
    }
  });

  it('uses a typed probe key for that probe only and never writes a key to the log, a reply or the database', async () => {
    const keyed = await startFakeAi({ dialect: 'messages', apiKey: TYPED_KEY });
    const other = await startEngine({ env: { ANTHROPIC_BASE_URL: keyed.baseUrl, ANTHROPIC_API_KEY: '' } });
    try {
      keyed.script({ toolCalls: [{ name: 'report_ready', args: { ready: true } }] });
      const probe = await call(other, 'POST', '/api/ai/probe-tools', { provider: 'anthropic', model: 'claude-haiku-4-5', apiKey: TYPED_KEY });
      assert.equal(probe.json.toolsSupported, true);
      assert.equal(keyed.requests.at(-1).headers['x-api-key'], TYPED_KEY);
      // The key is not kept: the next question has none.
      const { events } = await ask(other, { provider: 'anthropic', model: 'claude-haiku-4-5', question: 'q' });
      assert.equal(events.at(-1).code, 'MISSING_API_KEY');
      assert.equal(keyed.chatRequests().length, 1);
    } finally {
      await other.kill();
      await keyed.stop();
    }
    // A provider refusing the key must not have it echoed back either.
    anthropic.script({ once: true, status: 401, echoKey: true });
    const refused = await ask(engine, { provider: 'anthropic', model: 'claude-haiku-4-5', question: 'q' });
    assert.equal(refused.events.at(-1).code, 'AI_PROVIDER_ERROR');
    assert.match(refused.events.at(-1).message, /invalid api key \*\*\*/);
    assert.ok(!refused.text.includes(ENV_KEY));
    assert.equal(anthropic.requests.at(-1).headers['x-api-key'], ENV_KEY);
    for (const dir of [other.dataDir, engine.dataDir]) {
      const dbDir = path.join(dir, 'db');
      for (const file of fs.readdirSync(dbDir)) {
        const bytes = fs.readFileSync(path.join(dbDir, file)).toString('latin1');
        assert.ok(!bytes.includes(TYPED_KEY) && !bytes.includes(ENV_KEY), file);
      }
    }
    for (const line of [...engine.logs, ...other.logs]) assert.ok(!line.includes(TYPED_KEY) && !line.includes(ENV_KEY), line);
    fs.rmSync(other.dataDir, { recursive: true, force: true });
  });
});

describe('with every local server down', () => {
  let engine;
  before(async () => {
    const port = await freePort();
    const down = `http://127.0.0.1:${port}`;
    engine = await startEngine({
      env: { OLLAMA_BASE_URL: down, LMSTUDIO_BASE_URL: down, UNSLOTH_BASE_URL: down, ANTHROPIC_API_KEY: '', ZAI_API_KEY: '' },
    });
  });
  after(() => engine?.stop());

  it('still lists the providers, and each call says the server is unreachable', async () => {
    const list = await ok(engine, 'GET', '/api/ai/providers');
    assert.deepEqual(
      list.providers.map((p) => [p.id, p.status]).sort(),
      [
        ['anthropic', 'needs-key'],
        ['lmstudio', 'unreachable'],
        ['ollama', 'unreachable'],
        ['unsloth', 'unreachable'],
        ['zai', 'needs-key'],
      ],
    );
    const models = await call(engine, 'GET', '/api/ai/models?provider=ollama');
    assert.equal(models.json.error.code, 'PROVIDER_UNREACHABLE');
    const { events } = await ask(engine, { provider: 'lmstudio', model: 'm', question: 'q' });
    assert.deepEqual(events.map((e) => [e.type, e.code]), [['error', 'PROVIDER_UNREACHABLE']]);
    const probe = await ok(engine, 'POST', '/api/ai/probe-tools', { provider: 'ollama', model: 'llama3.2' });
    assert.equal(probe.reason, 'unreachable');
  });
});
