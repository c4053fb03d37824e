import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, ISO_TIME, ok, PAGE_ORIGIN, startEngine } from './helpers.mjs';
import { startFeedbackReceiver } from '../test-support/feedback-receiver.mjs';

const MESSAGE = '  Il pulsante Esporta non risponde più  ';
const CONTACT = 'qualcuno@esempio.it';
const feedback = (extra = {}) => ({ category: 'bug', message: MESSAGE, contact: CONTACT, client: 'desktop', ...extra });

async function until(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function assertNothingPrivateLogged(engine) {
  const output = engine.logs.join('\n');
  assert.ok(!output.includes('Esporta'), 'the message reached the engine output');
  assert.ok(!output.includes('esempio.it'), 'the contact reached the engine output');
}

describe('feedback with the destination reachable, failing and hanging', () => {
  let receiver;
  let engine;
  before(async () => {
    receiver = await startFeedbackReceiver();
    engine = await startEngine({ env: { TESSARIND_FEEDBACK_URL: receiver.url } });
  });
  after(async () => {
    await engine?.stop();
    await receiver?.close();
  });

  test('bad bodies are refused with the error envelope and nothing is queued', async () => {
    const cases = [
      ['unknown category', feedback({ category: 'lode' })],
      ['19 characters', feedback({ message: 'x'.repeat(19) })],
      ['25 characters, 10 of them leading blanks', feedback({ message: ' '.repeat(10) + 'y'.repeat(15) })],
      ['over 5000 characters', feedback({ message: 'z'.repeat(5001) })],
      ['contact over 320 characters', feedback({ contact: 'c'.repeat(321) })],
      ['no client', { category: 'bug', message: MESSAGE, contact: '' }],
      ['message not a text', feedback({ message: 12345678901234567890 })],
    ];
    for (const [name, body] of cases) {
      const reply = await call(engine, 'POST', '/api/feedback', body);
      assert.equal(reply.status, 400, name);
      assert.equal(typeof reply.json?.error?.code, 'string', name);
      assert.equal(typeof reply.json?.error?.message, 'string', name);
    }
    const plain = await call(engine, 'POST', '/api/feedback', JSON.stringify(feedback()), { 'content-type': 'text/plain' });
    assert.equal(plain.status, 415);
    assert.deepEqual(await ok(engine, 'GET', '/api/feedback/status'), { pending: 0 });
    assert.equal(receiver.bodies.length, 0);
  });

  test('delivered at once: the destination gets the message and contact exactly as typed', async () => {
    const reply = await ok(engine, 'POST', '/api/feedback', feedback({ category: 'richiesta' }));
    assert.deepEqual(reply, { queued: false, pending: 0 });
    const [body] = receiver.delivered();
    assert.deepEqual(Object.keys(body).sort(), ['appVersion', 'category', 'client', 'contact', 'createdAt', 'id', 'message']);
    assert.equal(body.message, MESSAGE);
    assert.equal(body.contact, CONTACT);
    assert.equal(body.category, 'richiesta');
    assert.equal(body.client, 'desktop');
    assert.equal(body.appVersion, '0.6.0');
    assert.match(body.createdAt, ISO_TIME);
    assert.match(body.id, /^[0-9a-f-]{36}$/);
    assert.equal(receiver.bodies[0].contentType, 'application/json');
  });

  test('a failing, redirecting or hanging destination keeps the message queued; it goes out later with the same id', async () => {
    receiver.bodies.length = 0;
    receiver.mode = 'fail';
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback({ category: 'altro', contact: '' })), { queued: true, pending: 1 });
    receiver.mode = 'redirect';
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback()), { queued: true, pending: 2 });
    receiver.mode = 'hang';
    const started = Date.now();
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback()), { queued: true, pending: 3 });
    assert.ok(Date.now() - started < 30000);
    const triedIds = receiver.bodies.map((b) => b.body.id);
    assert.equal(new Set(triedIds).size, 3);
    assert.equal(receiver.bodies.filter((b) => b.mode === 'redirect').length, 1, 'the redirect was followed');

    receiver.mode = 'fail';
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback/retry'), { drained: 0, remaining: 3 });

    receiver.mode = 'ok';
    // Sent the way the page sends it: no body, no content type.
    const retry = await fetch(`${engine.baseUrl}/api/feedback/retry`, { method: 'POST', headers: { origin: PAGE_ORIGIN } });
    assert.equal(retry.status, 200);
    assert.deepEqual(await retry.json(), { drained: 3, remaining: 0 });
    const deliveredIds = receiver.delivered().map((b) => b.id);
    assert.deepEqual(deliveredIds, triedIds, 'delivered oldest first, each under the id it first had');
    assert.deepEqual(await ok(engine, 'GET', '/api/feedback/status'), { pending: 0 });
    assertNothingPrivateLogged(engine);
  });

  test('two retries at once share one drain and deliver each message once', async () => {
    receiver.bodies.length = 0;
    receiver.mode = 'fail';
    for (let i = 0; i < 3; i++) await ok(engine, 'POST', '/api/feedback', feedback());
    // The destination holds its answer to the first message, so the first retry's drain is still under way
    // when the other two come in, however slowly the machine serves them.
    receiver.mode = 'hold';
    const first = ok(engine, 'POST', '/api/feedback/retry');
    await until(() => receiver.bodies.length === 4, 'the drain to post the first message');
    const others = [ok(engine, 'POST', '/api/feedback/retry'), ok(engine, 'POST', '/api/feedback/retry')];
    // A request that does not join the drain, sent after those two: once it is answered, they are in.
    await ok(engine, 'GET', '/api/feedback/status');
    receiver.mode = 'ok';
    receiver.release();
    const replies = await Promise.all([first, ...others]);
    for (const reply of replies) assert.deepEqual(reply, { drained: 3, remaining: 0 });
    const delivered = receiver.delivered().map((b) => b.id);
    assert.equal(delivered.length, 3);
    assert.equal(new Set(delivered).size, 3);
  });

  test('a retry from a foreign page is refused', async () => {
    const reply = await fetch(`${engine.baseUrl}/api/feedback/retry`, { method: 'POST', headers: { origin: 'https://elsewhere.example' } });
    assert.equal(reply.status, 403);
  });
});

