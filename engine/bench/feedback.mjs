// Feedback benchmarks: the send request with the destination up and down, and draining 1,000 queued
// messages. Each figure stands beside a floor measured in the same run: the same POSTs made straight to
// the receiver (delivery without the engine), and the engine's cheapest request (status).
import { startFeedbackReceiver } from '../test-support/feedback-receiver.mjs';
import { ok, startEngine } from '../test/helpers.mjs';
import { median, ms, print, timed } from './scale.mjs';

const ratio = (value, floor) => `${(value / floor).toFixed(1)}×`;
const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ${ratio(value, floor)}`;

const body = (i) => ({ category: 'bug', message: `Messaggio di prova numero ${i} abbastanza lungo`, contact: '', client: 'desktop' });

async function directPost(receiver, i) {
  const reply = await fetch(receiver.url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ id: String(i), ...body(i), appVersion: '0.6.0', createdAt: new Date().toISOString() }),
  });
  await reply.arrayBuffer();
}

export async function feedbackBenchmarks() {
  const receiver = await startFeedbackReceiver();
  const engine = await startEngine({ env: { TESSARIND_FEEDBACK_URL: receiver.url } });
  try {
    const runs = 50;
    const up = [];
    const direct = [];
    const status = [];
    for (let i = 0; i < runs; i++) {
      up.push((await timed(() => ok(engine, 'POST', '/api/feedback', body(i))))[0]);
      direct.push((await timed(() => directPost(receiver, i)))[0]);
      status.push((await timed(() => ok(engine, 'GET', '/api/feedback/status')))[0]);
    }
    print('feedback send, destination up (median of 50)', vs(median(up), median(direct)));

    await receiver.stop();
    const down = [];
    for (let i = 0; i < runs; i++) down.push((await timed(() => ok(engine, 'POST', '/api/feedback', body(i))))[0]);
    print('feedback send, destination down (median of 50)', vs(median(down), median(status)));

    for (let i = runs; i < 1000; i++) await ok(engine, 'POST', '/api/feedback', body(i));
    const { pending } = await ok(engine, 'GET', '/api/feedback/status');
    await receiver.start();
    const [drainTime, drained] = await timed(() => ok(engine, 'POST', '/api/feedback/retry'));
    const [floor] = await timed(async () => {
      for (let i = 0; i < pending; i++) await directPost(receiver, i);
    });
    print(`drain ${pending} queued messages (${drained.drained} delivered)`, vs(drainTime, floor));
  } finally {
    await engine.stop();
    await receiver.close();
  }
}
