// When background work may take its next step, on a clock the test moves by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const { RequestActivity } = await importSource('src/http/activity.ts');

/** A clock whose sleeps pass at once, moving its time; `during` runs at given times (requests coming and going). */
function manualClock() {
  const during = [];
  const clock = {
    t: 0,
    during,
    now: () => clock.t,
    sleep: async (ms) => {
      const until = clock.t + ms;
      for (const step of during) if (step.at > clock.t && step.at <= until && !step.done) {
        clock.t = step.at;
        step.done = true;
        step.run();
        return;
      }
      clock.t = until;
    },
  };
  return clock;
}

test('background work waits for a quiet moment, and never longer than its limit', async () => {
  const cases = [
    { name: 'idle engine: at once', setup: () => [], expect: 0 },
    { name: 'a request just answered: the quiet time after it', setup: (a) => (a.begin(), a.end(), []), expect: 100 },
    {
      name: 'a request running until 300: the quiet time after its end',
      setup: (a) => (a.begin(), [{ at: 300, run: () => a.end() }]),
      expect: 400,
    },
    {
      name: 'a second request in the quiet time starts the wait again',
      setup: (a) => (a.begin(), a.end(), [{ at: 50, run: () => (a.begin(), a.end()) }]),
      expect: 150,
    },
    { name: 'a request that never ends: the limit', setup: (a) => (a.begin(), []), expect: 1000 },
    { name: 'an end without a begin does not count below zero', setup: (a) => (a.end(), a.end(), a.begin(), a.end(), []), expect: 100 },
  ];
  for (const c of cases) {
    const clock = manualClock();
    const activity = new RequestActivity(clock);
    clock.during.push(...c.setup(activity));
    await activity.quiet(100, 1000);
    assert.equal(clock.t, c.expect, c.name);
  }
});