test('with no destination every message is queued and kept, never called sent', async () => {
  const engine = await startEngine();
  try {
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback()), { queued: true, pending: 1 });
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback()), { queued: true, pending: 2 });
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback/retry'), { drained: 0, remaining: 2 });
    assert.deepEqual(await ok(engine, 'GET', '/api/feedback/status'), { pending: 2 });
  } finally {
    await engine.stop();
  }
});

test('a destination that is neither https nor loopback http is not used, and says why', async () => {
  const engine = await startEngine({ env: { TESSARIND_FEEDBACK_URL: 'http://feedback.example/in' } });
  try {
    assert.deepEqual(await ok(engine, 'POST', '/api/feedback', feedback()), { queued: true, pending: 1 });
    assert.ok(engine.logs.some((l) => l.includes('feedback delivery off') && l.includes('https')));
  } finally {
    await engine.stop();
  }
});

test('the queue survives a kill and is drained when the engine starts again', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-feedback-'));
  const receiver = await startFeedbackReceiver();
  try {
    await receiver.stop();
    const env = { TESSARIND_FEEDBACK_URL: receiver.url };
    const first = await startEngine({ dataDir, env });
    for (let i = 0; i < 2; i++) {
      assert.deepEqual(await ok(first, 'POST', '/api/feedback', feedback({ message: `${MESSAGE} #${i}` })), { queued: true, pending: i + 1 });
    }
    assertNothingPrivateLogged(first);
    await first.kill();

    await receiver.start();
    const second = await startEngine({ dataDir, env });
    try {
      await until(() => receiver.delivered().length === 2, 'the queue to drain at start');
      assert.deepEqual(receiver.delivered().map((b) => b.message), [`${MESSAGE} #0`, `${MESSAGE} #1`]);
      await until(async () => (await ok(second, 'GET', '/api/feedback/status')).pending === 0, 'the queue to empty');
    } finally {
      await second.kill();
    }
  } finally {
    await receiver.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
